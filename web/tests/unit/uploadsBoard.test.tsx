import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi, type Mock } from "vitest";

const commands = vi.hoisted(() => ({
  uploads: vi.fn(),
  stopUpload: vi.fn(),
  markFixDone: vi.fn(),
  markFixesDone: vi.fn(),
  clearUploads: vi.fn(),
  showJobInProvider: vi.fn(),
  showAccount: vi.fn(),
  retryUploads: vi.fn(),
  keepAwake: vi.fn(),
  hasLid: vi.fn(),
  deviceNoun: vi.fn(),
  popupMenu: vi.fn(),
  systemSymbol: vi.fn(),
}));
const heard = vi.hoisted(() => ({ changed: [] as (() => void)[] }));
const events = vi.hoisted(() => ({
  uploadsChanged: {
    listen: async (handler: () => void) => {
      heard.changed.push(handler);
      return () => {};
    },
  },
}));
vi.mock("../../src/bindings", () => ({ commands, events }));

import { boardLocale } from "../../src/upload/boardWords";
import { FixBand, namesLetBandIn } from "../../src/upload/beside";
import { useUploadStanding } from "../../src/upload/board";
import { BoardHolder, BoardProvider, useUploadsHolder, type Board } from "../../src/upload/holder";
import { UploadButton } from "../../src/upload/UploadButton";
import type { UploadsShown } from "../../src/upload/shown";
import { UploadsBoard } from "../../src/upload/UploadsBoard";
import { boardRow, endedStanding, failed, fix, reading, uploadingStanding, waitingStanding } from "./boardFixture";

beforeAll(() => {
  boardLocale.tag = "en";
});

type Deferred = { resolve: (r: UploadsShown) => void; reject: (e: unknown) => void };

let pending: Deferred[] = [];
let say: Mock<(text: string, fault?: boolean) => void>;
let callbacks: { onOpenJob: Mock<(job: number, name: string) => void>; onUploadAgain: Mock<(job: number, name: string) => void> };
let held: { board: Board | null };

type NamesRead = { refusal: unknown } | null;

function Harness({ band = false, names = { refusal: null }, button }: { band?: boolean; names?: NamesRead; button?: number }) {
  const board = useUploadsHolder(say, "GotPhoto", true);
  held.board = board;
  const row = board.reading?.rows[0] ?? null;
  return (
    <BoardProvider board={board}>
      <UploadsBoard board={board} callbacks={callbacks} />
      {band ? <FixBand row={row} board={board} say={say} namesIn={namesLetBandIn(names)} /> : null}
      {button !== undefined ? (
        <UploadButton job={button} provider="GotPhoto" row={board.reading?.rows.find((r) => r.job === button) ?? null} atRest photos={0} onOpen={() => {}} />
      ) : null}
    </BoardProvider>
  );
}

beforeEach(() => {
  pending = [];
  heard.changed = [];
  say = vi.fn();
  callbacks = { onOpenJob: vi.fn(), onUploadAgain: vi.fn() };
  held = { board: null };
  commands.uploads.mockImplementation(() => new Promise<UploadsShown>((resolve, reject) => pending.push({ resolve, reject })));
  commands.keepAwake.mockResolvedValue(true);
  commands.hasLid.mockResolvedValue(true);
  commands.deviceNoun.mockResolvedValue("computer");
  commands.popupMenu.mockResolvedValue(null);
  commands.systemSymbol.mockResolvedValue(null);
  commands.clearUploads.mockResolvedValue(0);
});

afterEach(() => {
  vi.useRealTimers();
  vi.clearAllMocks();
});

// Answers the oldest ask still open.
async function answer(r: UploadsShown, which = 0) {
  await act(async () => {
    pending.splice(which, 1)[0]!.resolve(r);
  });
}

// A change heard from the native side, and its ask answered.
async function changed(r: UploadsShown) {
  act(() => heard.changed.forEach((h) => h()));
  await answer(r, pending.length - 1);
}

const control = () => screen.getByRole("button", { name: /^Uploads/ });

