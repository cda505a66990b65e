import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import type { Say } from "../../src/announcer";
import type { CalibrationView, CommitReading, MenuEntry, ScanStateDto, ScanStep, Scanned } from "../../src/bindings";

const commands = vi.hoisted(() => {
  const unanswered = () => vi.fn((..._: unknown[]): Promise<unknown> => Promise.reject(new Error("not answered here")));
  return {
    sourceFolders: vi.fn(),
    photoSheet: vi.fn(),
    chooseFolder: vi.fn(),
    bindFolder: vi.fn(),
    scan: vi.fn(),
    pauseScan: vi.fn(),
    cancelScan: vi.fn(),
    // The upload sheet's and the commit controls' calls, unanswered unless a test answers them.
    surveyUpload: unanswered(),
    stopUploadSurvey: vi.fn(async () => null),
    commitPlan: unanswered(),
    commitJob: unanswered(),
    manualUploadTool: unanswered(),
    popupMenu: vi.fn(async (..._: unknown[]): Promise<string | null> => null),
  };
});
// The handlers the page listens to window events with, by the event's name.
const listeners = vi.hoisted(() => new Map<string, (event: { payload: unknown }) => void>());
vi.mock("../../src/bindings", () => ({
  commands,
  events: { photosReread: {}, scanSlotFreed: {} },
  windowEvent: (name: string) => ({ name }),
  Channel: class {
    constructor(public onmessage: (step: ScanStep) => void) {}
  },
}));
vi.mock("../../src/listen", () => ({
  listenWhileLive: (source: { name?: string }, handler: (event: { payload: unknown }) => void) => {
    if (source.name) listeners.set(source.name, handler);
    return () => {};
  },
}));
// The names view the stand-in page hands up once drawn; none unless a test sets one.
const names = vi.hoisted(() => ({ view: null as { refusal: unknown } | null, drawn: 0 }));
// The names page stands in with the controls in its title bar, its docked notices and head bands,
// and the inspector's scan rows alone; its names reading comes back as it is drawn.
type Given = {
  job: number; photoRows: React.ReactNode; heads: React.ReactNode; notices: React.ReactNode; controls: React.ReactNode;
  onView?: (view: unknown) => void; onNamesRead?: (job: number) => void;
};
vi.mock("../../src/names/NamesList", async () => {
  const { useEffect } = await import("react");
  return {
    NamesList: ({ job, photoRows, heads, notices, controls, onView, onNamesRead }: Given) => {
      useEffect(() => onView?.(names.view), [onView]);
      useEffect(() => onNamesRead?.(job), [job, onNamesRead]);
      names.drawn++;
      return (
        <div className="names-page">
          <header className="job-head">
            <h1>Spring</h1>
            {controls}
          </header>
          <div className="names">
            <div className="notice-dock">{notices}</div>
            {heads}
          </div>
          <aside aria-label="Inspector">{photoRows}</aside>
        </div>
      );
    },
  };
});

import { CommitWindow } from "../../src/commit/CommitControls";
import { JobScreen } from "../../src/folders/JobScreen";
import type { DownloadSaid } from "../../src/jobs/runner";
import { JobTab } from "../../src/names/JobTab";
import { SHOW_CALIBRATION } from "../../src/photos/CalibrationPanel";
import { ScanWindow } from "../../src/scan/ScanBand";
import { ScanRows } from "../../src/scan/ScanRows";
import type { PhotoDto } from "../../src/bindings";
import { read, read as commitReading } from "./commitFixture";
import { answered, person, photo, sheetOf } from "./photosFixture";
import { survey } from "./uploadFixture";
import { boardRow, uploadingStanding } from "./boardFixture";
import { BoardProvider, type Board } from "../../src/upload/holder";
import type { UploadsShown } from "../../src/upload/shown";
import { useMemo, useState, type ReactNode } from "react";

afterEach(() => {
  vi.clearAllMocks();
  names.view = null;
  names.drawn = 0;
});

const scanState = (over: Partial<ScanStateDto>): ScanStateDto => ({
  folder: "/shoot/Day 1",
  state: { phase: "no-folder" },
  bodies: [],
  unreadable: [],
  skippedBackups: 0,
  skippedOther: 0,
  unreadableDirs: 0,
  tilesFromFullDecode: 0,
  kept: false,
  cancelable: true,
  cancelTakesOff: 0,
  ...over,
});
const sheet = (state: ScanStateDto) => ({
  state,
  photos: { photos: [], journals: { journals: "read" }, uncalibrated: [], heldScreens: [], namesPulledAtMs: null, checking: 0 },
  calibration: { days: [], refused: null, attention: 0 },
  unread: [],
});
const root = (path: string) => ({ path, available: true, files: 3, recovery: 0 });

// The window with the job page of `job` open, or the job list (drawn as nothing) where it is null.
function Window({ job, say, separators }: { job: number | null; say: Say; separators?: string }) {
  return (
    <ScanWindow device="computer" say={say}>
      <CommitWindow>
        {job !== null && (
          <JobScreen job={job} name="Spring" device="computer" provider="GotPhoto" fileManager="Files" say={say} onBack={vi.fn()}
            separators={separators} />
        )}
      </CommitWindow>
    </ScanWindow>
  );
}

function screenFor(say = vi.fn(), separators?: string) {
  render(<Window job={7} say={say} separators={separators} />);
  return say;
}


