import { act, cleanup, fireEvent, render, renderHook, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

const commands = vi.hoisted(() => ({
  jobs: vi.fn(),
  restoreJobs: vi.fn(),
  refreshJobs: vi.fn(),
  holdings: vi.fn(),
  selectJob: vi.fn(),
  reopenJob: vi.fn(),
  finishJob: vi.fn(),
  downloadRoster: vi.fn(),
  offerSearch: vi.fn(async () => null),
  popupJobMenu: vi.fn(async () => null),
  popupMenu: vi.fn(async () => null),
  guide: vi.fn(async () => ({ opened: true, finished: false, declined: false })),
}));
const events = vi.hoisted(() => ({
  actOnTheSelectedJob: { listen: vi.fn(async () => () => {}) },
  search: { listen: vi.fn(async () => () => {}) },
  guideChanged: { listen: vi.fn(async () => () => {}) },
}));
vi.mock("../../src/bindings", () => ({ commands, events, Channel: class {} }));

import type { Downloaded, JobHolding, JobRow, JobsView, RowOffer } from "../../src/bindings";
import { JobList } from "../../src/jobs/JobList";
import { drawsReading, useHoldings, type DownloadRunner } from "../../src/jobs/runner";
import { BoardProvider, type Board } from "../../src/upload/holder";
import { boardRow, endedStanding, reading, waitingStanding } from "./boardFixture";
import {
  downloadIsClean,
  downloadWords,
  namedDownloadWords,
  sectionsOf,
  standingLine,
  whenWords,
  type JobWords,
} from "../../src/jobs/words";

const W: JobWords = { device: "computer", provider: "GotPhoto" };

afterEach(() => vi.clearAllMocks());

const row = (id: number, daysAgo: number | null, band: "active" | "past" = "active", dated = true): JobRow => ({
  id,
  lead: `Job ${id}`,
  detail: "",
  band,
  day: dated ? { year: 2024, month: 3, day: 10, daysAgo } : null,
  expected: null,
});

const view = (rows: JobRow[], query = "", extra: Partial<JobsView> = {}): JobsView => ({
  rows,
  held: rows.length,
  pulledAtMs: 1,
  refusal: null,
  query,
  ...extra,
});

const holding = (h: Partial<JobHolding>): JobHolding => ({
  job: 1,
  state: "absent",
  subjects: null,
  pulledAtMs: null,
  closedAtMs: null,
  closedBy: null,
  offer: null,
  openable: false,
  colleaguesTaps: false,
  ...h,
});

describe("sections", () => {
  it("files rows by day, the past by band", () => {
    const rows = [row(1, 0), row(2, -7), row(3, 5), row(4, -8), row(5, null, "active", false), row(6, 9, "past"), row(7, -1, "past")];
    expect(sectionsOf(rows).map((s) => [s.heading, s.rows.map((r) => r.id)])).toEqual([
      ["Today", [1]],
      ["This week", [2, 3]],
      ["Later", [4]],
      ["No date yet", [5]],
      ["Past", [6, 7]],
    ]);
  });
  it("draws one section without a heading when today could not be read", () => {
    const rows = [row(1, null), row(2, null, "active", false)];
    expect(sectionsOf(rows)).toEqual([{ heading: null, rows }]);
  });
});

describe("standing lines", () => {
  const now = 10 * 86_400_000;
  it.each<[string, Partial<JobHolding> | undefined, boolean, string | null]>([
    ["absent", { state: "absent" }, false, null],
    ["closed and empty", { state: "closed-and-empty" }, false, null],
    ["held, never pulled", { state: "held" }, false, "On this computer"],
    ["held, pulled now", { state: "held", pulledAtMs: now - 5_000 }, false, "On this computer · pulled just now"],
    ["held, pulled 3 minutes back", { state: "held", pulledAtMs: now - 200_000 }, false, "On this computer · pulled 3 minutes ago"],
    ["ended, unread marker", { state: "held-and-closed" }, false, "Names still on this computer"],
    ["ended, done", { state: "held-and-closed", closedBy: "done", closedAtMs: now - 2 * 86_400_000 }, false,
      "Finished 2 days ago · names still on this computer"],
    ["ended, discard", { state: "held-and-closed", closedBy: "remove-from-device", closedAtMs: now }, false,
      "Waiting to be discarded · names still on this computer"],
    ["unknown", { state: "unknown" }, false, "This computer could not read its names just now"],
    ["no holding", undefined, false, "This computer could not read its names just now"],
    ["unknown in an unreadable store", { state: "unknown" }, true, null],
  ])("%s", (_, h, unreadable, text) => {
    expect(standingLine(h ? holding(h) : undefined, unreadable, W, now)?.text ?? null).toBe(text);
  });
  it("says hours below a day", () => expect(whenWords(0, 7_300_000, "en")).toBe("2 hours ago"));
  it("tells an age in whole units", () => {
    const cases: [number, string][] = [
      [59_999, "just now"],
      [60_000, "1 minute ago"],
      [59 * 60_000, "59 minutes ago"],
      [2 * 3_600_000 + 59 * 60_000, "2 hours ago"],
      [3 * 86_400_000 + 5, "3 days ago"],
      [-5_000, "just now"],
    ];
    for (const [ago, words] of cases) expect(whenWords(now - ago, now, "en")).toBe(words);
  });
});

describe("download sentences", () => {
  const kept = (detail: Partial<Extract<Downloaded, { outcome: "kept" }>["detail"]>): Downloaded => ({
    outcome: "kept",
    detail: {
      subjects: 3,
      journals: { outcome: "read", detail: { peers: 0, appended: 0, frozen: 0, rows: 0, resumeWasWhole: true, endedAtThePageCeiling: false, stranded: [], refusal: null } },
      codes: true,
      noLongerMatching: 0,
      ...detail,
    },
  });
  it("a clean download names the job and says nothing else", () => {
    const d = kept({});
    expect(namedDownloadWords("Oak", downloadWords(d, W)!)).toEqual({ text: "Oak. This job's names are on this computer.", fault: false });
    expect(downloadIsClean(d, W)).toBe(true);
  });
  it("joins the journal, codes and no-longer-matching sentences", () => {
    const d = kept({ codes: false, noLongerMatching: 2, journals: { outcome: "not-asked", detail: "this-machine-has-no-key" } });
    expect(downloadWords(d, W)).toEqual({
      text:
        "This job's names are on this computer. This computer is not set up, so the camera logs were not fetched. Quit Pexa and open it again to set it up. " +
        "Its access codes could not be fetched; they will be asked for again when its photos are written. 2 photos' access codes no longer match a name on this job.",
      fault: true,
    });
    expect(downloadIsClean(d, W)).toBe(false);
    expect(downloadWords(kept({ noLongerMatching: 1 }), W)?.text).toContain("1 photo's access code no longer matches a name on this job.");
  });
  it("words the pass's refusal with its own fault", () => {
    const report = (refusal: "worth-asking-again" | "refused-outright") =>
      kept({ journals: { outcome: "read", detail: { peers: 0, appended: 0, frozen: 0, rows: 0, resumeWasWhole: true, endedAtThePageCeiling: false, stranded: [], refusal } } });
    expect(downloadWords(report("worth-asking-again"), W)?.fault).toBe(false);
    expect(downloadWords(report("refused-outright"), W)?.fault).toBe(true);
  });
  it("says nothing for a login that changed, and words refusals", () => {
    expect(downloadWords({ outcome: "somebody-elses-now" }, W)).toBeNull();
    expect(downloadWords({ outcome: "refused", detail: "already-downloading" }, W)).toEqual({
      text: "This computer is already downloading another job's names. Try again.",
      fault: false,
    });
    expect(namedDownloadWords("", { text: "x", fault: true })).toEqual({ text: "x", fault: true });
  });
});

describe("stale replies", () => {
  it("draws a holdings reading only when it is not older", () => {
    expect(drawsReading(2, 1)).toBe(false);
    expect(drawsReading(2, 2)).toBe(true);
    expect(drawsReading(0, 1)).toBe(true);
  });

  it("forgets the holdings when cleared, and still draws no reading below the highest drawn", async () => {
    const reading = (n: number) => ({ reading: n, jobs: [holding({ job: n })], couldNotBeRead: false });
    let late!: (v: ReturnType<typeof reading>) => void;
    commands.holdings
      .mockResolvedValueOnce(reading(5))
      .mockReturnValueOnce(new Promise((resolve) => (late = resolve)))
      .mockResolvedValueOnce(reading(4))
      .mockResolvedValueOnce(reading(7));
    const { result } = renderHook(() => useHoldings());
    await act(() => result.current.read());
    expect(result.current.holdings?.reading).toBe(5);

    // A reading asked before the clear is of what was cleared, whenever it answers.
    let asked!: Promise<void>;
    act(() => void (asked = result.current.read()));
    act(() => result.current.clear());
    expect(result.current.holdings).toBeNull();
    await act(async () => {
      late(reading(6));
      await asked;
    });
    expect(result.current.holdings).toBeNull();

    await act(() => result.current.read());
    expect(result.current.holdings).toBeNull();
    await act(() => result.current.read());
    expect(result.current.holdings?.reading).toBe(7);
  });

  it("drops a jobs reply to an older keystroke and a restore reply after a refresh", async () => {
    const answers: Array<(v: JobsView) => void> = [];
    commands.jobs.mockImplementation(() => new Promise<JobsView>((resolve) => answers.push(resolve)));
    let restore!: (v: JobsView) => void;
    commands.restoreJobs.mockImplementation(() => new Promise<JobsView>((resolve) => (restore = resolve)));
    commands.refreshJobs.mockResolvedValue(view([row(3, 0)]));
    commands.holdings.mockResolvedValue({ reading: 1, jobs: [], couldNotBeRead: false });
    commands.selectJob.mockResolvedValue(null);
    const runner = { start: vi.fn(), running: null, said: null, dismiss: vi.fn() };
    render(<JobList words={W} say={vi.fn()} runner={runner} holdings={{ holdings: null, read: vi.fn(async () => {}), clear: vi.fn() }} />);
    await screen.findByText("Job 3");
    // The restore reply lands after the refresh: not drawn.
    act(() => restore(view([row(9, 0)])));
    await waitFor(() => expect(answers.length).toBeGreaterThanOrEqual(2));
    fireEvent.change(screen.getByLabelText("Find a job"), { target: { value: "j" } });
    await waitFor(() => expect(answers.length).toBeGreaterThanOrEqual(3));
    // The newest answer lands first, then the older one: the older is dropped.
    act(() => answers[answers.length - 1]!(view([row(4, 0)], "j")));
    act(() => answers[0]!(view([row(5, 0)])));
    await screen.findByText("Job 4");
    expect(screen.queryByText("Job 5")).toBeNull();
    expect(screen.queryByText("Job 9")).toBeNull();
  });
});

describe("the list's acts", () => {
  const runner = (running: number | null): DownloadRunner => ({
    start: vi.fn(),
    running: running === null ? null : { job: running, step: { step: "subjects" } },
    said: null,
    dismiss: vi.fn(),
  });
  const drawList = async (h: Partial<JobHolding>, running: number | null = null) => {
    commands.jobs.mockResolvedValue(view([row(1, 0)]));
    commands.restoreJobs.mockResolvedValue(view([row(1, 0)]));
    commands.refreshJobs.mockResolvedValue(view([row(1, 0)]));
    commands.selectJob.mockResolvedValue(null);
    const onOpen = vi.fn();
    const holdings = { holdings: { reading: 1, jobs: [holding(h)], couldNotBeRead: false }, read: vi.fn(async () => {}), clear: vi.fn() };
    render(<JobList words={W} say={vi.fn()} runner={runner(running)} holdings={holdings} onOpen={onOpen} />);
    await screen.findByText("Job 1");
    return onOpen;
  };

  it.each<[string, Partial<JobHolding>, number | null, boolean]>([
    ["a held job offering finish", { state: "held", openable: true, offer: { act: "finish", control: "done" } }, null, true],
    ["a held job offering nothing", { state: "held", openable: true }, null, true],
    ["a job whose names are not here", { state: "absent", offer: { act: "download" } }, null, false],
    ["a held job whose download runs", { state: "held", openable: true, offer: { act: "finish", control: "done" } }, 1, false],
  ])("%s: the Open button, Return and a double click on the row", async (_, h, running, opens) => {
    const onOpen = await drawList(h, running);
    const button = screen.queryByRole("button", { name: "Open \u2068Job 1\u2069" });
    expect(button !== null).toBe(opens);
    if (button) {
      expect(button.textContent).toBe("Open");
      fireEvent.click(button);
      expect(onOpen).toHaveBeenLastCalledWith(1, "Job 1", expect.objectContaining({ id: 1 }));
    }
    onOpen.mockClear();
    const grid = screen.getByRole("grid", { name: "Jobs" });
    fireEvent.keyDown(grid, { key: "Enter" });
    expect(onOpen).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText("Job 1"));
    fireEvent.keyDown(grid, { key: "Enter" });
    expect(onOpen).toHaveBeenCalledTimes(opens ? 1 : 0);
    // Return on a button of the row is the button's, not the row's.
    fireEvent.keyDown(screen.getAllByRole("button").find((b) => b.closest(".job-act"))!, { key: "Enter" });
    expect(onOpen).toHaveBeenCalledTimes(opens ? 1 : 0);
    fireEvent.doubleClick(screen.getByText("Job 1"));
    expect(onOpen).toHaveBeenCalledTimes(opens ? 2 : 0);
  });

  it.each<[string, RowOffer, () => void, string, boolean]>([
    ["a job put back", { act: "reopen" }, () => commands.reopenJob.mockResolvedValue("put-back"),
      "The job is back on the list as one you can shoot again.", false],
    ["a job not put back", { act: "reopen" }, () => commands.reopenJob.mockResolvedValue("could-not"),
      "This computer could not put that job back.", true],
    ["a job finished", { act: "finish", control: "done" }, () => commands.finishJob.mockResolvedValue({ outcome: "removed" }),
      "Finished. Its names are off this computer.", false],
    ["a finish that could not end it", { act: "finish", control: "done" }, () => commands.finishJob.mockResolvedValue({ outcome: "could-not-end-it" }),
      "That job is unchanged. Try again.", true],
  ])("shows what %s came to as a notice until dismissed, and says it", async (_, offer, answer, text, fault) => {
    let press!: (e: { payload: { act: RowOffer } }) => void;
    events.actOnTheSelectedJob.listen.mockImplementationOnce((async (h: typeof press) => {
      press = h;
      return () => {};
    }) as never);
    answer();
    const say = vi.fn();
    commands.jobs.mockResolvedValue(view([row(1, 0)]));
    commands.restoreJobs.mockResolvedValue(view([row(1, 0)]));
    commands.refreshJobs.mockResolvedValue(view([row(1, 0)]));
    commands.selectJob.mockResolvedValue(null);
    const holdings = { holdings: { reading: 1, jobs: [holding({ state: "held", openable: true, offer })], couldNotBeRead: false }, read: vi.fn(async () => {}), clear: vi.fn() };
    render(<JobList words={W} say={say} runner={runner(null)} holdings={holdings} />);
    fireEvent.click(await screen.findByText("Job 1"));
    await waitFor(() => expect(press).toBeDefined());
    act(() => press({ payload: { act: offer } }));
    if (offer.act === "finish") fireEvent.click(await screen.findByRole("button", { name: "Done" }));

    const notice = (await screen.findByText(text)).closest(".message")!;
    expect(notice.classList.contains("notice")).toBe(true);
    expect(notice.classList.contains("refused")).toBe(fault);
    expect(say).toHaveBeenCalledWith(text, fault);
    fireEvent.click(within(notice as HTMLElement).getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByText(text)).toBeNull();
  });

  // Both menu listeners are let go when the list leaves, whichever listen answers first, and one
  // that answers only after the list has left is let go at once.
  it.each<[string, boolean, ("act" | "search")[]]>([
    ["the search first, before the list leaves", false, ["search", "act"]],
    ["the act first, before the list leaves", false, ["act", "search"]],
    ["after the list has left", true, ["search", "act"]],
  ])("lets go of its menu listeners answered %s", async (_, late, order) => {
    const answers: Record<string, (unlisten: () => void) => void> = {};
    const listening = (name: "act" | "search") => (async () => new Promise<() => void>((r) => (answers[name] = r))) as never;
    events.actOnTheSelectedJob.listen.mockImplementationOnce(listening("act"));
    events.search.listen.mockImplementationOnce(listening("search"));
    await drawList({ state: "held", openable: true });
    const unlisten = { act: vi.fn(), search: vi.fn() };
    const answer = async () => {
      for (const name of order) await act(async () => answers[name](unlisten[name]));
    };
    if (!late) await answer();
    cleanup();
    if (late) await answer();
    expect([unlisten.act.mock.calls.length, unlisten.search.mock.calls.length]).toEqual([1, 1]);
  });

  it("titles the filter button by the kind shown and the overflow button Syncing… while syncing", async () => {
    await drawList({ state: "held-and-closed", openable: true });
    const filter = screen.getByRole("button", { name: "Filter jobs" });
    expect(filter.title).toBe("Filter jobs");
    expect(filter.classList.contains("filtering")).toBe(false);
    // The button draws its symbol, filled while a kind is chosen.
    const drawn = () => screen.getByRole("button", { name: /^Filter jobs/ }).querySelector(".system-symbol")?.getAttribute("data-symbol");
    expect(drawn()).toBe("line.3.horizontal.decrease.circle");
    // The fourth kind is "Finished".
    commands.popupMenu.mockResolvedValueOnce("3" as never);
    fireEvent.click(filter);
    const narrowed = await screen.findByRole("button", { name: "Filter jobs, showing Finished" });
    expect(narrowed.title).toBe("Filter jobs, showing Finished");
    expect(narrowed.classList.contains("filtering")).toBe(true);
    expect(drawn()).toBe("line.3.horizontal.decrease.circle.fill");

    let landed!: (v: JobsView) => void;
    commands.refreshJobs.mockReturnValueOnce(new Promise<JobsView>((resolve) => (landed = resolve)));
    fireEvent.click(screen.getByRole("button", { name: "Check for new jobs" }));
    const busy = await screen.findAllByRole("button", { name: "Syncing…" });
    expect(busy.map((b) => [b.querySelector(".spinner") !== null, b.dataset.symbol ?? null])).toEqual([
      [true, null],
      [false, "chevron.right.2"],
    ]);
    expect(screen.queryByRole("button", { name: "More controls" })).toBeNull();
    await act(async () => landed(view([row(1, 0)])));
    expect(screen.getByRole("button", { name: "Check for new jobs" }).querySelector(".spinner")).toBeNull();
    expect(screen.getByRole("button", { name: "More controls" }).dataset.symbol).toBe("chevron.right.2");
  });
});