async function openPopover() {
  fireEvent.click(control());
  return await screen.findByRole("dialog", { name: "Uploads" });
}

describe("the reading holder", () => {
  it("shows only the later of two asks answered in reverse order, and ignores a failed ask", async () => {
    render(<Harness />);
    act(() => heard.changed.forEach((h) => h()));
    expect(pending).toHaveLength(2);
    await answer(reading([boardRow(2, "Later", waitingStanding())]), 1);
    await answer(reading([boardRow(1, "Earlier", waitingStanding())]), 0);
    expect(control().getAttribute("aria-label")).toBe("Uploads, \u2068Later\u2069, waiting");
    act(() => heard.changed.forEach((h) => h()));
    await act(async () => pending.shift()!.reject(new Error("gone")));
    expect(control().getAttribute("aria-label")).toBe("Uploads, \u2068Later\u2069, waiting");
  });

  it("announces a new tenth once and the end sentence when the row ends", async () => {
    render(<Harness />);
    const up = (finished: number) => reading([boardRow(1, "Lincoln", uploadingStanding({ finished }))]);
    await answer(up(19));
    await changed(up(21));
    await changed(up(22));
    await changed(up(95));
    await changed(up(100));
    expect(say.mock.calls).toEqual([
      ["\u2068Lincoln\u2069, 20 percent", false],
      ["\u2068Lincoln\u2069, 90 percent", false],
    ]);
    say.mockClear();
    await changed(reading([boardRow(1, "Lincoln", endedStanding())]));
    expect(say.mock.calls).toEqual([["\u2068Lincoln\u2069. Uploaded and filed in GotPhoto.", false]]);
  });

  it("gathers three failures of two readings 400 ms apart into one announcement about 1000 ms after the first", async () => {
    vi.useFakeTimers();
    render(<Harness />);
    const withFailed = (frames: string[]) => reading([boardRow(1, "Lincoln", uploadingStanding({ failed: frames.map(failed) }))]);
    await answer(withFailed([]));
    await changed(withFailed(["a", "b"]));
    await act(async () => vi.advanceTimersByTime(400));
    await changed(withFailed(["a", "b", "c"]));
    await act(async () => vi.advanceTimersByTime(599));
    expect(say).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(say.mock.calls).toEqual([["\u2068Lincoln\u2069, 3 photos did not upload", false]]);
  });

  it("speaks the failures the first reading found with the next reading's, one sentence about 1000 ms after that", async () => {
    vi.useFakeTimers();
    render(<Harness />);
    const withFailed = (frames: string[]) => reading([boardRow(1, "Lincoln", uploadingStanding({ failed: frames.map(failed) }))]);
    await answer(withFailed(["a"]));
    await act(async () => vi.advanceTimersByTime(5000));
    expect(say).not.toHaveBeenCalled();
    await changed(withFailed(["a", "b"]));
    await act(async () => vi.advanceTimersByTime(999));
    expect(say).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(say.mock.calls).toEqual([["\u2068Lincoln\u2069, 2 photos did not upload", false]]);
  });

  it("keeps the storage of the last uploading row that carries it", async () => {
    render(<Harness />);
    const storage = { used: 1_000_000_000, allowed: 4_000_000_000, unlimited: false };
    await answer(reading([boardRow(1, "A", uploadingStanding({ storage }))]));
    expect(held.board?.storage).toEqual(storage);
    await changed(reading([boardRow(1, "A", endedStanding())]));
    expect(held.board?.storage).toEqual(storage);
  });
});

