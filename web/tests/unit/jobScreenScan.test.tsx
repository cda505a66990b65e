import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import type { ScanStateDto, ScanStep, Scanned } from "../../src/bindings";

const commands = vi.hoisted(() => ({
  sourceFolders: vi.fn(),
  photoSheet: vi.fn(),
  chooseFolder: vi.fn(),
  bindFolder: vi.fn(),
  scan: vi.fn(),
  pauseScan: vi.fn(),
  cancelScan: vi.fn(),
}));
vi.mock("../../src/bindings", () => ({
  commands,
  events: { photosReread: {} },
  windowEvent: () => ({}),
  Channel: class {
    constructor(public onmessage: (step: ScanStep) => void) {}
  },
}));
vi.mock("../../src/listen", () => ({ listenWhileLive: () => () => {} }));
// The names page stands in with its head bands and the inspector's scan rows alone.
vi.mock("../../src/names/NamesList", () => ({
  NamesList: ({ photoRows, heads }: { photoRows: React.ReactNode; heads: React.ReactNode }) => (
    <>
      <div className="names">{heads}</div>
      <aside aria-label="Inspector">{photoRows}</aside>
    </>
  ),
}));

import { JobScreen } from "../../src/folders/JobScreen";
import type { DownloadSaid } from "../../src/jobs/runner";

afterEach(() => vi.clearAllMocks());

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
const sheet = (state: ScanStateDto) => ({ state, photos: {}, calibration: {} });
const root = (path: string) => ({ path, available: true, files: 3, recovery: 0 });

function screenFor(say = vi.fn()) {
  render(<JobScreen job={7} name="Spring" device="computer" provider="GotPhoto" fileManager="Files" say={say} onBack={vi.fn()} />);
  return say;
}

describe("the job screen's download notice", () => {
  const said = (job: number, clean: boolean): DownloadSaid => ({ job, said: { text: "Spring. The camera logs were refused.", fault: true }, clean });
  it.each<[string, DownloadSaid, boolean]>([
    ["this job's download with something to say", said(7, false), true],
    ["another job's download", said(8, false), false],
    ["this job's clean download", said(7, true), false],
  ])("%s", async (_, outcome, shown) => {
    commands.sourceFolders.mockResolvedValue({ status: "error", error: "no-folder" });
    commands.photoSheet.mockResolvedValue(sheet(scanState({})));
    const dismiss = vi.fn();
    render(
      <JobScreen job={7} name="Spring" device="computer" provider="GotPhoto" fileManager="Files" say={vi.fn()} onBack={vi.fn()}
        downloaded={{ said: outcome, dismiss }} />,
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

describe("the job screen's scan", () => {
  it("scans a folder as soon as it is bound, follows it and only announces its finish", async () => {
    commands.sourceFolders.mockResolvedValue({ status: "error", error: "no-folder" });
    commands.photoSheet.mockResolvedValue(sheet(scanState({})));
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
    act(() => progress!({ step: "read", detail: { done: 4, of: 12, bodies: [{ body: "A", model: "Cam A", photos: 4 }] } }));
    const band = screen.getByRole("region", { name: "Scan" });
    expect(within(band).getByText("4 of 12")).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe("Scanning photos… 4 of 12");
    const rows = screen.getByRole("region", { name: "Photos" });
    expect(within(rows).getByText("Scanning… 4 of 12")).toBeTruthy();

    commands.photoSheet.mockResolvedValue(
      sheet(scanState({ state: { phase: "scanned", detail: { photos: 12, bodies: 2, finishedAtMs: Date.now() } } })),
    );
    const bodies = [
      { body: "A", model: "Cam A", photos: 7 },
      { body: "B", model: "Cam B", photos: 5 },
    ];
    await act(async () => finish({ outcome: "finished", detail: { photos: 12, bodies, unreadable: 0 } }));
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
    commands.photoSheet.mockResolvedValue(sheet(scanState({})));
    commands.chooseFolder.mockResolvedValue({ outcome: "dismissed" });
    screenFor();
    const place = await screen.findByRole("region", { name: region });
    fireEvent.click(within(place).getByRole("button", { name: "Choose Folder…" }));
    await waitFor(() => expect(commands.chooseFolder).toHaveBeenCalledWith(7, null));
    expect(commands.scan).not.toHaveBeenCalled();
  });

  it("says a binding refusal in the scan band's message, replacing the last, until a scan starts", async () => {
    commands.sourceFolders.mockResolvedValue({ status: "error", error: "no-folder" });
    commands.photoSheet.mockResolvedValue(sheet(scanState({})));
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

  it("names the folders attached now, not one bound earlier and since removed", async () => {
    commands.sourceFolders.mockResolvedValue({ status: "ok", data: { roots: [root("/shoot/Day 1"), root("/shoot/Day 2")] } });
    const scanned = scanState({ state: { phase: "scanned", detail: { photos: 6, bodies: 1, finishedAtMs: Date.now() } } });
    commands.photoSheet.mockResolvedValue(sheet(scanned));
    commands.chooseFolder.mockResolvedValue({ outcome: "bound", detail: scanned });
    commands.scan.mockResolvedValue({ outcome: "finished", detail: { photos: 6, bodies: [], unreadable: 0 } });
    screenFor();
    const footer = await screen.findByRole("region", { name: "Folder" });
    fireEvent.click(within(footer).getByRole("button", { name: "Add Folder…" }));
    await waitFor(() => expect(commands.scan).toHaveBeenCalled());
    await waitFor(() => expect(within(footer).getByText("/shoot/Day 2")).toBeTruthy());

    commands.sourceFolders.mockResolvedValue({ status: "ok", data: { roots: [root("/shoot/Day 2")] } });
    act(() => void window.dispatchEvent(new CustomEvent("pexa-source-folders-changed", { detail: 7 })));
    await waitFor(() => expect(within(footer).queryByText("/shoot/Day 1")).toBeNull());
    expect(within(footer).getByText("/shoot/Day 2")).toBeTruthy();
  });

  it("asks about an upload's leftovers in a dialog its body describes", async () => {
    commands.sourceFolders.mockResolvedValue({ status: "ok", data: { roots: [root("/shoot/Day 1")] } });
    commands.photoSheet.mockResolvedValue(sheet(scanState({ state: { phase: "bound" } })));
    commands.chooseFolder.mockResolvedValue({
      outcome: "refused",
      detail: { refusal: "the-upload-left-work", detail: { left: { toFix: 2, failed: 0 }, folder: "/shoot/Day 2" } },
    });
    screenFor();
    const footer = await screen.findByRole("region", { name: "Folder" });
    fireEvent.click(within(footer).getByRole("button", { name: "Add Folder…" }));
    const question = await screen.findByRole("dialog");
    const body = document.getElementById("upload-left-question-body");
    expect(question.getAttribute("aria-describedby")).toBe("upload-left-question-body");
    expect(body !== null && question.contains(body) && body.textContent !== "").toBe(true);
  });

  it("offers Cancel in the inspector where the band does not, asks first and words the refusal", async () => {
    commands.sourceFolders.mockResolvedValue({ status: "ok", data: { roots: [root("/shoot/Day 1")] } });
    commands.photoSheet.mockResolvedValue(sheet(scanState({ state: { phase: "paused", detail: { done: 3, of: 12 } }, cancelable: false })));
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