// Opens the upload button's menu until the row of that title is offered, and chooses it.
async function chooseFinishing(title: string) {
  let chosen = false;
  commands.popupMenu.mockImplementation(async (...args: unknown[]) => {
    const row = (args[0] as MenuEntry[]).find((e) => e.kind === "item" && e.title === title && e.enabled);
    chosen = row !== undefined;
    return row?.kind === "item" ? row.id : null;
  });
  for (let tries = 0; !chosen; tries++) {
    if (tries > 100) throw new Error(`${title} was not offered`);
    fireEvent.click(screen.getByRole("button", { name: "More ways to finish this job" }));
    await act(async () => new Promise((r) => setTimeout(r, 10)));
  }
  commands.popupMenu.mockImplementation(async () => null);
}
describe("the job screen's download notice", () => {
  const said = (job: number, clean: boolean): DownloadSaid => ({ job, said: { text: "Spring. The camera logs were refused.", fault: true }, clean });
  it.each<[string, DownloadSaid, boolean]>([
    ["this job's download with something to say", said(7, false), true],
    ["another job's download", said(8, false), false],
    ["this job's clean download", said(7, true), false],
  ])("%s", async (_, outcome, shown) => {
    commands.sourceFolders.mockResolvedValue({ status: "error", error: "no-folder" });
    commands.photoSheet.mockResolvedValue(answered(sheet(scanState({}))));
    const dismiss = vi.fn();
    render(
      <ScanWindow device="computer" say={vi.fn()}>
        <CommitWindow>
          <JobScreen job={7} name="Spring" device="computer" provider="GotPhoto" fileManager="Files" say={vi.fn()} onBack={vi.fn()}
            downloaded={{ said: outcome, dismiss }} />
        </CommitWindow>
      </ScanWindow>,
    );
    await waitFor(() => expect(commands.photoSheet).toHaveBeenCalled());
    const notice = screen.queryByText("Spring. The camera logs were refused.");
    expect(notice !== null).toBe(shown);
    if (notice) {
      fireEvent.click(within(notice).getByRole("button", { name: "Dismiss" }));
      expect(dismiss).toHaveBeenCalledTimes(1);
    }
  });
});

describe("the upload and commit controls", () => {
  it.each<[string, { refusal: unknown } | null, boolean]>([
    ["names shown", { refusal: null }, true],
    ["names refused", { refusal: { refusal: "not-here" } }, false],
    ["no names read yet", null, false],
  ])("with %s", async (_, view, drawn) => {
    commands.sourceFolders.mockResolvedValue({ status: "error", error: "no-folder" });
    commands.photoSheet.mockResolvedValue(answered(sheet(scanState({}))));
    names.view = view;
    screenFor();
    await waitFor(() => expect(commands.photoSheet).toHaveBeenCalled());
    await act(async () => {});
    expect(screen.queryByRole("region", { name: "Access codes" }) !== null).toBe(drawn);
    expect(screen.queryByRole("region", { name: "Upload" }) !== null).toBe(drawn);
  });

  // The upload control stands in the title bar, the folder's buttons in the inspector's folder row
  // and the access codes' lines among the notices at the top of the names: nothing follows them.
  it("stand at the top of the job's page, with the folders in the inspector", async () => {
    commands.sourceFolders.mockResolvedValue({ status: "ok", data: { roots: [root("/shoot/Day 1")], holds: [] } });
    commands.photoSheet.mockResolvedValue(answered(sheet(scanState({ state: { phase: "scanned", detail: { photos: 6, bodies: 1, finishedAtMs: Date.now() } } }))));
    names.view = { refusal: null };
    screenFor();
    const rows = await screen.findByRole("region", { name: "Photos" });
    const head = document.querySelector<HTMLElement>(".job-head")!;
    expect(within(head).getByRole("region", { name: "Upload" })).toBeTruthy();
    expect(within(head).getByRole("button", { name: /^Upload to GotPhoto/ })).toBeTruthy();
    expect(document.querySelector(".notice-dock")!.querySelector(".commit-controls")).not.toBeNull();
    const page = document.querySelector(".names-page")!;
    const after = [...document.querySelectorAll(".job-screen button")].filter((b) => !page.contains(b));
    expect(after.map((b) => b.textContent)).toEqual([]);
    fireEvent.click(await within(rows).findByRole("button", { name: "Folders…" }));
    expect(await screen.findByRole("dialog", { name: "Photo Folders" })).toBeTruthy();
  });
});

describe("the drop card", () => {
  it.each([
    ["/", "/shoot/Day 1", "Day 1"],
    ["\\/", "C:\\shoot\\Day 1\\", "Day 1"],
    ["\\/", "C:\\", "C:"],
  ])("names the one folder dragged by its last component (separators %j, %j)", async (separators, path, name) => {
    commands.sourceFolders.mockResolvedValue({ status: "error", error: "no-folder" });
    commands.photoSheet.mockResolvedValue(answered(sheet(scanState({}))));
    screenFor(vi.fn(), separators);
    await waitFor(() => expect(listeners.has("pexa-drag")).toBe(true));
    act(() => listeners.get("pexa-drag")!({ payload: { type: "enter", paths: [path] } }));
    expect(document.querySelector(".drop-lead")?.textContent).toBe(`Drop to use \u201c${name}\u201d for this job`);
    act(() => listeners.get("pexa-drag")!({ payload: { type: "leave" } }));
  });

  it.each([
    ["over the job screen", false],
    ["inside an open sheet, which is drawn above everything outside it", true],
  ])("is drawn %s", async (_, sheetOpen) => {
    commands.sourceFolders.mockResolvedValue({ status: "error", error: "no-folder" });
    commands.photoSheet.mockResolvedValue(answered(sheet(scanState({}))));
    const open = document.createElement("dialog");
    if (sheetOpen) {
      open.setAttribute("open", "");
      document.body.append(open);
    }
    try {
      screenFor();
      await waitFor(() => expect(listeners.has("pexa-drag")).toBe(true));
      act(() => listeners.get("pexa-drag")!({ payload: { type: "enter", paths: ["/shoot/Day 1"] } }));
      const card = document.querySelector(".drop-overlay");
      expect(card).not.toBeNull();
      expect(open.contains(card)).toBe(sheetOpen);
      act(() => listeners.get("pexa-drag")!({ payload: { type: "leave" } }));
      expect(document.querySelector(".drop-overlay")).toBeNull();
    } finally {
      open.remove();
    }
  });
});