describe("a job's standing read from the holder", () => {
  it("draws again only where the job's standing changes, not at every reading", async () => {
    let drawn = 0;
    function Standing() {
      drawn++;
      return <p>{useUploadStanding(1)}</p>;
    }
    render(
      <BoardHolder say={say} platform="GotPhoto" signedIn={true}>
        <Standing />
      </BoardHolder>,
    );
    const up = (finished: number) => reading([boardRow(1, "Lincoln", uploadingStanding({ finished }))]);
    const table: [UploadsShown, string, number][] = [
      [reading([]), "none", 1],
      [up(10), "active", 2],
      [up(20), "active", 2],
      [up(30), "active", 2],
      [reading([boardRow(2, "Other", uploadingStanding({ finished: 40 }))]), "none", 3],
      [reading([boardRow(1, "Lincoln", endedStanding())]), "listed", 4],
      [reading([boardRow(1, "Lincoln", endedStanding()), boardRow(2, "Other", waitingStanding())]), "listed", 4],
    ];
    let first = true;
    for (const [next, standing, times] of table) {
      if (first) await answer(next);
      else await changed(next);
      first = false;
      expect([screen.getByRole("paragraph").textContent, drawn]).toEqual([standing, times]);
    }
  });
});

describe("the control and the popover", () => {
  it("never shows for cleared rows alone", async () => {
    render(<Harness />);
    await answer(reading([boardRow(1, "A", endedStanding(), { cleared: true })]));
    expect(screen.queryByRole("button", { name: /^Uploads/ })).toBeNull();
  });

  it("with only another login's waiting rows shows paused and the quiet strip", async () => {
    render(<Harness />);
    await answer(reading([], { elsewhere: { login: null, jobs: 1, rows: [boardRow(9, "Theirs", waitingStanding())] } }));
    expect(control().querySelector(".uploads-glyph.paused")).not.toBeNull();
    const popover = await openPopover();
    expect(within(popover).getByText("Paused until another login signs in to GotPhoto again.")).toBeTruthy();
    const item = popover.querySelector('[data-key="elsewhere-9"]')!;
    expect(item.textContent).toContain("Paused · 0 of 10 photos");
    expect(within(item as HTMLElement).queryByRole("button")).toBeNull();
  });

  it("orders active rows, the other login's rows, then the rest; a stopped queue shows its strip and dot", async () => {
    commands.retryUploads.mockResolvedValue(null);
    render(<Harness />);
    await answer(
      reading(
        [
          boardRow(1, "Done", endedStanding()),
          boardRow(2, "Next", waitingStanding({ uploaded: 4 })),
          boardRow(3, "Bad", { standing: "unreadable" }, { press: 0 }),
        ],
        { elsewhere: { login: "other@x", jobs: 1, rows: [boardRow(9, "Theirs", waitingStanding())] } },
        { state: "stopped", stop: { stop: "unreachable" } },
      ),
    );
    expect(control().querySelector(".uploads-dot")).not.toBeNull();
    const popover = await openPopover();
    const keys = [...popover.querySelectorAll('[role="treeitem"][aria-level="1"]')].map((e) => e.getAttribute("data-key"));
    expect(keys).toEqual(["row-2", "elsewhere-9", "row-1", "row-3"]);
    expect(popover.querySelector('[data-key="row-2"]')!.textContent).toContain("Stopped · 4 of 10 photos");
    expect(within(popover).getByRole("alert").textContent).toContain("Pexa could not reach GotPhoto, so uploading stopped. Try again later.");
    fireEvent.click(within(popover).getByRole("button", { name: "Try Again" }));
    expect(commands.retryUploads).toHaveBeenCalled();
    const bad = popover.querySelector('[data-key="row-3"]') as HTMLElement;
    expect(bad.hasAttribute("aria-expanded")).toBe(false);
    expect(within(bad).queryByRole("button")).toBeNull();
    expect(document.activeElement).toBe(popover.querySelector('[data-key="row-2"]'));
  });

  it("a stopping row shows Stopping…, an inert stop button and a disabled Stop in its menu", async () => {
    commands.stopUpload.mockResolvedValue({ outcome: "stopping" });
    render(<Harness />);
    await answer(reading([boardRow(4, "Lincoln", uploadingStanding(), { stopping: true })]));
    const popover = await openPopover();
    expect(popover.textContent).toContain("Stopping…");
    const stop = within(popover).getByRole("button", { name: "Stop uploading \u2068Lincoln\u2069" });
    expect(stop.getAttribute("aria-disabled")).toBe("true");
    fireEvent.click(stop);
    expect(commands.stopUpload).not.toHaveBeenCalled();
    fireEvent.contextMenu(popover.querySelector('[data-key="row-4"]')!, { clientX: 40, clientY: 50 });
    await waitFor(() => expect(commands.popupMenu).toHaveBeenCalled());
    const [entries, x, y] = commands.popupMenu.mock.calls[0]!;
    expect([x, y]).toEqual([40, 50]);
    expect(entries.map((e: { title?: string; enabled?: boolean }) => [e.title ?? "-", e.enabled ?? null])).toEqual([
      ["Open Job", true],
      ["Show in GotPhoto", true],
      ["-", null],
      ["Stop", false],
    ]);
  });

  it("labels a row's buttons with its job's name isolated, and says its end with the name isolated", async () => {
    render(<Harness />);
    await answer(reading([boardRow(4, "Elm School & \u202eevil", uploadingStanding())]));
    const popover = await openPopover();
    expect(within(popover).getByRole("button", { name: "Stop uploading \u2068Elm School & evil\u2069" })).toBeTruthy();
    expect(popover.querySelector(".upload-name bdi")?.textContent).toBe("Elm School & evil");
    await changed(reading([boardRow(4, "Elm School & \u202eevil", endedStanding())]));
    expect(say).toHaveBeenCalledWith("\u2068Elm School & evil\u2069. Uploaded and filed in GotPhoto.", false);
  });

  it("stops with the row's job and press and says a reply that was not kept as a fault, never pressing again", async () => {
    commands.stopUpload.mockResolvedValue({ outcome: "not-kept" });
    render(<Harness />);
    await answer(reading([boardRow(4, "Lincoln", waitingStanding(), { press: 3 })]));
    const popover = await openPopover();
    fireEvent.click(within(popover).getByRole("button", { name: "Stop uploading \u2068Lincoln\u2069" }));
    await waitFor(() =>
      expect(say).toHaveBeenCalledWith("Pexa could not save that, so nothing changed. Diagnostics has the info to send to the support team.", true),
    );
    expect(commands.stopUpload).toHaveBeenCalledTimes(1);
    expect(commands.stopUpload).toHaveBeenCalledWith(4, 3);
  });

  it("moves through the tree from the keyboard, opens a row's menu at its left edge + 24, and Escape gives focus back", async () => {
    render(<Harness />);
    await answer(
      reading([
        boardRow(1, "First", waitingStanding()),
        boardRow(2, "Ended", endedStanding({ toFix: [fix("a", 0)], notUploaded: [{ frame: "x/b.jpg", why: null, people: ["Ann", "Ben"], group: false }] })),
      ]),
    );
    // The tooltip is the page's own; the window's would stand over the open board.
    expect(control().hasAttribute("title")).toBe(false);
    expect(document.querySelector(".uploads-tip")!.textContent).toBe("Uploads");
    const popover = await openPopover();
    const focused = () => document.activeElement?.getAttribute("data-key");
    expect(focused()).toBe("row-1");
    const key = (k: string) => fireEvent.keyDown(document.activeElement!, { key: k });
    await act(async () => key("ArrowDown"));
    await waitFor(() => expect(focused()).toBe("row-2"));
    expect(popover.querySelector('[data-key="row-2"]')!.getAttribute("aria-expanded")).toBe("false");
    await act(async () => key("ArrowRight"));
    expect(popover.querySelector('[data-key="row-2"]')!.getAttribute("aria-expanded")).toBe("true");
    expect(popover.textContent).toContain("b.jpg");
    expect(popover.textContent).toContain("\u2068Ann\u2069 and \u2068Ben\u2069");
    await act(async () => key("ArrowRight"));
    await waitFor(() => expect(focused()).toBe("row-2:left:x/b.jpg"));
    await act(async () => key("End"));
    await waitFor(() => expect(focused()).toBe("row-2:again"));
    await act(async () => key("ArrowLeft"));
    await waitFor(() => expect(focused()).toBe("row-2"));
    await act(async () => key("Home"));
    await waitFor(() => expect(focused()).toBe("row-1"));
    const line = popover.querySelector('[data-key="row-1"] > .upload-row-line')!;
    line.getBoundingClientRect = () => ({ left: 100, bottom: 60, top: 40, right: 300, width: 200, height: 20, x: 100, y: 40, toJSON: () => ({}) });
    await act(async () => key("ContextMenu"));
    await waitFor(() => expect(commands.popupMenu).toHaveBeenCalled());
    expect(commands.popupMenu.mock.calls[0]!.slice(1)).toEqual([124, 60]);
    await act(async () => key("Enter"));
    expect(callbacks.onOpenJob).toHaveBeenCalledWith(1, "First");
  });

  it("the upload button of a queued job opens the popover with that job's row focused", async () => {
    render(<Harness button={2} />);
    await answer(reading([boardRow(1, "First", uploadingStanding()), boardRow(2, "Second", waitingStanding())]));
    fireEvent.click(screen.getByRole("button", { name: "Queued" }));
    const popover = await screen.findByRole("dialog", { name: "Uploads" });
    await waitFor(() => expect(document.activeElement).toBe(popover.querySelector('[data-key="row-2"]')));
  });

  it("closes on Escape with the focus back on the control", async () => {
    render(<Harness />);
    await answer(reading([boardRow(1, "First", waitingStanding())]));
    const popover = await openPopover();
    await waitFor(() => expect(popover.contains(document.activeElement)).toBe(true));
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(control());
  });

  it.each<[string, () => void, string | null]>([
    ["kept awake, no lid", () => commands.hasLid.mockResolvedValue(false), "Uploads continue even if the screen turns off."],
    ["kept awake, a lid", () => {}, "Uploads continue even if the screen turns off. Closing the lid stops it."],
    ["not kept awake", () => commands.keepAwake.mockResolvedValue(false), "Uploads stop if the computer goes to sleep."],
    // Without both answers there is no line at all, rather than one worded for a guess.
    ["the lid unanswered", () => commands.hasLid.mockRejectedValue(new Error("no answer")), null],
  ])("footer: the storage meter and the awake line while uploading, %s", async (_name, arrange, line) => {
    arrange();
    render(<Harness />);
    const storage = { used: 1_250_000_000, allowed: 3_000_000_000, unlimited: false };
    await answer(reading([boardRow(1, "A", uploadingStanding({ storage, filled: 250_000 }))]));
    const popover = await openPopover();
    expect(popover.textContent).toContain("1.3\u00a0GB of 3\u00a0GB used on GotPhoto");
    expect((popover.querySelector(".upload-storage .upload-meter i") as HTMLElement).style.width).toBe("41.7%");
    await waitFor(() => expect(commands.hasLid).toHaveBeenCalled());
    await act(async () => {});
    if (line === null) expect(popover.querySelector("p.lid")).toBeNull();
    else await waitFor(() => expect(popover.querySelector("p.lid")?.textContent).toBe(line));
  });
});

