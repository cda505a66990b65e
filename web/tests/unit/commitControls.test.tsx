import { act, fireEvent, render as draw, screen, waitFor } from "@testing-library/react";
import { cloneElement, type ReactElement } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";

const commands = vi.hoisted(() => ({
  commitPlan: vi.fn(),
  commitJob: vi.fn(),
  restoreJob: vi.fn(),
  manualUploadTool: vi.fn(async () => "EasyUpload"),
}));
vi.mock("../../src/bindings", () => ({
  commands,
  Channel: class<T> {
    onmessage: (v: T) => void;
    constructor(on: (v: T) => void) {
      this.onmessage = on;
    }
  },
}));

import type { CommitReading, CommitStep } from "../../src/bindings";
import { CommitControls, CommitWindow, useCodesRunning, useCommitAnswer } from "../../src/commit/CommitControls";
import type { MenuRow } from "../../src/menus/menus";
import type { UploadRow } from "../../src/upload/shown";
import { boardRow, endedStanding, uploadingStanding, waitingStanding } from "./boardFixture";
import { read } from "./commitFixture";

afterEach(() => vi.clearAllMocks());

// The write and reset rows the controls last offered the upload control's menu.
let rows: MenuRow[] = [];
const onRows = (offered: MenuRow[]) => (rows = offered);
function row(title: string) {
  const found = rows.find((r) => r.kind === "item" && r.title === title);
  if (found?.kind !== "item") throw new Error(`no row ${title}`);
  return found;
}
const control = (title: string) => ({ disabled: row(title).enabled === false, reason: row(title).subtitle ?? null });
const choose = (title: string) => act(() => row(title).choose());

// The controls are drawn inside their window's commit, as the job page draws them, with their
// rows heard.
const withRows = (ui: ReactElement) => cloneElement(ui as ReactElement<{ onRows?: typeof onRows }>, { onRows });
function render(ui: ReactElement) {
  const view = draw(withRows(ui), { wrapper: CommitWindow });
  return { ...view, rerender: (next: ReactElement) => view.rerender(withRows(next)) };
}