describe("a row's lines beside its upload", () => {
  const runner: DownloadRunner = { start: vi.fn(), running: null, said: null, dismiss: vi.fn() };
  // A row held here and pulled just now, with the uploads board's row of the same job, if any.
  it.each<[string, ReturnType<typeof boardRow>[], string[]]>([
    ["no upload", [], ["On this computer · pulled just now"]],
    ["an upload paused at the head of the queue", [boardRow(1, "Job 1", waitingStanding())], ["On this computer · upload paused"]],
    ["an upload ended clean", [boardRow(1, "Job 1", endedStanding({ atMs: Date.now() }))], ["Uploaded just now"]],
  ])("%s", async (_, rows, lines) => {
    commands.jobs.mockResolvedValue(view([row(1, 0)]));
    commands.restoreJobs.mockResolvedValue(view([row(1, 0)]));
    commands.refreshJobs.mockResolvedValue(view([row(1, 0)]));
    commands.selectJob.mockResolvedValue(null);
    const h = holding({ state: "held", openable: true, pulledAtMs: Date.now() });
    const holdings = { holdings: { reading: 1, jobs: [h], couldNotBeRead: false }, read: vi.fn(async () => {}), clear: vi.fn() };
    const queue = rows.length ? ({ state: "paused", detail: { why: "signed-out" } } as never) : undefined;
    const board = { reading: rows.length ? reading(rows, {}, queue) : null } as unknown as Board;
    const { container } = render(
      <BoardProvider board={board}>
        <JobList words={W} say={vi.fn()} runner={runner} holdings={holdings} />
      </BoardProvider>,
    );
    await screen.findByText("Job 1");
    const drawn = [...container.querySelectorAll(".job-standing, .upload-cell-line, .upload-cell-meta")].map((e) => e.textContent);
    expect(drawn).toEqual(lines);
  });
});