describe("fix marking", () => {
  const ended = (toFix: ReturnType<typeof fix>[], fixed: ReturnType<typeof fix>[] = []) =>
    reading([boardRow(5, "Lincoln", endedStanding({ toFix, fixed }))]);

  it("ticks at once, shows Fixed after the next reading, and Mark All says how many were marked", async () => {
    commands.markFixDone.mockResolvedValue({ outcome: "marked" });
    commands.markFixesDone.mockResolvedValue({ outcome: "marked" });
    render(<Harness />);
    await answer(ended([fix("a", 0), fix("b", 1)]));
    const popover = await openPopover();
    fireEvent.keyDown(document.activeElement!, { key: "ArrowRight" });
    const box = await within(popover).findByRole("checkbox", { name: "\u2068a.jpg\u2069 fixed" });
    fireEvent.click(box);
    expect((box as HTMLInputElement).checked).toBe(true);
    expect(commands.markFixDone).toHaveBeenCalledWith(5, "a", "p-a");
    await changed(ended([fix("b", 1)], [fix("a", 0)]));
    expect(within(popover).getByText("Fixed")).toBeTruthy();
    fireEvent.click(within(popover).getByRole("button", { name: "Mark All as Fixed" }));
    expect(commands.markFixesDone).toHaveBeenCalledWith(5, [{ frame: "b", photo: "p-b" }]);
    await waitFor(() => expect(say).toHaveBeenCalledWith("1 photo marked fixed", false));
  });

  it.each([
    [{ outcome: "not-kept" }, "Pexa could not save that, so nothing changed. Diagnostics has the info to send to the support team."],
    [{ outcome: "no-login" }, "Uploads are paused until you sign in."],
    [{ outcome: "not-a-photo" }, "Pexa could not mark that photo fixed. Diagnostics has the info to send to the support team."],
  ])("a mark answered %j is unticked and said as a fault", async (reply, text) => {
    commands.markFixDone.mockResolvedValue(reply);
    render(<Harness />);
    await answer(ended([fix("a", 0)]));
    const popover = await openPopover();
    fireEvent.keyDown(document.activeElement!, { key: "ArrowRight" });
    const box = await within(popover).findByRole("checkbox", { name: "\u2068a.jpg\u2069 fixed" });
    fireEvent.click(box);
    await waitFor(() => expect(say).toHaveBeenCalledWith(text, true));
    expect((box as HTMLInputElement).checked).toBe(false);
    expect(commands.markFixDone).toHaveBeenCalledTimes(1);
  });

  it("a failed Mark All unticks and says so; ticking the last open fix while Mark All is pending leaves the button inert", async () => {
    let finish: (v: unknown) => void = () => {};
    commands.markFixesDone.mockReturnValueOnce(new Promise((r) => (finish = r))).mockRejectedValueOnce(new Error("gone"));
    commands.markFixDone.mockReturnValue(new Promise(() => {}));
    render(<Harness />);
    await answer(ended([fix("a", 0), fix("b", 1)]));
    const popover = await openPopover();
    fireEvent.keyDown(document.activeElement!, { key: "ArrowRight" });
    const button = await within(popover).findByRole("button", { name: "Mark All as Fixed" });
    fireEvent.click(button);
    expect(button.getAttribute("aria-disabled")).toBe("true");
    await act(async () => finish({ outcome: "marked" }));
    await changed(ended([fix("a", 0), fix("b", 1), fix("c", 2)]));
    fireEvent.click(within(popover).getByRole("checkbox", { name: "\u2068c.jpg\u2069 fixed" }));
    expect(button.getAttribute("aria-disabled")).toBe("true");
    fireEvent.click(button);
    expect(commands.markFixesDone).toHaveBeenCalledTimes(1);
  });

  it("a failed Mark All call unticks its fixes and says it as a fault", async () => {
    commands.markFixesDone.mockRejectedValue(new Error("gone"));
    render(<Harness />);
    await answer(ended([fix("a", 0)]));
    const popover = await openPopover();
    fireEvent.keyDown(document.activeElement!, { key: "ArrowRight" });
    fireEvent.click(await within(popover).findByRole("button", { name: "Mark All as Fixed" }));
    await waitFor(() =>
      expect(say).toHaveBeenCalledWith("Pexa could not mark those photos fixed. Diagnostics has the info to send to the support team.", true),
    );
    expect((within(popover).getByRole("checkbox", { name: "\u2068a.jpg\u2069 fixed" }) as HTMLInputElement).checked).toBe(false);
  });
});