const words = { device: "computer", provider: "GotPhoto", deviceName: () => "a phone" };
const reading = (codeFrames: number, committed = 0): CommitReading =>
  read({ frames: codeFrames, deliveries: codeFrames, subjects: codeFrames, codeFrames, committed, toWrite: codeFrames }, committed);

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe("the commit controls", () => {
  // Gathering a season's source paths held back the drawing of each sheet that landed; only the
  // write's question shows them.
  it("ask for the job's source paths only once the write's question stands", async () => {
    commands.commitPlan.mockResolvedValue(reading(1));
    const sources = vi.fn(() => ["/shoot/a.jpg"]);
    const view = render(<CommitControls job={1} words={words} say={vi.fn()} scan="scanned" sheet={1} sources={sources} onRescan={vi.fn()} />);
    await waitFor(() => expect(control("Write Codes into Photos…").disabled).toBe(false));
    view.rerender(<CommitControls job={1} words={words} say={vi.fn()} scan="scanned" sheet={2} sources={sources} onRescan={vi.fn()} />);
    await waitFor(() => expect(control("Write Codes into Photos…").disabled).toBe(false));
    expect(sources).not.toHaveBeenCalled();
    choose("Write Codes into Photos…");
    expect(screen.getByText("Source paths")).toBeTruthy();
    expect(sources).toHaveBeenCalled();
  });

  it("where the engine tells when it is idle, ask the readiness of a fresh sheet once the page is idle, for the latest sheet alone", async () => {
    const idle = new Map<number, () => void>();
    let next = 0;
    vi.stubGlobal("requestIdleCallback", (f: () => void) => (idle.set(++next, f), next));
    vi.stubGlobal("cancelIdleCallback", (id: number) => idle.delete(id));
    commands.commitPlan.mockResolvedValue(reading(3));
    const controls = (sheet: number) => (
      <CommitControls job={1} words={words} say={vi.fn()} scan="scanned" sheet={sheet} sources={() => []} onRescan={vi.fn()} />
    );
    const view = render(controls(1));
    try {
      view.rerender(controls(2));
      expect(commands.commitPlan).not.toHaveBeenCalled();
      expect(idle.size).toBe(1);
      await act(async () => [...idle.values()].forEach((f) => f()));
      expect(commands.commitPlan).toHaveBeenCalledTimes(1);
      await waitFor(() => expect(control("Write Codes into Photos…").disabled).toBe(false));
    } finally {
      view.unmount();
      vi.unstubAllGlobals();
    }
  });

  it("keep only the answer to the latest ask", async () => {
    const first = deferred<CommitReading>();
    const second = deferred<CommitReading>();
    commands.commitPlan.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const view = render(<CommitControls job={1} words={words} say={vi.fn()} scan="scanned" sheet={1} sources={() => []} onRescan={vi.fn()} />);
    view.rerender(<CommitControls job={1} words={words} say={vi.fn()} scan="scanned" sheet={2} sources={() => []} onRescan={vi.fn()} />);
    await act(async () => second.resolve(reading(3)));
    await act(async () => first.resolve(reading(0)));
    choose("Write Codes into Photos…");
    expect(screen.getByText("Write access codes into 3 physical files across the attached folders?")).toBeTruthy();
  });

  it("keep a question in front of the operator while a fresh sheet is read, with the latest counts", async () => {
    const again = deferred<CommitReading>();
    commands.commitPlan.mockResolvedValueOnce(reading(3)).mockReturnValueOnce(again.promise);
    const controls = (sheet: number, scan: "scanned" | "scanning") => (
      <CommitControls job={1} words={words} say={vi.fn()} scan={scan} sheet={sheet} sources={() => []} onRescan={vi.fn()} />
    );
    const view = render(controls(1, "scanned"));
    await waitFor(() => expect(control("Write Codes into Photos…").disabled).toBe(false));
    choose("Write Codes into Photos…");
    const asked = (n: number) => screen.queryByRole("dialog", { name: `Write access codes into ${n} physical files across the attached folders?` });
    expect(asked(3)).not.toBeNull();
    // A scan comes and goes under the question; the readiness is asked again once at rest.
    view.rerender(controls(2, "scanning"));
    expect(asked(3)).not.toBeNull();
    view.rerender(controls(3, "scanned"));
    expect(asked(3)).not.toBeNull();
    await act(async () => again.resolve(reading(4)));
    expect(asked(4)).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each<[string, string, string, string]>([
    ["the write question", "Write Codes into Photos…", "Write access codes into 3 physical files across the attached folders?", "Write Access Codes"],
    ["the reset question", "Reset Photos…", "Reset 2 photos to their previous state?", "Reset"],
  ])("ask %s in a modal sheet headed by the question, its confirming button focused, Escape backing out", async (_, item, question, confirm) => {
    commands.commitPlan.mockResolvedValue(reading(3, 2));
    render(<CommitControls job={1} words={words} say={vi.fn()} scan="scanned" sheet={1} sources={() => []} onRescan={vi.fn()} />);
    await waitFor(() => expect(control(item).disabled).toBe(false));
    choose(item);
    const sheet = screen.getByRole("dialog", { name: question });
    expect(sheet.tagName).toBe("DIALOG");
    expect(sheet.classList.contains("sheet")).toBe(true);
    expect(screen.getByRole("heading", { name: question })).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: confirm }));
    fireEvent(sheet, new Event("cancel", { cancelable: true }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(commands.commitJob).not.toHaveBeenCalled();
    expect(commands.restoreJob).not.toHaveBeenCalled();
  });

  it("name the platform's tool for uploading by hand in the question, once it answers", async () => {
    commands.commitPlan.mockResolvedValue(reading(3));
    const view = render(<CommitControls job={1} words={words} say={vi.fn()} scan="scanned" sheet={1} sources={() => []} onRescan={vi.fn()} />);
    await waitFor(() => expect(control("Write Codes into Photos…").disabled).toBe(false));
    choose("Write Codes into Photos…");
    expect(screen.getByText("Once the codes are written into the photos, upload manually (e.g. through EasyUpload).")).toBeTruthy();
    expect(commands.manualUploadTool).toHaveBeenCalledTimes(1);
    view.unmount();
    commands.manualUploadTool.mockRejectedValueOnce("gone");
    render(<CommitControls job={1} words={words} say={vi.fn()} scan="scanned" sheet={1} sources={() => []} onRescan={vi.fn()} />);
    await waitFor(() => expect(control("Write Codes into Photos…").disabled).toBe(false));
    choose("Write Codes into Photos…");
    expect(screen.queryByText(/upload manually/)).toBeNull();
  });

  it("write with progress, answer, and ask again", async () => {
    commands.commitPlan.mockResolvedValueOnce(reading(3)).mockResolvedValue(reading(0, 3));
    let progress: { onmessage: (s: CommitStep) => void } | null = null;
    const done = deferred<unknown>();
    commands.commitJob.mockImplementation((_job: number, channel: { onmessage: (s: CommitStep) => void }) => {
      progress = channel;
      return done.promise;
    });
    const say = vi.fn();
    render(<CommitControls job={1} words={words} say={say} scan="scanned" sheet={1} sources={() => ["/shoot/a.jpg"]} onRescan={vi.fn()} />);
    await waitFor(() => expect(control("Write Codes into Photos…").disabled).toBe(false));
    choose("Write Codes into Photos…");
    fireEvent.click(screen.getByRole("button", { name: "Write Access Codes" }));
    expect(screen.getByRole("status").textContent).toBe("Preparing…");
    act(() => progress!.onmessage({ step: "written", detail: { done: 1, of: 3 } }));
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe("Writing 1 of 3…"));
    await act(async () =>
      done.resolve({ outcome: "written", detail: { written: 3, putBack: 0, refused: [], readOnly: false, sharing: [], codesAsOfMs: null, overCodeLimit: null } }),
    );
    expect(screen.getByText("3 photos now carry their access codes.")).toBeTruthy();
    expect(say).toHaveBeenCalledWith("3 photos now carry their access codes.", false);
    await waitFor(() => expect(control("Reset Photos…").disabled).toBe(false));
    expect(commands.commitPlan).toHaveBeenCalledTimes(2);

    commands.restoreJob.mockResolvedValue({ outcome: "restored", detail: { restored: 3, refused: [], readOnly: false, sharing: [], removedTemporaries: 0, recovered: [] } });
    choose("Reset Photos…");
    expect(screen.getByText("Reset 3 photos to their previous state?")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Reset" }));
    await waitFor(() => expect(screen.getByText("Reset 3 photos.")).toBeTruthy());
  });

  // A write sends a step a photo: each redraws the progress line and nothing else of the page, and
  // the steps that arrive before the next frame are drawn once, with the last of them.
  it("draw a run's steps on its progress line alone, a frame's steps once", async () => {
    commands.commitPlan.mockResolvedValue(reading(3));
    let progress: { onmessage: (s: CommitStep) => void } | null = null;
    commands.commitJob.mockImplementation((_job: number, channel: { onmessage: (s: CommitStep) => void }) => {
      progress = channel;
      return deferred<unknown>().promise;
    });
    let drawn = 0;
    function Beside() {
      useCodesRunning(1);
      useCommitAnswer(1, null);
      drawn++;
      return null;
    }
    draw(
      <CommitWindow>
        <Beside />
        <CommitControls job={1} words={words} say={vi.fn()} scan="scanned" sheet={1} sources={() => []} onRescan={vi.fn()} onRows={onRows} />
      </CommitWindow>,
    );
    await waitFor(() => expect(control("Write Codes into Photos…").disabled).toBe(false));
    choose("Write Codes into Photos…");
    fireEvent.click(screen.getByRole("button", { name: "Write Access Codes" }));
    const line = screen.getByRole("status");
    const before = drawn;
    let texts = 0;
    const seen = new MutationObserver((records) => (texts += records.length));
    seen.observe(line, { subtree: true, childList: true, characterData: true });
    for (let done = 1; done <= 40; done++) act(() => progress!.onmessage({ step: "written", detail: { done, of: 40 } }));
    await waitFor(() => expect(line.textContent).toBe("Writing 40 of 40…"));
    seen.disconnect();
    expect(drawn).toBe(before);
    expect(texts).toBe(1);
  });

  it("offer no reset while the rescan that follows a write runs, even when a reading lands meanwhile", async () => {
    const after = deferred<CommitReading>();
    commands.commitPlan.mockResolvedValueOnce(reading(3)).mockReturnValueOnce(after.promise).mockResolvedValue(reading(0, 3));
    commands.commitJob.mockResolvedValue({
      outcome: "written",
      detail: { written: 3, putBack: 0, refused: [], readOnly: false, sharing: [], codesAsOfMs: null, overCodeLimit: null },
    });
    const controls = (scan: "scanned" | "scanning", sheet: number) => (
      <CommitControls job={1} words={words} say={vi.fn()} scan={scan} sheet={sheet} sources={() => []} onRescan={vi.fn()} />
    );
    const view = render(controls("scanned", 1));
    await waitFor(() => expect(control("Write Codes into Photos…").disabled).toBe(false));
    choose("Write Codes into Photos…");
    fireEvent.click(screen.getByRole("button", { name: "Write Access Codes" }));
    await waitFor(() => expect(screen.getByText("3 photos now carry their access codes.")).toBeTruthy());
    view.rerender(controls("scanning", 1));
    await act(async () => after.resolve(reading(0, 3)));
    expect(control("Write Codes into Photos…").disabled).toBe(true);
    expect(control("Reset Photos…").disabled).toBe(true);
    view.rerender(controls("scanned", 2));
    await waitFor(() => expect(control("Reset Photos…").disabled).toBe(false));
  });

  // A write's end with a read of the photos out is asked about once that read is back: by the
  // sheet it brings, or, where it failed, as it failed; never twice, never before it.
  it.each<[string, (sheet: number, back: number) => [number, number]]>([
    ["the read brings a sheet", (sheet, back) => [sheet + 1, back + 1]],
    ["the read fails", (sheet, back) => [sheet, back + 1]],
  ])("ask after a write once the read of the photos then out is back: %s", async (_, landed) => {
    commands.commitPlan.mockResolvedValueOnce(reading(3)).mockResolvedValue(reading(0, 3));
    commands.commitJob.mockResolvedValue({
      outcome: "written",
      detail: { written: 3, putBack: 0, refused: [], readOnly: false, sharing: [], codesAsOfMs: null, overCodeLimit: null },
    });
    let out = false;
    const controls = (sheet: number, back: number) => (
      <CommitControls job={1} words={words} say={vi.fn()} scan="scanned" sheet={sheet} photosOut={() => out} photosBack={back} sources={() => []} onRescan={vi.fn()} />
    );
    const view = render(controls(1, 1));
    await waitFor(() => expect(control("Write Codes into Photos…").disabled).toBe(false));
    choose("Write Codes into Photos…");
    out = true;
    fireEvent.click(screen.getByRole("button", { name: "Write Access Codes" }));
    await waitFor(() => expect(screen.getByText("3 photos now carry their access codes.")).toBeTruthy());
    await act(async () => {});
    expect(commands.commitPlan).toHaveBeenCalledTimes(1);
    out = false;
    view.rerender(controls(...landed(1, 1)));
    await waitFor(() => expect(control("Reset Photos…").disabled).toBe(false));
    expect(commands.commitPlan).toHaveBeenCalledTimes(2);
  });

  // The job's row of the uploads: while it waits or uploads, even with a stop under way, neither
  // control is offered and no reason is drawn, whatever would otherwise be said.
  it.each<[string, boolean, UploadRow | null]>([
    ["none", true, null],
    ["waiting", false, boardRow(1, "Oak", waitingStanding())],
    ["uploading", false, boardRow(1, "Oak", uploadingStanding())],
    ["stopping", false, boardRow(1, "Oak", uploadingStanding(), { stopping: true })],
    ["ended", true, boardRow(1, "Oak", endedStanding())],
  ])("with the upload %s, offered: %s", async (_, offered, upload) => {
    commands.commitPlan.mockResolvedValue(reading(3, 2));
    const view = render(
      <CommitControls job={1} words={words} say={vi.fn()} scan="scanned" sheet={1} sources={() => []} upload={upload} onRescan={vi.fn()} />,
    );
    await waitFor(() => expect(commands.commitPlan).toHaveBeenCalled());
    await act(async () => {});
    expect(control("Write Codes into Photos…").disabled).toBe(!offered);
    expect(control("Reset Photos…").disabled).toBe(!offered);
    expect(control("Write Codes into Photos…").reason).toBeNull();
    view.rerender(<CommitControls job={1} words={words} say={vi.fn()} scan="no-folder" sheet={1} sources={() => []} upload={upload} onRescan={vi.fn()} />);
    expect(control("Write Codes into Photos…").disabled).toBe(true);
    expect(control("Write Codes into Photos…").reason).toBe(offered ? "Choose this job's photo folder first" : null);
  });

  it("a failed call says so, and the reason is the dimmed write row's subtitle", async () => {
    commands.commitPlan.mockRejectedValue("bridge gone");
    render(<CommitControls job={1} words={words} say={vi.fn()} scan="scanned" sheet={1} sources={() => []} onRescan={vi.fn()} />);
    await waitFor(() => expect(control("Write Codes into Photos…")).toEqual({ disabled: true, reason: "This computer could not check what a commit would write." }));
    render(<CommitControls job={2} words={words} say={vi.fn()} scan="no-folder" sheet={1} sources={() => []} onRescan={vi.fn()} />);
    expect(control("Write Codes into Photos…")).toEqual({ disabled: true, reason: "Choose this job's photo folder first" });
    expect(control("Reset Photos…")).toEqual({ disabled: true, reason: null });
  });

  // One commit or put-back runs per window: its progress and its answer stay with the job and the
  // folder it was pressed for, whichever job the page shows meanwhile.
  it.each<[string, "commit" | "reset", string, string, string]>([
    ["a write", "commit", "Write Access Codes", "Another job's photos are being written", "3 photos now carry their access codes."],
    ["a reset", "reset", "Reset", "Another job's photos are being reset", "Reset 2 photos."],
  ])("%s of one job is followed by the window, not by the job shown", async (_, kind, confirm, reason, answer) => {
    commands.commitPlan.mockImplementation(async (job: number) => (job === 1 ? reading(3, 2) : reading(4, 1)));
    const done = deferred<unknown>();
    const running = (_job: number, progress: { onmessage: (s: CommitStep) => void }) => {
      progress.onmessage(kind === "commit" ? { step: "written", detail: { done: 1, of: 3 } } : { step: "put-back", detail: { done: 1, of: 2 } });
      return done.promise;
    };
    commands.commitJob.mockImplementation(running);
    commands.restoreJob.mockImplementation(running);
    const say = vi.fn();
    const page = (job: number | null, folder = "/shoot") => (
      <CommitWindow>
        {job !== null && (
          <CommitControls job={job} words={words} say={say} scan="scanned" folder={folder} sheet={1} sources={() => []} onRescan={vi.fn()} onRows={onRows} />
        )}
      </CommitWindow>
    );
    const view = draw(page(1));
    await waitFor(() => expect(control("Reset Photos…").disabled).toBe(false));
    choose(kind === "commit" ? "Write Codes into Photos…" : "Reset Photos…");
    fireEvent.click(screen.getByRole("button", { name: confirm }));
    await waitFor(() => expect(screen.getByRole("status").textContent).toMatch(/ 1 of /));

    // Another job: its controls wait for the run, and the run's progress is not drawn on it.
    view.rerender(page(2));
    await waitFor(() => expect(commands.commitPlan).toHaveBeenCalledWith(2));
    await act(async () => {});
    expect(control("Write Codes into Photos…").disabled).toBe(true);
    expect(control("Reset Photos…").disabled).toBe(true);
    expect(control("Write Codes into Photos…").reason).toBe(reason);
    expect(screen.queryByRole("status")).toBeNull();

    // The answer arrives while the other job is shown: it is said, not drawn there.
    await act(async () =>
      done.resolve(
        kind === "commit"
          ? { outcome: "written", detail: { written: 3, putBack: 0, refused: [], readOnly: false, sharing: [], codesAsOfMs: null, overCodeLimit: null } }
          : { outcome: "restored", detail: { restored: 2, refused: [], readOnly: false, sharing: [], removedTemporaries: 0, recovered: [] } },
      ),
    );
    expect(say).toHaveBeenCalledWith(answer, false);
    expect(screen.queryByText(answer)).toBeNull();
    expect(control("Write Codes into Photos…").disabled).toBe(false);
    expect(control("Write Codes into Photos…").reason).toBeNull();

    // Back on the job list and then on the job pressed: the answer is there, but not for another
    // folder of the job.
    view.rerender(page(null));
    view.rerender(page(1));
    expect(screen.getByText(answer)).toBeTruthy();
    view.rerender(page(1, "/elsewhere"));
    expect(screen.queryByText(answer)).toBeNull();
  });

  // Opening a menu of the job retries a readiness ask that failed, while the photos are at rest.
  it.each<[string, boolean, "scanned" | "scanning", number]>([
    ["a failed ask, at rest", true, "scanned", 2],
    ["an answered ask", false, "scanned", 1],
    ["a failed ask while a scan runs", true, "scanning", 1],
  ])("a retry after %s", async (_, fails, scan, asks) => {
    if (fails) commands.commitPlan.mockRejectedValueOnce("bridge gone");
    commands.commitPlan.mockResolvedValue(reading(3));
    const controls = (at: "scanned" | "scanning", retry: number) => (
      <CommitControls job={1} words={words} say={vi.fn()} scan={at} sheet={1} retry={retry} sources={() => []} onRescan={vi.fn()} />
    );
    const view = render(controls("scanned", 0));
    await waitFor(() => expect(commands.commitPlan).toHaveBeenCalledTimes(1));
    await act(async () => {});
    if (scan === "scanning") view.rerender(controls("scanning", 0));
    view.rerender(controls(scan, 1));
    await act(async () => {});
    expect(commands.commitPlan).toHaveBeenCalledTimes(asks);
    if (asks === 2) expect(control("Write Codes into Photos…").disabled).toBe(false);
  });
});
