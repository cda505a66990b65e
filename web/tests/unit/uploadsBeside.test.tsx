import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const commands = vi.hoisted(() => ({
  uploads: vi.fn(),
  jobs: vi.fn(),
  setAsideUploadRecord: vi.fn(),
  systemSymbol: vi.fn(),
  keepAwake: vi.fn(),
  hasLid: vi.fn(),
  deviceNoun: vi.fn(),
}));
const heard = vi.hoisted(() => ({ changed: [] as (() => void)[], shown: [] as ((e: { payload: { job: number } }) => void)[] }));
const events = vi.hoisted(() => ({
  uploadsChanged: {
    listen: async (handler: () => void) => {
      heard.changed.push(handler);
      return () => {};
    },
  },
  showUploadedJob: {
    listen: async (handler: (e: { payload: { job: number } }) => void) => {
      heard.shown.push(handler);
      return () => {};
    },
  },
}));
vi.mock("../../src/bindings", () => ({ commands, events }));

import { UploadsSection } from "../../src/diagnostics/uploads";
import { todayText } from "../../src/jobs/words";
import { useShowUploadedJob } from "../../src/upload/beside";
import { useUploadsHolder } from "../../src/upload/holder";
import { UploadsBoard } from "../../src/upload/UploadsBoard";
import { boardRow, reading, waitingStanding } from "./boardFixture";

beforeEach(() => {
  heard.changed = [];
  heard.shown = [];
  commands.systemSymbol.mockResolvedValue(null);
});
afterEach(() => vi.clearAllMocks());

describe("a pressed upload notification", () => {
  function Listener({ open }: { open: (job: number, row: unknown) => void }) {
    useShowUploadedJob(open, true);
    return null;
  }
  const row = (id: number) => ({ id, lead: `Job ${id}`, detail: "", band: "today", day: null, expected: null });

  it("opens the job where the list holds it, and does nothing otherwise", async () => {
    const open = vi.fn();
    commands.jobs.mockResolvedValue({ rows: [row(7), row(8)], held: 2, pulledAtMs: null, refusal: null, query: "" });
    render(<Listener open={open} />);
    await waitFor(() => expect(heard.shown).toHaveLength(1));
    await act(async () => heard.shown[0]!({ payload: { job: 8 } }));
    expect(commands.jobs).toHaveBeenCalledWith("", todayText(new Date()));
    expect(open).toHaveBeenCalledWith(8, row(8));
    open.mockClear();
    await act(async () => heard.shown[0]!({ payload: { job: 9 } }));
    commands.jobs.mockRejectedValueOnce(new Error("gone"));
    await act(async () => heard.shown[0]!({ payload: { job: 7 } }));
    expect(open).not.toHaveBeenCalled();
  });
});

describe("the control going away", () => {
  function Screen() {
    const board = useUploadsHolder(() => {}, "GotPhoto", true);
    return (
      <>
        <input type="search" aria-label="Find a job" />
        <UploadsBoard board={board} callbacks={{ onOpenJob: () => {}, onUploadAgain: () => {} }} />
      </>
    );
  }

  it("hands the focus to the search field when nothing holds it", async () => {
    commands.uploads.mockResolvedValueOnce(reading([boardRow(1, "A", waitingStanding())]));
    render(<Screen />);
    const control = await screen.findByRole("button", { name: /^Uploads/ });
    control.focus();
    commands.uploads.mockResolvedValueOnce(reading([]));
    await act(async () => heard.changed.forEach((h) => h()));
    await waitFor(() => expect(screen.queryByRole("button", { name: /^Uploads/ })).toBeNull());
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole("searchbox", { name: "Find a job" })));
  });
});

describe("Diagnostics' Uploading section", () => {
  it("draws the latest reading, sets an unreadable record aside, and says when there is no upload", async () => {
    commands.uploads.mockResolvedValueOnce(reading([boardRow(3, "C", { standing: "unreadable" }, { press: 0 })]));
    commands.setAsideUploadRecord.mockResolvedValue({ outcome: "set-aside" });
    const say = vi.fn();
    render(<UploadsSection device="computer" say={say} />);
    expect(await screen.findByText("the upload record will not read")).toBeTruthy();
    expect(screen.getByText("nothing uploading")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Set Aside" }));
    await waitFor(() => expect(say).toHaveBeenCalledWith("The upload record was set aside, and the job can be finished.", false));
    expect(commands.setAsideUploadRecord).toHaveBeenCalledWith(3);
    // The refresh that follows draws the row without its button; the words stay.
    commands.uploads.mockResolvedValueOnce(reading([boardRow(3, "C", waitingStanding())]));
    await act(async () => heard.changed.forEach((h) => h()));
    await waitFor(() => expect(screen.queryByRole("button", { name: "Set Aside" })).toBeNull());
    expect(screen.getByText("The upload record was set aside, and the job can be finished.")).toBeTruthy();

    let late: (r: unknown) => void = () => {};
    commands.uploads.mockReturnValueOnce(new Promise((r) => (late = r))).mockResolvedValueOnce(reading([]));
    await act(async () => heard.changed.forEach((h) => h()));
    await act(async () => heard.changed.forEach((h) => h()));
    expect(await screen.findByText("No upload on this computer yet")).toBeTruthy();
    await act(async () => late(reading([boardRow(4, "D", waitingStanding())])));
    expect(screen.queryByText("waiting, next")).toBeNull();
  });
});