describe("the fix band", () => {
  it("tallies, announces a ticked fix once it reads done, and stays with All fixed after the last mark", async () => {
    commands.markFixDone.mockResolvedValue({ outcome: "marked" });
    render(<Harness band />);
    const ended = (toFix: ReturnType<typeof fix>[], fixed: ReturnType<typeof fix>[] = []) =>
      reading([boardRow(5, "Lincoln", endedStanding({ toFix, fixed }))]);
    await answer(ended([fix("a", 0), fix("b", 1), fix("c", 2)]));
    const band = document.querySelector(".fix-band") as HTMLElement;
    expect(band.querySelector("summary")!.textContent).toBe("To fix in GotPhoto 3 photos");
    await changed(ended([fix("c", 2)], [fix("a", 0), fix("b", 1)]));
    expect(band.querySelector("summary")!.textContent).toBe("To fix in GotPhoto 1 of 3 left");
    fireEvent.click(within(band).getByRole("checkbox", { name: "\u2068c.jpg\u2069 fixed" }));
    await changed(ended([], [fix("a", 0), fix("b", 1), fix("c", 2)]));
    expect(say).toHaveBeenCalledWith("\u2068c.jpg\u2069 fixed", false);
    expect(document.querySelector(".fix-band summary")!.textContent).toBe("To fix in GotPhoto All fixed");
  });

  it.each<[string, NamesRead, boolean]>([
    ["before the names reading is in", null, false],
    ["while the names reading is refused", { refusal: { refusal: "not-downloaded" } }, false],
    ["once the names reading is in", { refusal: null }, true],
  ])("%s: drawn %s", async (_, names, drawn) => {
    render(<Harness band names={names} />);
    await answer(reading([boardRow(5, "Lincoln", endedStanding({ toFix: [fix("a", 0)] }))]));
    expect(document.querySelector(".fix-band") !== null).toBe(drawn);
  });

  it("waits for the names reading, then follows the row; a later refusal takes it away", async () => {
    const { rerender } = render(<Harness band names={null} />);
    await answer(reading([boardRow(5, "Lincoln", endedStanding({ toFix: [fix("a", 0)] }))]));
    expect(document.querySelector(".fix-band")).toBeNull();
    rerender(<Harness band names={{ refusal: null }} />);
    expect(document.querySelector(".fix-band summary")!.textContent).toBe("To fix in GotPhoto 1 photo");
    rerender(<Harness band names={{ refusal: { refusal: "not-downloaded" } }} />);
    expect(document.querySelector(".fix-band")).toBeNull();
  });

  // Ticked from the keyboard and read done with nothing focused: the next fix still to do after
  // it (wrapping round) takes the focus, or the band's title once none is left.
  it.each<[string, string[], string[], string, string | null]>([
    ["the next one", ["a", "b", "c"], [], "b", "c"],
    ["round to the first", ["a", "b", "c"], [], "c", "a"],
    ["the title", ["a"], ["b"], "a", null],
  ])("a fix ticked from the keyboard hands the focus to %s", async (_, toDo, done, ticked, next) => {
    commands.markFixDone.mockResolvedValue({ outcome: "marked" });
    render(<Harness band />);
    const fixes = (frames: string[]) => frames.map((f) => fix(f, f.charCodeAt(0)));
    const ended = (toFix: string[], fixed: string[]) => reading([boardRow(5, "Lincoln", endedStanding({ toFix: fixes(toFix), fixed: fixes(fixed) }))]);
    await answer(ended(toDo, done));
    const band = document.querySelector(".fix-band") as HTMLElement;
    const box = (frame: string) => within(band).getByRole("checkbox", { name: `\u2068${frame}.jpg\u2069 fixed` });
    box(ticked).focus();
    fireEvent.keyDown(box(ticked), { key: " " });
    fireEvent.keyUp(box(ticked), { key: " " });
    fireEvent.click(box(ticked), { detail: 0 });
    await waitFor(() => expect(commands.markFixDone).toHaveBeenCalled());
    (document.activeElement as HTMLElement).blur();
    await changed(ended(toDo.filter((f) => f !== ticked), [...done, ticked].sort()));
    await waitFor(() => expect(document.activeElement).toBe(next === null ? band.querySelector("summary") : box(next)));
  });

  it("is not drawn for a row that never had fixes to do on this screen", async () => {
    render(<Harness band />);
    await answer(reading([boardRow(5, "Lincoln", endedStanding({ fixed: [fix("a", 0)] }))]));
    expect(document.querySelector(".fix-band")).toBeNull();
  });
});