describe("the job screen's scan", () => {
  it("scans a folder as soon as it is bound, follows it and only announces its finish", async () => {
    commands.sourceFolders.mockResolvedValue({ status: "error", error: "no-folder" });
    commands.photoSheet.mockResolvedValue(answered(sheet(scanState({}))));
    const bound = scanState({ state: { phase: "bound" } });
    commands.chooseFolder.mockResolvedValue({ outcome: "bound", detail: bound });
    let finish: (s: Scanned) => void = () => {};
    let progress: ((s: ScanStep) => void) | null = null;
    commands.scan.mockImplementation((_job: number, channel: { onmessage: (s: ScanStep) => void }) => {
      progress = channel.onmessage;
      return new Promise<Scanned>((resolve) => (finish = resolve));
    });
    const say = screenFor();

    const well = await screen.findByRole("region", { name: "No photos yet" });
    fireEvent.click(within(well).getByRole("button", { name: "Choose Folder…" }));
    await waitFor(() => expect(commands.scan).toHaveBeenCalledTimes(1));
    expect(commands.scan.mock.calls[0][0]).toBe(7);
    act(() => progress!({ step: "read", detail: { done: 12, of: 12, bodies: [{ body: "A", model: "Cam A", photos: 12 }] } }));
    act(() => progress!({ step: "thumbnailed", detail: { done: 4, of: 12, recent: [] } }));
    const band = screen.getByRole("region", { name: "Scan" });
    expect(within(band).getByText("4 of 12")).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe("Scanning photos… 4 of 12");
    const rows = screen.getByRole("region", { name: "Photos" });
    expect(within(rows).getByText("Scanning… 4 of 12")).toBeTruthy();

    commands.photoSheet.mockResolvedValue(answered(
      sheet(scanState({ state: { phase: "scanned", detail: { photos: 12, bodies: 2, finishedAtMs: Date.now() } } })),
    ));
    const bodies = [
      { body: "A", model: "Cam A", photos: 7 },
      { body: "B", model: "Cam B", photos: 5 },
    ];
    await act(async () => finish({ outcome: "finished", detail: { photos: 12, bodies, unreadable: 0, recovered: [], missing: [], sharing: [] } }));
    expect(say).toHaveBeenCalledWith("Scanned 12 photos from 2 cameras.", false);
    await waitFor(() => expect(within(screen.getByRole("region", { name: "Photos" })).getByText("12 · scanned just now")).toBeTruthy());
    expect(screen.queryByRole("region", { name: "Scan" })).toBeNull();
    expect(document.querySelector(".notice-dock .message")).toBeNull();
  });

  it.each<[string, string]>([
    ["the empty job's drop well", "No photos yet"],
    ["the inspector's photo rows", "Photos"],
  ])("a job with no folder offers Choose Folder… in %s", async (_, region) => {
    commands.sourceFolders.mockResolvedValue({ status: "error", error: "no-folder" });
    commands.photoSheet.mockResolvedValue(answered(sheet(scanState({}))));
    commands.chooseFolder.mockResolvedValue({ outcome: "dismissed" });
    screenFor();
    const place = await screen.findByRole("region", { name: region });
    // The region may be drawn before the folders' answer arrives: the button comes with the answer.
    fireEvent.click(await within(place).findByRole("button", { name: "Choose Folder…" }));
    await waitFor(() => expect(commands.chooseFolder).toHaveBeenCalledWith(7, null));
    expect(commands.scan).not.toHaveBeenCalled();
  });

  it("says a binding refusal in the scan band's message, replacing the last, until a scan starts", async () => {
    commands.sourceFolders.mockResolvedValue({ status: "error", error: "no-folder" });
    commands.photoSheet.mockResolvedValue(answered(sheet(scanState({}))));
    const bound = scanState({ state: { phase: "bound" } });
    commands.chooseFolder
      .mockResolvedValueOnce({ outcome: "refused", detail: { refusal: "could-not-be-read" } })
      .mockResolvedValueOnce({ outcome: "refused", detail: { refusal: "not-a-folder" } })
      .mockResolvedValueOnce({ outcome: "bound", detail: bound });
    commands.scan.mockReturnValue(new Promise<Scanned>(() => {}));
    const say = screenFor();
    const dock = () => Array.from(document.querySelectorAll(".notice-dock .message.fault"), (m) => m.textContent);
    const well = await screen.findByRole("region", { name: "No photos yet" });
    const choose = () => fireEvent.click(within(well).getByRole("button", { name: "Choose Folder…" }));

    choose();
    await waitFor(() => expect(dock()).toEqual([expect.stringContaining("That folder could not be read.")]));
    choose();
    await waitFor(() => expect(dock()).toEqual([expect.stringContaining("That is not a folder.")]));
    expect(say).toHaveBeenCalledWith("That is not a folder. Drop the folder the photos were exported to.", true);
    choose();
    await waitFor(() => expect(commands.scan).toHaveBeenCalledTimes(1));
    await waitFor(() => expect(dock()).toEqual([]));
  });

  // Until the folders and the sheet are first read the job may well have a folder: nothing offers one.
  it.each<[string, boolean]>([
    ["a job with a folder", true],
    ["a job without one", false],
  ])("draws no folder to choose in the Photos region before the first reads, for %s", async (_, has) => {
    let answer!: (v: unknown) => void;
    commands.sourceFolders.mockImplementation(() => new Promise((r) => (answer = r)));
    commands.photoSheet.mockResolvedValue(answered(sheet(has ? scanState({ state: { phase: "bound" }, folder: "/shoot/Day 1" }) : scanState({}))));
    screenFor();
    const region = await screen.findByRole("region", { name: "Photos" });
    await waitFor(() => expect(commands.photoSheet).toHaveBeenCalled());
    await act(async () => {});
    expect(within(region).queryByRole("button", { name: /Folder…$/ })).toBeNull();
    await act(async () => answer(has ? { status: "ok", data: { roots: [root("/shoot/Day 1")] } } : { status: "error", error: "no-folder" }));
    await within(region).findByRole("button", { name: has ? "Add Folder…" : "Choose Folder…" });
    expect(within(region).queryByRole("button", { name: has ? "Choose Folder…" : "Add Folder…" })).toBeNull();
  });

  it("names the folders attached now, not one bound earlier and since removed", async () => {
    commands.sourceFolders.mockResolvedValue({ status: "ok", data: { roots: [root("/shoot/Day 1"), root("/shoot/Day 2")] } });
    const scanned = scanState({ state: { phase: "scanned", detail: { photos: 6, bodies: 1, finishedAtMs: Date.now() } } });
    commands.photoSheet.mockResolvedValue(answered(sheet(scanned)));
    commands.chooseFolder.mockResolvedValue({ outcome: "bound", detail: scanned });
    commands.scan.mockResolvedValue({ outcome: "finished", detail: { photos: 6, bodies: [], unreadable: 0, recovered: [], missing: [], sharing: [] } });
    screenFor();
    const footer = await screen.findByRole("region", { name: "Photos" });
    fireEvent.click(await within(footer).findByRole("button", { name: "Add Folder…" }));
    await waitFor(() => expect(commands.scan).toHaveBeenCalled());
    await waitFor(() => expect(within(footer).getByText("/shoot/Day 2")).toBeTruthy());

    commands.sourceFolders.mockResolvedValue({ status: "ok", data: { roots: [root("/shoot/Day 2")] } });
    act(() => void window.dispatchEvent(new CustomEvent("pexa-source-folders-changed", { detail: 7 })));
    await waitFor(() => expect(within(footer).queryByText("/shoot/Day 1")).toBeNull());
    expect(within(footer).getByText("/shoot/Day 2")).toBeTruthy();
  });

  it("asks about an upload's leftovers in a dialog its body describes", async () => {
    commands.sourceFolders.mockResolvedValue({ status: "ok", data: { roots: [root("/shoot/Day 1")] } });
    commands.photoSheet.mockResolvedValue(answered(sheet(scanState({ state: { phase: "bound" } }))));
    commands.chooseFolder.mockResolvedValue({
      outcome: "refused",
      detail: { refusal: "the-upload-left-work", detail: { left: { toFix: 2, failed: 0 }, folder: "/shoot/Day 2" } },
    });
    screenFor();
    const footer = await screen.findByRole("region", { name: "Photos" });
    // The folders are read after the region is drawn.
    fireEvent.click(await within(footer).findByRole("button", { name: "Add Folder…" }));
    const question = await screen.findByRole("dialog");
    const body = document.getElementById("upload-left-question-body");
    expect(question.getAttribute("aria-describedby")).toBe("upload-left-question-body");
    expect(body !== null && question.contains(body) && body.textContent !== "").toBe(true);
  });

  it("binds the refusal's folder alone after a choice, the same drop again after a drop, asking while the work is left", async () => {
    commands.sourceFolders.mockResolvedValue({ status: "ok", data: { roots: [root("/shoot/Day 1")] } });
    commands.photoSheet.mockResolvedValue(answered(sheet(scanState({ state: { phase: "bound" } }))));
    const left = (toFix: number, folder = "/shoot/Day 2") => ({
      outcome: "refused",
      detail: { refusal: "the-upload-left-work", detail: { left: { toFix, failed: 0 }, folder } },
    });
    const bound = scanState({ state: { phase: "bound" } });
    commands.chooseFolder.mockResolvedValue(left(2));
    commands.bindFolder.mockResolvedValueOnce(left(3)).mockResolvedValueOnce({ outcome: "bound", detail: bound });
    commands.scan.mockReturnValue(new Promise<Scanned>(() => {}));
    const say = screenFor();
    const footer = await screen.findByRole("region", { name: "Photos" });
    fireEvent.click(await within(footer).findByRole("button", { name: "Add Folder…" }));
    fireEvent.click(within(await screen.findByRole("dialog", { name: "Lose the list of photos to fix?" })).getByRole("button", { name: "Change Folder" }));
    await waitFor(() => expect(commands.bindFolder).toHaveBeenCalledWith(7, ["/shoot/Day 2"], { toFix: 2, failed: 0 }));
    await waitFor(() => expect(screen.getByRole("dialog", { name: "Lose the list of photos to fix?" }).textContent).toContain("3 photos"));
    fireEvent.click(screen.getByRole("button", { name: "Change Folder" }));
    await waitFor(() => expect(commands.bindFolder).toHaveBeenLastCalledWith(7, ["/shoot/Day 2"], { toFix: 3, failed: 0 }));
    await waitFor(() => expect(commands.scan).toHaveBeenCalledTimes(1));

    // A drop asked about and declined says nothing; accepted, the same paths go again.
    commands.bindFolder.mockReset();
    commands.bindFolder.mockResolvedValueOnce(left(1, "/x")).mockResolvedValueOnce(left(1, "/x")).mockResolvedValueOnce({ outcome: "bound", detail: bound });
    const drop = () => act(() => listeners.get("pexa-drag")!({ payload: { type: "drop", paths: ["/a", "/b"] } }));
    drop();
    await waitFor(() => expect(commands.bindFolder).toHaveBeenCalledWith(7, ["/a", "/b"], null));
    fireEvent.click(within(await screen.findByRole("dialog", { name: "Lose the list of photos to fix?" })).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Lose the list of photos to fix?" })).toBeNull());
    expect(commands.bindFolder).toHaveBeenCalledTimes(1);
    drop();
    fireEvent.click(within(await screen.findByRole("dialog", { name: "Lose the list of photos to fix?" })).getByRole("button", { name: "Change Folder" }));
    await waitFor(() => expect(commands.bindFolder).toHaveBeenLastCalledWith(7, ["/a", "/b"], { toFix: 1, failed: 0 }));
    await waitFor(() => expect(commands.scan).toHaveBeenCalledTimes(2));
    expect(say.mock.calls.filter(([, fault]) => fault)).toEqual([]);
  });

  it("offers Cancel in the inspector where the band does not, asks first and words the refusal", async () => {
    commands.sourceFolders.mockResolvedValue({ status: "ok", data: { roots: [root("/shoot/Day 1")] } });
    commands.photoSheet.mockResolvedValue(answered(sheet(scanState({ state: { phase: "paused", detail: { done: 3, of: 12 } }, cancelable: false }))));
    commands.cancelScan.mockResolvedValue({ outcome: "only-continues" });
    screenFor();

    const band = await screen.findByRole("region", { name: "Scan" });
    expect(within(band).queryByRole("button", { name: "Cancel" })).toBeNull();
    const rows = screen.getByRole("region", { name: "Photos" });
    expect(within(rows).getByText("Paused · 3 of 12 photos")).toBeTruthy();
    expect(within(rows).queryByRole("button", { name: "Add Folder…" })).toBeNull();
    fireEvent.click(within(rows).getByRole("button", { name: "Cancel" }));
    const question = screen.getByRole("dialog", { name: "Cancel scanning this folder?" });
    expect(commands.cancelScan).not.toHaveBeenCalled();
    fireEvent.click(within(question).getByRole("button", { name: "Cancel Scan" }));
    await screen.findByText("This scan cannot be canceled. Continue it to finish.");
    expect(commands.cancelScan).toHaveBeenCalledWith(7, null);
  });
});

describe("a cancel the upload's leftovers hold", () => {
  it.each<[string, string, boolean]>([
    ["presses again carrying what it was warned of once the operator confirms", "Cancel Scan", true],
    ["sends nothing more and says nothing once the operator backs out", "Keep Scanning", false],
  ])("%s", async (_, answer, again) => {
    commands.sourceFolders.mockResolvedValue({ status: "ok", data: { roots: [root("/shoot/Day 1")] } });
    commands.photoSheet.mockResolvedValue(answered(sheet(scanState({ state: { phase: "paused", detail: { done: 3, of: 12 } } }))));
    commands.cancelScan
      .mockResolvedValueOnce({ outcome: "the-upload-left-work", left: { toFix: 1, failed: 2 } })
      .mockResolvedValueOnce({ outcome: "canceled" });
    const say = screenFor();
    // The region is drawn before the sheet it shows: its Cancel comes with the paused scan.
    const rows = await screen.findByRole("region", { name: "Photos" });
    fireEvent.click(await within(rows).findByRole("button", { name: "Cancel" }));
    fireEvent.click(within(screen.getByRole("dialog", { name: "Cancel scanning this folder?" })).getByRole("button", { name: "Cancel Scan" }));
    const warning = await screen.findByRole("dialog", { name: "Lose the list of photos to fix?" });
    expect(document.getElementById("upload-left-question-body")?.textContent).toBe(
      "1 photo still needs fixing in GotPhoto and 2 did not upload. After this, Pexa cannot show you which ones.",
    );
    fireEvent.click(within(warning).getByRole("button", { name: answer }));
    if (again) {
      await screen.findByText("Scan canceled. This job has no folder now.");
      expect(commands.cancelScan.mock.calls).toEqual([[7, null], [7, { toFix: 1, failed: 2 }]]);
    } else {
      await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
      expect(commands.cancelScan.mock.calls).toEqual([[7, null]]);
      expect(say).not.toHaveBeenCalled();
    }
  });
});

describe("the window's running scan", () => {
  const paused = sheet(scanState({ state: { phase: "paused", detail: { done: 3, of: 10 } }, kept: true }));
  const cutShort = sheet(scanState({ state: { phase: "scanning", detail: { done: 3, of: 10 } }, kept: true }));
  const scanned = sheet(scanState({ state: { phase: "scanned", detail: { photos: 10, bodies: 1, finishedAtMs: Date.now() } } }));
  const bound = sheet(scanState({ state: { phase: "bound" } }));
  const deferred = <T,>() => {
    let resolve: (v: T) => void = () => {};
    const promise = new Promise<T>((r) => (resolve = r));
    return { promise, resolve };
  };
  // Job 7 stands paused and its Continue starts a scan that runs until `finish`.
  async function continued(say = vi.fn()) {
    commands.sourceFolders.mockResolvedValue({ status: "ok", data: { roots: [root("/shoot/Day 1")] } });
    commands.photoSheet.mockResolvedValue(answered(paused));
    const run = deferred<Scanned>();
    commands.scan.mockReturnValue(run.promise);
    const drawn = render(<Window job={7} say={say} />);
    const band = await screen.findByRole("region", { name: "Scan" });
    fireEvent.click(within(band).getByRole("button", { name: "Continue" }));
    await waitFor(() => expect(within(band).getByText("Scanning photos…")).toBeTruthy());
    return { drawn, finish: run.resolve, say };
  }
  const finished: Scanned = { outcome: "finished", detail: { photos: 10, bodies: [{ body: "A", model: "Cam A", photos: 10 }], unreadable: 0, recovered: [], missing: [], sharing: [] } };

  it("is still drawn running after the job list and back, and the page reads the sheet again at its end", async () => {
    const { drawn, finish } = await continued();
    drawn.rerender(<Window job={null} say={vi.fn()} />);
    // Back on the job, its scan state says scanning: the page knows the scan runs in this window.
    commands.photoSheet.mockResolvedValue(answered(cutShort));
    drawn.rerender(<Window job={7} say={vi.fn()} />);
    const band = await screen.findByRole("region", { name: "Scan" });
    expect(within(band).getByText("Scanning photos…")).toBeTruthy();
    expect(within(band).queryByRole("button", { name: "Continue" })).toBeNull();
    expect(within(band).getByRole("button", { name: "Pause" })).toBeTruthy();

    commands.photoSheet.mockClear();
    commands.photoSheet.mockResolvedValue(answered(scanned));
    await act(async () => finish(finished));
    await waitFor(() => expect(within(screen.getByRole("region", { name: "Photos" })).getByText("10 · scanned just now")).toBeTruthy());
    expect(commands.photoSheet.mock.lastCall?.[0]).toBe(7);
    expect(commands.scan).toHaveBeenCalledTimes(1);
  });

  it("keeps drawing the scan once it ends until the fresh sheet is read, not the sheet before it", async () => {
    commands.sourceFolders.mockResolvedValue({ status: "error", error: "no-folder" });
    commands.photoSheet.mockResolvedValue(answered(sheet(scanState({}))));
    commands.chooseFolder.mockResolvedValue({ outcome: "bound", detail: bound.state });
    const run = deferred<Scanned>();
    commands.scan.mockReturnValue(run.promise);
    screenFor();
    fireEvent.click(within(await screen.findByRole("region", { name: "No photos yet" })).getByRole("button", { name: "Choose Folder…" }));
    await waitFor(() => expect(commands.scan).toHaveBeenCalledTimes(1));
    // The sheet read before the scan said bound; the one after it is slow to come.
    const fresh = deferred<ReturnType<typeof sheet>>();
    commands.photoSheet.mockReturnValue(fresh.promise.then(answered));
    await act(async () => run.resolve(finished));
    expect(screen.queryByRole("region", { name: "Not scanned yet" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Scan" })).toBeNull();
    expect(within(screen.getByRole("region", { name: "Scan" })).getByText("Scanning photos…")).toBeTruthy();

    await act(async () => fresh.resolve(scanned));
    expect(screen.queryByRole("region", { name: "Scan" })).toBeNull();
    expect(within(screen.getByRole("region", { name: "Photos" })).getByText("10 · scanned just now")).toBeTruthy();
  });

  it("never draws one job's sheet on another job switched to while it scans", async () => {
    const { drawn, finish } = await continued();
    const slow = deferred<ReturnType<typeof sheet>>();
    commands.photoSheet.mockImplementation((job: number) => (job === 8 ? slow.promise : Promise.resolve(scanned)).then(answered));
    // Job 7's folders, asked for last while it was shown, answer only after job 8's.
    const folders7 = deferred<unknown>();
    commands.sourceFolders.mockImplementation((job: number) =>
      job === 8 ? Promise.resolve({ status: "ok", data: { roots: [root("/shoot/Day 8")] } }) : folders7.promise);
    act(() => void window.dispatchEvent(new CustomEvent("pexa-source-folders-changed", { detail: 7 })));
    drawn.rerender(<Window job={8} say={vi.fn()} />);
    // Job 7's scan ends before job 8's sheet is in; its sheet is not read onto job 8's page.
    await act(async () => finish(finished));
    await act(async () => slow.resolve(bound));
    await act(async () => folders7.resolve({ status: "ok", data: { roots: [root("/shoot/Day 1")] } }));
    expect(await screen.findByRole("region", { name: "Not scanned yet" })).toBeTruthy();
    expect(commands.photoSheet.mock.calls.at(-1)?.[0]).toBe(8);
    expect(screen.queryByText("10 · scanned just now")).toBeNull();
    const rows = screen.getByRole("region", { name: "Photos" });
    expect(within(rows).getByText("/shoot/Day 8")).toBeTruthy();
    expect(within(rows).queryByText("/shoot/Day 1")).toBeNull();
  });
});

describe("the job tab's photo rows", () => {
  const rest = { band: "rest" as const, photos: 10, bodies: 1, finishedAtMs: Date.now() };
  const controller = { running: null, said: null, dismiss: vi.fn(), tell: vi.fn(), start: vi.fn(), pause: vi.fn(), cancel: vi.fn() };
  const NOTE = "Access codes are read as the photos carry them. An access code Pexa wrote on another computer, or before this job was last finished, reads as the camera's own.";

  it.each<[string, boolean, string]>([
    ["nothing committed: the Filed row carries the note on codes", true, `2 by tap · 1 by access code ${NOTE}`],
    ["photos committed: no note", false, "2 by tap · 1 by access code"],
  ])("%s, and Filed and Hidden stand among the photo rows", (_, noneCommitted, filed) => {
    const showHidden = vi.fn();
    const rows = <ScanRows band={rest} controller={controller} folders={["/shoot/Day 1"]} onChoose={vi.fn()} onStart={vi.fn()} onCancel={vi.fn()}
      clocks={{ text: "All calibrated", look: false, passes: "1 pass on 1 day" }} noneCommitted={noneCommitted} />;
    render(<JobTab day={() => "day"} facts={{ row: null, holding: null, view: null, device: "computer", downloading: false, filed: "2 by tap · 1 by access code", showHidden, photos: rows }} />);
    const labels = Array.from(document.querySelectorAll("dt"), (d) => d.textContent);
    expect(labels).toEqual(["Day", "Updated", "Folder", "Photos", "Cameras", "Filed", "Clocks", "Hidden"]);
    const value = (label: string) => Array.from(document.querySelectorAll("dt")).find((d) => d.textContent === label)!.nextElementSibling!.textContent;
    expect(value("Filed")).toBe(filed);
    fireEvent.click(screen.getByRole("button", { name: "Show hidden photos" }));
    expect(showHidden).toHaveBeenCalledTimes(1);
  });

  it.each<[string, CalibrationView, string, boolean]>([
    ["a decoded pass: all calibrated, with the calibration to show", { days: [{ day: "2026-05-04", passes: [{ device: "d1", phone: "Ann", atMs: 0, zoneKnown: true,
      bodies: [{ body: "A", model: "Cam A", designated: [], outcome: { outcome: "found", detail: { photos: [], offsetMs: 0, windowMs: 1000, typed: false, secondUndecoded: null } } }] }] }],
      refused: null, attention: 0 }, "All calibrated · 1 pass on 1 day Show calibration", true],
    ["no pass in the logs", { days: [], refused: null, attention: 0 }, "No calibration pass in the cameras' logs yet", false],
  ])("at rest, the Clocks row reads the sheet: %s", async (_, calibration, clocks, shows) => {
    commands.sourceFolders.mockResolvedValue({ status: "ok", data: { roots: [root("/shoot/Day 1")] } });
    const scanned = scanState({ state: { phase: "scanned", detail: { photos: 10, bodies: 1, finishedAtMs: Date.now() } } });
    commands.photoSheet.mockResolvedValue(answered({ ...sheet(scanned), calibration }));
    screenFor();
    const rows = screen.getByRole("region", { name: "Photos" });
    await waitFor(() => expect(within(rows).getByText("10 · scanned just now")).toBeTruthy());
    const row = Array.from(rows.querySelectorAll("dt")).find((d) => d.textContent === "Clocks")!.nextElementSibling!;
    expect(row.textContent).toBe(clocks);
    const asked = vi.fn();
    window.addEventListener(SHOW_CALIBRATION, asked);
    within(row as HTMLElement).queryAllByRole("button", { name: "Show calibration" }).forEach((b) => fireEvent.click(b));
    window.removeEventListener(SHOW_CALIBRATION, asked);
    expect(asked).toHaveBeenCalledTimes(shows ? 1 : 0);
  });
});

describe("the photos the job screen counts as still waiting", () => {
  afterEach(() => {
    for (const c of [commands.surveyUpload, commands.commitPlan, commands.commitJob]) c.mockReset();
  });
  const filed = photo("filed.jpg", { subjects: [person(1)] });
  const calibration = photo("screen.jpg", { status: "calibration-frame" });
  const unmatched = (id: string) => photo(id, { status: "assigned" });
  const uncalibrated = (id: string) => photo(id, { status: "uncalibrated", body: "B2" });
  const held = (id: string) => photo(id, { status: "awaiting-phone-log", body: "B3" });

  // What the upload sheet's note says, and what the announced answer of a write adds.
  it.each<[string, PhotoDto[], string | null, string]>([
    ["two photos without a name", [filed, unmatched("a.jpg"), unmatched("b.jpg")],
      "2 photos are not matched. They will wait until you give them a name or group.", " 2 photos are waiting for a name."],
    ["one without a name, two for a camera's clock, one for a phone's log",
      [unmatched("a.jpg"), uncalibrated("c.jpg"), uncalibrated("d.jpg"), held("e.jpg")],
      "1 photo is not matched. It will wait until you give it a name or group. 2 more wait for a camera's clock to be calibrated. 1 more waits for a phone's log.",
      " 1 photo is waiting for a name. 2 more wait for a camera's clock to be calibrated. 1 more waits for a phone's log."],
    ["only one for a phone's log", [filed, held("e.jpg")], "1 photo waits for a phone's log.", " 1 photo waits for a phone's log."],
    ["none: a filed photo and a calibration photo", [filed, calibration], null, ""],
  ])("%s", async (_, photos, note, announced) => {
    commands.sourceFolders.mockResolvedValue({ status: "ok", data: { roots: [root("/shoot/Day 1")] } });
    const scanned = scanState({ state: { phase: "scanned", detail: { photos: photos.length, bodies: 1, finishedAtMs: Date.now() } } });
    commands.photoSheet.mockResolvedValue(answered({ ...sheetOf(photos), state: scanned }));
    commands.surveyUpload.mockResolvedValue({ outcome: "surveyed", detail: survey() });
    commands.commitPlan.mockResolvedValue(commitReading({}));
    commands.commitJob.mockResolvedValue({
      outcome: "written",
      detail: { written: 3, putBack: 0, refused: [], readOnly: false, sharing: [], codesAsOfMs: null, overCodeLimit: null },
    });
    names.view = { refusal: null };
    const say = screenFor();

    fireEvent.click(await screen.findByRole("button", { name: "Upload to GotPhoto…" }));
    const sheet = await screen.findByRole("dialog", { name: "Upload Spring to GotPhoto?" });
    await within(sheet).findByText("3 photos to upload · 1.3 GB");
    const notes = Array.from(sheet.querySelectorAll("p"), (p) => p.textContent);
    if (note === null) expect(notes.filter((t) => t?.includes("wait"))).toEqual([]);
    else expect(notes).toContain(note);
    fireEvent.click(within(sheet).getByRole("button", { name: "Cancel" }));

    await chooseFinishing("Write Codes into Photos…");
    fireEvent.click(await screen.findByRole("button", { name: "Write Access Codes" }));
    await waitFor(() => expect(say).toHaveBeenCalledWith(`3 photos now carry their access codes.${announced}`, false));
  });
});

describe("the answer of a write among the job's notices", () => {
  afterEach(() => {
    commands.commitPlan.mockImplementation(() => Promise.reject(new Error("not answered")));
    commands.commitJob.mockImplementation(() => Promise.reject(new Error("not answered")));
  });
  const answer = "3 photos now carry their access codes.";
  const dock = () => document.querySelector(".notice-dock")!.textContent ?? "";
  // The page with the answer of a write standing; `downloaded` is what it is drawn with after.
  async function written(downloaded?: { said: DownloadSaid; dismiss: () => void }) {
    commands.sourceFolders.mockResolvedValue({ status: "ok", data: { roots: [root("/shoot/Day 1")] } });
    const state = scanState({ state: { phase: "scanned", detail: { photos: 3, bodies: 1, finishedAtMs: Date.now() } } });
    commands.photoSheet.mockResolvedValue(answered(sheet(state)));
    commands.commitPlan.mockResolvedValue(read({ frames: 3, codeFrames: 3, toWrite: 3 }));
    commands.commitJob.mockResolvedValue({ outcome: "written", detail: { written: 3, putBack: 0, refused: [], codesAsOfMs: null, overCodeLimit: null } });
    commands.scan.mockReturnValue(new Promise<Scanned>(() => {}));
    names.view = { refusal: null };
    const page = (d?: { said: DownloadSaid; dismiss: () => void }) => (
      <ScanWindow device="computer" say={vi.fn()}>
        <CommitWindow>
          <JobScreen job={7} name="Spring" device="computer" provider="GotPhoto" fileManager="Files" say={vi.fn()} onBack={vi.fn()} downloaded={d} />
        </CommitWindow>
      </ScanWindow>
    );
    const { rerender } = render(page());
    await chooseFinishing("Write Codes into Photos…");
    fireEvent.click(await screen.findByRole("button", { name: "Write Access Codes" }));
    await waitFor(() => expect(dock()).toContain(answer));
    if (downloaded) rerender(page(downloaded));
  }

  it("goes once the job is scanned again: the scan may bring photos without codes", async () => {
    await written();
    fireEvent.click(await within(screen.getByRole("region", { name: "Photos" })).findByRole("button", { name: "Re-scan" }));
    await waitFor(() => expect(commands.scan).toHaveBeenCalledTimes(1));
    await waitFor(() => expect(dock()).not.toContain(answer));
  });

  it.each<[string, boolean]>([
    ["a plain notice after it takes its place", false],
    ["a fault after it stands beside it", true],
  ])("%s", async (_, fault) => {
    const dismiss = vi.fn();
    await written({ said: { job: 7, said: { text: "Spring. 2 phones' logs are here.", fault }, clean: false }, dismiss });
    await waitFor(() => expect(dock()).toContain("Spring. 2 phones' logs are here."));
    expect(dock().includes(answer)).toBe(fault);
    expect(dismiss).not.toHaveBeenCalled();
  });
});

describe("the job screen's commit question", () => {
  afterEach(() => commands.commitPlan.mockImplementation(() => Promise.reject(new Error("not answered"))));
  // Its "Source paths" are the files of the job's photos as the photo sheet has them, not the
  // folders attached to the job.
  it.each<[string, string[][], string[] | null]>([
    ["two photos in one folder", [["/shoot/Day 1/a.jpg"], ["/shoot/Day 1/b.jpg"]], ["/shoot/Day 1/a.jpg", "/shoot/Day 1/b.jpg"]],
    ["one photo with a copy in each of two folders", [["/shoot/Day 1/a.jpg", "/shoot/Day 2/a.jpg"]], ["/shoot/Day 1/a.jpg", "/shoot/Day 2/a.jpg"]],
    ["photos whose files the catalog did not give", [[], []], null],
  ])("with %s", async (_, files, listed) => {
    commands.sourceFolders.mockResolvedValue({ status: "ok", data: { roots: [root("/shoot/Day 1"), root("/shoot/Day 2")] } });
    const state = scanState({ state: { phase: "scanned", detail: { photos: files.length, bodies: 1, finishedAtMs: Date.now() } } });
    commands.photoSheet.mockResolvedValue(answered({ ...sheet(state), photos: { ...sheet(state).photos, photos: files.map((f, i) => photo(`p${i}.jpg`, { sourcePaths: f })) } }));
    commands.commitPlan.mockResolvedValue(read({ frames: 2, codeFrames: 2, toWrite: 2 }));
    names.view = { refusal: null };
    screenFor();
    await chooseFinishing("Write Codes into Photos…");
    const question = await screen.findByRole("dialog", { name: "Write access codes into 2 physical files across the attached folders?" });
    const summary = within(question).queryByText("Source paths");
    if (!summary) return expect(listed).toBeNull();
    // Closed, the disclosure holds no paths; opened, every one.
    const details = summary.closest("details")!;
    expect(within(details).queryAllByRole("listitem", { hidden: true })).toEqual([]);
    fireEvent.click(summary);
    await waitFor(() => expect(within(details).getAllByRole("listitem").map((li) => li.textContent)).toEqual(listed));
  });
});

describe("the job screen's upload button", () => {
  afterEach(() => commands.commitPlan.mockImplementation(() => Promise.reject(new Error("not answered"))));
  const gap = { blocker: "integrity", finding: { finding: "seq-gap", device: "p1", missingFrom: 3, missingThrough: 4 } } as const;
  // Blockers in the job's reading hold the upload: the button then says why instead of opening
  // the upload sheet.
  it.each<[string, CommitReading, string[] | null]>([
    ["a reading with a blocker", read({ blockers: [gap] }), ["The log from a phone cannot be trusted here: some of its taps have not arrived yet."]],
    ["a reading without blockers", read({}), null],
    ["a refused reading", { committed: 0, reading: { status: "refused", detail: { refusal: "could-not-be-read" } } }, null],
  ])("with %s", async (_, reading, why) => {
    commands.sourceFolders.mockResolvedValue({ status: "ok", data: { roots: [root("/shoot/Day 1")] } });
    commands.photoSheet.mockResolvedValue(answered(sheet(scanState({ state: { phase: "scanned", detail: { photos: 3, bodies: 1, finishedAtMs: Date.now() } } }))));
    commands.commitPlan.mockResolvedValue(reading);
    names.view = { refusal: null };
    screenFor();
    await waitFor(() => expect(commands.commitPlan).toHaveBeenCalled());
    await act(async () => {});
    const button = screen.getByRole("button", { name: "Upload to GotPhoto…" });
    const symbol = button.querySelector(".sigil")?.getAttribute("data-symbol");
    expect(symbol).toBe(why ? "exclamationmark.triangle.fill" : "arrow.up.circle");
    if (!why) return;
    fireEvent.click(button);
    const told = screen.getByRole("dialog", { name: "\u2068Spring\u2069 is not ready to upload" });
    expect(within(told).getAllByRole("paragraph").map((p) => p.textContent)).toEqual(why);
    fireEvent.click(within(told).getByRole("button", { name: "OK" }));
    expect(screen.queryByRole("dialog", { name: "\u2068Spring\u2069 is not ready to upload" })).toBeNull();
  });
});

describe("the job screen during an upload", () => {
  // The uploads reading as the root holds it, changed by the test alone: what it holds is drawn
  // once and not again for a reading.
  const reading = (filled: number): UploadsShown => ({
    queue: { state: "running", job: 7 },
    rows: [boardRow(7, "Spring", uploadingStanding({ photos: 100, finished: filled / 10_000, filled }))],
    elsewhere: null,
    started: null,
    rereads: [],
  } as unknown as UploadsShown);
  let read: (next: UploadsShown) => void = () => {};
  function Holder({ children }: { children: ReactNode }) {
    const [shown, setShown] = useState(() => reading(100_000));
    read = setShown;
    const board = useMemo(() => ({ reading: shown, platform: "GotPhoto", ticking: new Set(), popover: { open: false, at: null, serial: 0 } }) as unknown as Board, [shown]);
    return <BoardProvider board={board}>{children}</BoardProvider>;
  }

  it("draws each reading on the upload button alone, not the names page around it", async () => {
    commands.sourceFolders.mockResolvedValue({ status: "ok", data: { roots: [root("/shoot/Day 1")], holds: [] } });
    commands.photoSheet.mockResolvedValue(answered(sheet(scanState({ state: { phase: "scanned", detail: { photos: 6, bodies: 1, finishedAtMs: Date.now() } } }))));
    names.view = { refusal: null };
    render(
      <Holder>
        <Window job={7} say={vi.fn()} />
      </Holder>,
    );
    await screen.findByRole("region", { name: "Photos" });
    await act(async () => {});
    const bar = () => screen.getByRole("region", { name: "Upload" }).querySelector<HTMLElement>(".uploads-bar i")?.style.width;
    expect(bar()).toBe("10%");
    const before = names.drawn;
    for (const filled of [200_000, 300_000, 400_000, 500_000]) act(() => read(reading(filled)));
    expect(bar()).toBe("50%");
    expect(names.drawn - before).toBe(0);
  });
});