describe("outside names on the job list", () => {
  it("draws a job's name isolated, so its bidi controls reorder nothing around it", async () => {
    const named = (lead: string, detail: string): JobRow => ({ ...row(1, 0), lead, detail });
    const rows = [named("Elm School & \u202eevil", "Oak \u2069\u202eSchool"), { ...row(2, 0), lead: "مدرسة \u2067open" }];
    commands.jobs.mockResolvedValue(view(rows));
    commands.restoreJobs.mockResolvedValue(view(rows));
    commands.refreshJobs.mockResolvedValue(view(rows));
    commands.holdings.mockResolvedValue({ reading: 1, jobs: [], couldNotBeRead: false });
    commands.selectJob.mockResolvedValue(null);
    const runner = { start: vi.fn(), running: null, said: null, dismiss: vi.fn() };
    const { container } = render(
      <JobList words={W} say={vi.fn()} runner={runner} holdings={{ holdings: null, read: vi.fn(async () => {}), clear: vi.fn() }} />,
    );
    await screen.findByText("Elm School & evil");
    const isolates = [...container.querySelectorAll(".job-lead bdi, .job-detail bdi")].map((b) => b.textContent);
    // The override stays inside the name; a closing mark the name did not open is left out, and
    // an isolate it leaves open is closed; right-to-left letters stay as they are.
    expect(isolates).toEqual(["Elm School & evil", "Oak School", "مدرسة \u2067open\u2069"]);
    for (const b of container.querySelectorAll(".job-lead bdi")) expect(b.closest(".job-lead")?.firstChild).toBe(b);
    cleanup();
  });
});
