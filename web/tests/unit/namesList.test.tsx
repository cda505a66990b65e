import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { Profiler } from "react";
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";

const commands = vi.hoisted(() => ({
  groupBy: vi.fn(),
  subjects: vi.fn(),
  rereadSubjects: vi.fn(),
  chooseGroupBy: vi.fn(async (..._args: unknown[]) => null),
  closeSubjects: vi.fn(async () => null),
  offerSearch: vi.fn(async (..._args: unknown[]) => null),
  offerGroupBy: vi.fn(async (..._args: unknown[]) => null),
  offerFlags: vi.fn(async (..._args: any[]) => null),
  showInspector: vi.fn(async (..._args: unknown[]) => null),
  popupMenu: vi.fn(),
  setFlag: vi.fn(),
  subjectTimeline: vi.fn(async (..._args: any[]): Promise<unknown[]> => []),
  hourCycle: vi.fn(async () => "twenty-four-hour"),
  photoSheet: vi.fn(() => new Promise(() => {})),
  tileSize: vi.fn(async () => 100),
  chooseTileSize: vi.fn(async (p: number) => p),
  offerTileZoom: vi.fn(async (..._args: unknown[]) => null),
  offerOpenJob: vi.fn(async (..._args: unknown[]) => null),
  jobs: vi.fn(),
  holdings: vi.fn(),
  quickLook: vi.fn(async (..._args: unknown[]) => null),
  offerQuickLook: vi.fn(async (..._args: unknown[]) => null),
}));
const handlers = vi.hoisted(() => new Map<string, (e: { payload: unknown }) => void>());
const events = vi.hoisted(() => {
  const handle = (name: string) => ({
    listen: vi.fn(async (h: (e: { payload: unknown }) => void) => {
      handlers.set(name, h);
      return () => {};
    }),
  });
  return {
    search: handle("search"),
    groupBy: handle("group-by"),
    toggleInspector: handle("toggle-inspector"),
    flagFromMenu: handle("flag-from-menu"),
    photosReread: handle("photos-reread"),
    tileZoom: handle("tile-zoom"),
    photosMenuPressed: handle("photos-menu-pressed"),
    openJob: handle("open-job"),
    quickLook: handle("quick-look"),
  };
});
vi.mock("../../src/bindings", () => ({ commands, events }));
// The grids of cards drawn, counted.
const grids = vi.hoisted(() => ({ drawn: 0 }));
vi.mock("../../src/names/CardGrid", async (original) => {
  const real = await original<typeof import("../../src/names/CardGrid")>();
  return { ...real, CardGrid: (props: Parameters<typeof real.CardGrid>[0]) => (grids.drawn++, real.CardGrid(props)) };
});

import type { Asked, JobHolding, JobRow, JobsView, MenuEntry, SubjectEntryDto, SubjectRowDto, SubjectsView } from "../../src/bindings";
import type { DownloadSaid, Running } from "../../src/jobs/runner";
import { switchableRows } from "../../src/names/JobSwitcher";
import { NamesList } from "./readingNamesList";
import { InspectorPaneHolder } from "../../src/names/inspectorPane";
import type { NamesSheet } from "../../src/names/sections";
import { view } from "./namesFixture";
import { answered, person as subject, photo, sheetOf } from "./photosFixture";

beforeEach(() => {
  handlers.clear();
  vi.stubGlobal("requestAnimationFrame", (f: () => void) => setTimeout(f, 0));
});
afterEach(() => {
  vi.clearAllMocks();
  vi.unstubAllGlobals();
});

const person = (key: string, name: string, over: Partial<SubjectRowDto> = {}): SubjectRowDto => ({
  key, name, sortKey: name, detail: "", taps: 0, latestTapAtMs: null, flags: [], rank: null, ...over,
});

const say = vi.fn();
const page = (job = 7, sheet?: NamesSheet) => render(<NamesList job={job} name="North School" device="computer" say={say} onBack={() => {}} sheet={sheet} />);

// The item of a popup's entries with this title, looked for through submenus too.
function itemId(entries: MenuEntry[], title: string): string {
  for (const e of entries) {
    if (e.kind === "item" && e.title === title) return e.id;
    if (e.kind === "submenu") {
      try {
        return itemId(e.entries, title);
      } catch {
        /* not in this one */
      }
    }
  }
  throw new Error(`no item ${title}`);
}

// The popup answers the item with this title.
function choosing(title: string) {
  commands.popupMenu.mockImplementationOnce(async (entries: MenuEntry[]) => itemId(entries, title));
}

// The page open on `n` people named "Uwe 000" on, the first answer drawn; the list's scroll offset
// is kept by the test.
async function namesOpen(n: number) {
  commands.groupBy.mockResolvedValue(null);
  const answers: ((v: SubjectsView) => void)[] = [];
  commands.subjects.mockImplementation(() => new Promise((r) => answers.push(r)));
  page();
  await waitFor(() => expect(commands.subjects).toHaveBeenCalledTimes(1));
  const everyone = Array.from({ length: n }, (_, i) => person(`subject:${i}`, `Uwe ${String(i).padStart(3, "0")}`));
  await act(async () => answers[0](view({ rows: everyone, everyone: n })));
  const list = document.querySelector<HTMLElement>(".names.jobpage-list")!;
  const scroll = { top: 0 };
  Object.defineProperty(list, "scrollTop", { configurable: true, get: () => scroll.top, set: (v: number) => void (scroll.top = v) });
  return { answers, everyone, list, scroll };
}

describe("the names list", () => {
  it("asks with the kept grouping, draws only the latest answer, and lets the names go on leaving", async () => {
    commands.groupBy.mockResolvedValue("Group");
    const answers: ((v: SubjectsView) => void)[] = [];
    commands.subjects.mockImplementation((_job: number, _asked: Asked) => new Promise((r) => answers.push(r)));
    const { unmount } = page();
    await waitFor(() => expect(commands.subjects).toHaveBeenCalledTimes(1));
    expect(commands.subjects.mock.calls[0][1]).toEqual({ query: "", within: [], order: "given-name", groupBy: "Group" });
    expect(screen.getByText("Opening this job's names…")).toBeTruthy();

    const all = [person("subject:1", "Ann Lee"), person("subject:2", "Bo Zed")];
    await act(async () => answers[0](view({ rows: all, everyone: 40, groupBy: "Group" })));
    // The field the Search item focuses is found by its id; the order and filter buttons draw
    // their symbols.
    expect(screen.getByLabelText("Find a name").id).toBe("find-a-subject");
    const symbolOf = (name: RegExp) => screen.getByRole("button", { name }).querySelector(".system-symbol")?.getAttribute("data-symbol");
    expect(symbolOf(/^Name order/)).toBe("arrow.up.arrow.down");
    expect(symbolOf(/^Filter names/)).toBe("line.3.horizontal.decrease.circle");
    // Keystrokes while a question is out are gathered: the newest text is asked once it is back.
    for (const typed of ["a", "an", "ann"]) fireEvent.change(screen.getByLabelText("Find a name"), { target: { value: typed } });
    expect((screen.getByLabelText("Find a name") as HTMLInputElement).value).toBe("ann");
    await waitFor(() => expect(commands.subjects).toHaveBeenCalledTimes(2));
    expect(commands.subjects.mock.calls[1][1]).toMatchObject({ query: "a" });
    await act(async () => answers[1](view({ query: "a", rows: all, everyone: 40, groupBy: "Group" })));
    await waitFor(() => expect(commands.subjects).toHaveBeenCalledTimes(3));
    expect(commands.subjects.mock.calls[2][1]).toMatchObject({ query: "ann" });
    await act(async () => answers[2](view({ query: "ann", rows: [person("subject:1", "Ann Lee")], everyone: 40, groupBy: "Group" })));
    expect(commands.subjects).toHaveBeenCalledTimes(3);
    expect(screen.getByText("1 of 40")).toBeTruthy();
    expect(screen.queryByText("Bo Zed")).toBeNull();
    expect(commands.offerSearch).toHaveBeenLastCalledWith(true);

    unmount();
    expect(commands.closeSubjects).toHaveBeenCalled();
    expect(commands.offerSearch).toHaveBeenLastCalledWith(false);
    expect(commands.offerFlags).toHaveBeenLastCalledWith(null);
    expect(commands.offerGroupBy).toHaveBeenLastCalledWith([], null);
  });

  it("asks a key's question as the key comes, before the page draws anything for it", async () => {
    await namesOpen(40);
    const search = screen.getByLabelText("Find a name");
    // What the page draws for the key (the field's value among it) is recorded as it is drawn.
    let changes = 0;
    const drawn = new MutationObserver((records) => void (changes += records.length));
    drawn.observe(document.body, { subtree: true, attributes: true, childList: true, characterData: true });
    const drawnBeforeAsked: number[] = [];
    commands.subjects.mockImplementation(() => {
      drawnBeforeAsked.push(changes + drawn.takeRecords().length);
      return new Promise(() => {});
    });
    fireEvent.change(search, { target: { value: "uwe" } });
    await waitFor(() => expect(commands.subjects).toHaveBeenCalledTimes(2));
    expect(commands.subjects.mock.calls[1][1]).toMatchObject({ query: "uwe" });
    expect(drawnBeforeAsked).toEqual([0]);
    // The page did draw the key.
    expect(changes + drawn.takeRecords().length).toBeGreaterThan(0);
    drawn.disconnect();
  });

  it("draws a key in the field alone and the list with the key's answer, the field set again only by the page", async () => {
    const { answers, everyone } = await namesOpen(40);
    const field = () => screen.getByLabelText("Find a name") as HTMLInputElement;
    const cards = () => [...document.querySelectorAll<HTMLElement>("li.person-card")].map((c) => c.dataset.key);
    const before = grids.drawn;
    const drawnBefore = cards();
    // The key's question goes; until its answer the list is neither drawn again nor changed.
    fireEvent.change(field(), { target: { value: "uw" } });
    await waitFor(() => expect(commands.subjects).toHaveBeenCalledTimes(2));
    expect(commands.subjects.mock.calls[1][1]).toMatchObject({ query: "uw" });
    expect(field().value).toBe("uw");
    expect(grids.drawn).toBe(before);
    expect(cards()).toEqual(drawnBefore);
    await act(async () => answers[1](view({ query: "uw", rows: everyone.slice(0, 3), everyone: 40 })));
    expect(grids.drawn).toBeGreaterThan(before);
    expect(cards()).toEqual(["subject:0", "subject:1", "subject:2"]);
    expect(screen.getByText("3 of 40")).toBeTruthy();
    // A choice made while a key's question is out goes with that key's text, not the drawn one's.
    fireEvent.change(field(), { target: { value: "uwe" } });
    await waitFor(() => expect(commands.subjects).toHaveBeenCalledTimes(3));
    choosing("Last name first");
    fireEvent.click(screen.getByRole("button", { name: "Name order" }));
    await waitFor(() => expect(commands.subjects).toHaveBeenCalledTimes(4));
    expect(commands.subjects.mock.calls[3][1]).toMatchObject({ query: "uwe", order: "family-name" });
    await act(async () => answers[2](view({ query: "uwe", rows: [], everyone: 40 })));
    await act(async () => answers[3](view({ query: "uwe", order: "family-name", rows: [], everyone: 40 })));
    expect(field().value).toBe("uwe");
    expect(commands.subjects).toHaveBeenCalledTimes(4);
    // Show everyone empties the field and asks for everyone.
    fireEvent.click(screen.getByText("Show everyone"));
    await waitFor(() => expect(commands.subjects).toHaveBeenCalledTimes(5));
    expect(commands.subjects.mock.calls[4][1]).toMatchObject({ query: "", within: [], order: "family-name" });
    expect(field().value).toBe("");
  });

  it("shows the answer to a new query from the list's top, and keeps the place while the query stands", async () => {
    const { answers, everyone, scroll } = await namesOpen(40);
    // Scrolled down the whole list, then a name typed: its answer is drawn from the top.
    scroll.top = 2400;
    fireEvent.change(screen.getByLabelText("Find a name"), { target: { value: "uwe 1" } });
    await waitFor(() => expect(commands.subjects).toHaveBeenCalledTimes(2));
    await act(async () => answers[1](view({ query: "uwe 1", rows: everyone.slice(10, 20), everyone: 40 })));
    expect(scroll.top).toBe(0);
    // Another reading of the same query (here in another order) keeps the place.
    scroll.top = 300;
    choosing("Last name first");
    fireEvent.click(screen.getByRole("button", { name: "Name order" }));
    await waitFor(() => expect(commands.subjects).toHaveBeenCalledTimes(3));
    await act(async () => answers[2](view({ query: "uwe 1", order: "family-name", rows: everyone.slice(10, 20), everyone: 40 })));
    expect(commands.subjects.mock.calls[2][1]).toMatchObject({ query: "uwe 1", order: "family-name" });
    expect(scroll.top).toBe(300);
  });

  it("draws a new query's answer in a long list scrolled down from its first rows at once, never the rows at the old place", async () => {
    // The list shows 500 px, each card 64 px high (as a card without photos is guessed), one to a row.
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.classList.contains("jobpage-list") ? 500 : 0;
    });
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.tagName === "LI" ? 64 : 0;
    });
    onTestFinished(() => void vi.restoreAllMocks());
    const { answers, everyone, list, scroll } = await namesOpen(600);
    // The grid stands 40 px down the list, under its notices, and moves up the screen as the list scrolls.
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const top = this.classList.contains("card-grid") ? 40 - scroll.top : 0;
      return { top, bottom: top + 100, left: 0, right: 100, width: 100, height: 100, x: 0, y: top, toJSON: () => ({}) };
    });
    scroll.top = 30_000;
    await act(async () => void fireEvent.scroll(list));
    const drawnKeys = () => [...document.querySelectorAll<HTMLElement>("li.person-card")].map((li) => Number(li.dataset.key!.slice("subject:".length)));
    await waitFor(() => expect(Math.max(...drawnKeys())).toBeGreaterThan(300));
    // Every card put in the page while the answer is drawn.
    const put: string[] = [];
    const watch = new MutationObserver((records) => {
      for (const r of records)
        for (const n of r.addedNodes)
          if (n instanceof HTMLElement) for (const li of [n, ...n.querySelectorAll<HTMLElement>("li")]) if (li.matches("li.person-card")) put.push(li.dataset.key!);
    });
    watch.observe(list, { childList: true, subtree: true });
    fireEvent.change(screen.getByLabelText("Find a name"), { target: { value: "uwe" } });
    await waitFor(() => expect(commands.subjects).toHaveBeenCalledTimes(2));
    const found = everyone.slice(0, 300);
    await act(async () => answers[1](view({ query: "uwe", rows: found, everyone: 600 })));
    expect(scroll.top).toBe(0);
    // Of the answer's cards (the old list may still be drawing its own), only its first are put in.
    const first = new Set(found.slice(0, 20).map((r) => r.key));
    const ofAnswer = put.filter((k) => found.some((r) => r.key === k));
    expect(ofAnswer.length).toBeGreaterThan(0);
    expect(ofAnswer.filter((k) => !first.has(k))).toEqual([]);
    expect(document.querySelector('li[data-key="subject:0"]')).not.toBeNull();
    watch.disconnect();
  });

  it("draws the job's head bands while its names open and above the names once they are in", async () => {
    commands.groupBy.mockResolvedValue(null);
    const answers: ((v: SubjectsView) => void)[] = [];
    commands.subjects.mockImplementation(() => new Promise((r) => answers.push(r)));
    render(
      <NamesList job={7} name="North School" device="computer" say={say} onBack={() => {}} heads={<section aria-label="Scan">Scanning photos…</section>} />,
    );
    await waitFor(() => expect(commands.subjects).toHaveBeenCalledTimes(1));
    expect(screen.getByRole("region", { name: "Scan" })).toBeTruthy();
    await act(async () => answers[0](view({ rows: [person("subject:1", "Ann Lee")], everyone: 1 })));
    const band = screen.getByRole("region", { name: "Scan" });
    const ann = await screen.findByText("Ann Lee");
    expect(band.compareDocumentPosition(ann) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });

  it("draws the people elsewhere on the job as cards under their own heading, after the names", async () => {
    commands.groupBy.mockResolvedValue(null);
    commands.subjects.mockResolvedValue(view({ rows: [person("subject:1", "Ann Lee")], elsewhere: [person("subject:2", "Bo Zed", { detail: "4B" })], everyone: 1 }));
    page();
    const elsewhere = await screen.findByRole("region", { name: "Elsewhere on this job" });
    expect(within(elsewhere).getByRole("heading").textContent).toBe("Elsewhere on this job 1");
    const bo = elsewhere.querySelector('li[data-key="subject:2"]');
    expect(bo?.textContent).toContain("Bo Zed");
    expect(elsewhere.textContent).not.toContain("grid(");
    const ann = screen.getByText("Ann Lee");
    expect(ann.compareDocumentPosition(elsewhere) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });

  it("draws a refusal's notice, and the empty state with its way back", async () => {
    commands.groupBy.mockRejectedValue(new Error("no"));
    commands.subjects.mockResolvedValueOnce(view({ refusal: "not-here" }));
    const { unmount } = page();
    expect(await screen.findByText("Names are not on this computer. Download this job again from the row on the jobs list.")).toBeTruthy();
    expect(screen.queryByLabelText("Find a name")).toBeNull();
    unmount();

    commands.subjects.mockResolvedValue(view({ job: 8, query: "zz", everyone: 2 }));
    page(8);
    expect(await screen.findByText("Nobody matches what you typed.")).toBeTruthy();
    fireEvent.click(screen.getByText("Show everyone"));
    await waitFor(() => expect(commands.subjects).toHaveBeenCalledTimes(3));
  });

  it("keeps none when the roster no longer offers the chosen level, and offers the view's levels", async () => {
    commands.groupBy.mockResolvedValue("House");
    commands.subjects.mockResolvedValue(view({ arrangement: ["Institution", "Group"], groupBy: null, rows: [person("subject:1", "Ann")], everyone: 1 }));
    page();
    await waitFor(() => expect(commands.chooseGroupBy).toHaveBeenCalledWith(7, null));
    await waitFor(() => expect(commands.subjects.mock.calls.at(-1)![1].groupBy).toBeNull());
    expect(commands.offerGroupBy).toHaveBeenCalledWith(["Institution", "Group"], null);
  });

  it("ticks the name order and the grouping the names are drawn with", async () => {
    commands.groupBy.mockResolvedValue("Group");
    commands.subjects.mockResolvedValue(view({ arrangement: ["Institution", "Group"], order: "family-name", groupBy: "Institution", rows: [person("subject:1", "Ann")], everyone: 1 }));
    page();
    const button = await screen.findByRole("button", { name: "Name order and grouping" });
    commands.popupMenu.mockResolvedValueOnce(null);
    fireEvent.click(button);
    await waitFor(() => expect(commands.popupMenu).toHaveBeenCalled());
    const entries = commands.popupMenu.mock.calls.at(-1)![0] as MenuEntry[];
    const ticked = entries.flatMap((e) => (e.kind === "item" && e.checked ? [e.title] : []));
    expect(ticked).toEqual(["Last name first", "Institution"]);
  });

  it("narrows and filters through its menus and says what it is showing", async () => {
    commands.groupBy.mockResolvedValue(null);
    const rows = [person("subject:1", "Ann", { taps: 2 }), person("subject:2", "Bo", { flags: ["needs-review"] })];
    commands.subjects.mockImplementation(async (_job: number, asked: Asked) =>
      view({
        rows, everyone: 2, arrangement: ["Group"], within: asked.within, withinLabel: asked.within.length ? "4A" : "",
        menu: [{ path: [{ field: "Group", value: "4A" }], deeper: [], subjects: 1 }], roots: [0],
      }),
    );
    page();
    await screen.findByText("Ann");
    choosing("Done");
    fireEvent.click(screen.getByText("Filter names"));
    await waitFor(() => expect(screen.queryByText("Bo")).toBeNull());
    expect(screen.getByText("1 of 2")).toBeTruthy();
    expect(screen.getByLabelText("Filter names, showing Done")).toBeTruthy();
    // More controls holds the filter rows under the filter button's words, ticked while filtering.
    commands.popupMenu.mockClear();
    fireEvent.click(screen.getByRole("button", { name: "More controls" }));
    await waitFor(() => expect(commands.popupMenu).toHaveBeenCalledTimes(1));
    const submenus = (commands.popupMenu.mock.calls[0][0] as MenuEntry[]).flatMap((e) => (e.kind === "submenu" ? [[e.title, e.checked]] : []));
    expect(submenus).toEqual([["Name order and grouping", null], ["Filter names, showing Done", true]]);

    choosing("\u20684A\u2069 (1)");
    fireEvent.click(screen.getByText("Filter names"));
    await waitFor(() => expect(commands.subjects.mock.calls.at(-1)![1].within).toEqual([{ field: "Group", value: "4A" }]));
    expect(await screen.findByLabelText("Filter names, showing \u20684A\u2069, Done")).toBeTruthy();

    fireEvent.change(screen.getByLabelText("Find a name"), { target: { value: "o" } });
    choosing("Reset filters");
    fireEvent.click(screen.getByText("Filter names"));
    expect(await screen.findByText("Bo")).toBeTruthy();
    await waitFor(() => expect(commands.subjects.mock.calls.at(-1)![1].within).toEqual([]));
    expect(commands.subjects.mock.calls.at(-1)![1].query).toBe("o");
    expect((screen.getByLabelText("Find a name") as HTMLInputElement).value).toBe("o");
  });

  // Ann in section "4A", drawn first, and Bo in "No Group"; sectioned when asked to group.
  const sectioned = async (_job: number, asked: Asked) =>
    view({
      query: asked.query,
      rows: [person("subject:1", "Ann"), person("subject:2", "Bo")], everyone: 2, arrangement: ["Group"], groupBy: asked.groupBy,
      sections: asked.groupBy === null ? [] : [
        { key: "b", value: null, scope: { kind: "job" }, rows: ["subject:2"], groups: [] },
        { key: "a", value: "4A", scope: { kind: "job" }, rows: ["subject:1"], groups: [] },
      ],
    });
  const card = (key: string) => document.querySelector<HTMLElement>(`li[data-key="${key}"]`)!;

  it("folds sections, letting go of the selection inside, and unfolds them for a typed query's answer", async () => {
    commands.groupBy.mockResolvedValue("Group");
    commands.subjects.mockImplementation(sectioned);
    page();
    const heads = await screen.findAllByRole("button", { expanded: true });
    expect(heads.map((h) => h.getAttribute("aria-label"))).toEqual(["\u20684A\u2069, 1 name", "No \u2068Group\u2069, 1 name"]);
    fireEvent.click(screen.getByText("Ann"));
    fireEvent.click(heads[0]);
    expect(screen.queryByText("Ann")).toBeNull();
    expect(screen.getByText("Choose a name to see their details.")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Find a name"), { target: { value: "a" } });
    expect(await screen.findByText("Ann")).toBeTruthy();
  });

  it("folds a section whose card had the focus, and keeps one drawn card reachable with Tab", async () => {
    commands.groupBy.mockResolvedValue("Group");
    commands.subjects.mockImplementation(sectioned);
    for (const focusedFirst of [false, true]) {
      const { unmount } = page();
      const heads = await screen.findAllByRole("button", { expanded: true });
      if (focusedFirst) act(() => card("subject:1").focus());
      act(() => heads[0].focus());
      fireEvent.click(heads[0]);
      await act(async () => {});
      expect(heads[0].getAttribute("aria-expanded")).toBe("false");
      const reachable = [...document.querySelectorAll<HTMLElement>("li.person-card")].filter((c) => c.tabIndex === 0);
      expect(reachable.map((c) => c.dataset.key)).toEqual(["subject:2"]);
      unmount();
    }
  });

  it("keeps the focus on the card that had it when the grouping changes", async () => {
    commands.groupBy.mockResolvedValue(null);
    commands.subjects.mockImplementation(sectioned);
    page();
    await screen.findByText("Bo");
    act(() => card("subject:2").focus());
    await act(async () => handlers.get("group-by")!({ payload: { field: "Group" } }));
    await screen.findAllByRole("button", { expanded: true });
    expect(document.activeElement).toBe(card("subject:2"));
    expect(card("subject:2").tabIndex).toBe(0);
  });

  it("asks nothing for a job opened in its place until that job's grouping is read, and then asks afresh", async () => {
    commands.groupBy.mockResolvedValueOnce(null);
    commands.subjects.mockImplementation(async (job: number, asked: Asked) => view({ job, query: asked.query, groupBy: asked.groupBy, rows: [person("subject:1", "Ann")], everyone: 1 }));
    const at = (job: number) => <NamesList job={job} name="North School" device="computer" say={say} onBack={() => {}} />;
    const { rerender } = render(at(7));
    await screen.findByText("Ann");
    fireEvent.change(screen.getByLabelText("Find a name"), { target: { value: "an" } });
    await waitFor(() => expect(commands.subjects).toHaveBeenLastCalledWith(7, expect.objectContaining({ query: "an" })));
    let grouping!: (field: string | null) => void;
    commands.groupBy.mockImplementationOnce(() => new Promise((r) => (grouping = r)));
    const before = commands.subjects.mock.calls.length;
    rerender(at(8));
    await act(async () => {});
    expect(commands.subjects.mock.calls.slice(before)).toEqual([]);
    await act(async () => grouping("House"));
    await waitFor(() => expect(commands.subjects.mock.calls.length).toBe(before + 1));
    expect(commands.subjects.mock.calls[before]).toEqual([8, { query: "", within: [], order: "given-name", groupBy: "House" }]);
  });

  it("keeps the inspector pane closed, on its last tab, from one job's screen to the next within the window's holder", async () => {
    commands.groupBy.mockResolvedValue(null);
    commands.subjects.mockResolvedValue(view({ rows: [person("subject:1", "Ann")], everyone: 40 }));
    // A screen opened afresh: the window's holder stays, the screen is made anew.
    const at = (opened: number, held: boolean) => {
      const screenOf = <NamesList key={opened} job={7} name="North School" device="computer" say={say} onBack={() => {}} />;
      return held ? <InspectorPaneHolder>{screenOf}</InspectorPaneHolder> : screenOf;
    };
    const shown = () => commands.showInspector.mock.calls.at(-1);
    const jobTab = () => screen.getByRole("tab", { name: "Job" }).getAttribute("aria-selected");
    for (const held of [true, false]) {
      const { rerender, unmount } = render(at(1, held));
      await screen.findByText("Ann");
      fireEvent.click(screen.getByRole("tab", { name: "Job" }));
      act(() => handlers.get("toggle-inspector")!({ payload: null }));
      await waitFor(() => expect(shown()).toEqual([true, false]));
      const heard = handlers.get("toggle-inspector");
      rerender(at(2, held));
      await screen.findByText("Ann");
      await waitFor(() => expect(shown()).toEqual([true, !held]));
      await waitFor(() => expect(handlers.get("toggle-inspector")).not.toBe(heard));
      act(() => handlers.get("toggle-inspector")!({ payload: null }));
      await waitFor(() => expect(shown()).toEqual([true, held]));
      if (held) expect(jobTab()).toBe("true");
      unmount();
    }
  });

  it("titles the job's name with its row detail and the count", async () => {
    commands.groupBy.mockResolvedValue(null);
    commands.subjects.mockResolvedValue(view({ rows: [person("subject:1", "Ann")], everyone: 40 }));
    const row: JobRow = { id: 7, lead: "North School", detail: "Due 4 May", band: "active", day: null, expected: null };
    render(<NamesList job={7} name="North School" device="computer" say={say} onBack={() => {}} row={row} />);
    await screen.findByText("Ann");
    expect(screen.getByRole("heading", { level: 1 }).getAttribute("title")).toBe("North School\nDue 4 May\n1 of 40");
  });

  // The head's repeated buttons leave once its title is cut beside them, and come back once the
  // head is wider. The head is measured when it or its title changes size, when the title names
  // another job, and again in the drawing that moved the buttons; a key's drawing that only says a
  // new count lays nothing out to measure it. Here the title is cut exactly while the buttons stand
  // in a head narrower than 900 px, as a layout engine would cut it.
  // Each step: the head's width, then what reports a change: the head's size, the title's size,
  // or another job's title (its box keeping its size).
  it.each<[string, [number, "head" | "title" | { name: string }][], boolean]>([
    ["the head narrowed with the window", [[800, "head"]], true],
    ["the title squeezed by an item beside it", [[800, "title"]], true],
    ["another job's title, longer, where the title's box keeps its size", [[800, { name: "North School Upper Forms" }]], true],
    ["the head widened again: the buttons come back and stay", [[800, "head"], [1000, "head"]], false],
    ["the head widened a little: the buttons come back, the title is cut beside them, they leave again in that drawing", [[800, "head"], [850, "head"]], true],
  ])("measures its head when it can change, not at a drawing that only says a new count: %s", async (_, steps, crowded) => {
    const sizeWatch = new Map<Element, () => void>();
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(private readonly call: () => void) {}
        observe(e: Element) {
          sizeWatch.set(e, this.call);
        }
        unobserve() {}
        disconnect() {}
      },
    );
    commands.groupBy.mockResolvedValue(null);
    const answers: ((v: SubjectsView) => void)[] = [];
    commands.subjects.mockImplementation(() => new Promise((r) => answers.push(r)));
    const drawn = (name: string) => <NamesList job={7} name={name} device="computer" say={say} onBack={() => {}} />;
    const { rerender } = render(drawn("North School"));
    await waitFor(() => expect(commands.subjects).toHaveBeenCalledTimes(1));
    const everyone = Array.from({ length: 40 }, (_, i) => person(`subject:${i}`, `Uwe ${String(i).padStart(3, "0")}`));
    await act(async () => answers[0](view({ rows: everyone, everyone: 40 })));
    const head = document.querySelector<HTMLElement>("header.job-head")!;
    const h1 = head.querySelector<HTMLElement>(":scope > h1")!;
    const title = h1.querySelector<HTMLElement>(".job-name") ?? h1;
    const width = { now: 1000 };
    Object.defineProperty(head, "clientWidth", { configurable: true, get: () => width.now });
    const cut = () => !head.classList.contains("crowded") && width.now < 900;
    // The title is 260 px wide whole, 200 px where it is cut.
    const shown = () => (cut() ? 200 : 260);
    const measured = vi.spyOn(h1, "getBoundingClientRect").mockImplementation(() => ({ width: shown() }) as DOMRect);
    Object.defineProperty(title, "scrollWidth", { configurable: true, get: () => 260 });
    Object.defineProperty(title, "clientWidth", { configurable: true, get: shown });
    fireEvent.change(screen.getByLabelText("Find a name"), { target: { value: "uwe 1" } });
    await waitFor(() => expect(commands.subjects).toHaveBeenCalledTimes(2));
    await act(async () => answers[1](view({ query: "uwe 1", rows: everyone.slice(10, 20), everyone: 40 })));
    expect(head.querySelector(".names-count")!.textContent).toBe("10 of 40");
    expect(measured).not.toHaveBeenCalled();
    expect(sizeWatch.has(head) && sizeWatch.has(h1)).toBe(true);
    // Each report comes in a frame of its own, after the drawing before it.
    for (const [now, what] of steps) {
      width.now = now;
      if (typeof what === "object") act(() => rerender(drawn(what.name)));
      else act(() => sizeWatch.get(what === "head" ? head : h1)!());
    }
    expect(measured).toHaveBeenCalled();
    expect(head.classList.contains("crowded")).toBe(crowded);
    // Settled: the title is whole wherever the buttons stand.
    expect(cut()).toBe(false);
  });

  // A key's answer of names whose rows were never drawn: the rows stand at the height the rows
  // before them came out at, and a list scrolled down draws its grid from its place under the
  // notices and heads over it as the list stands when the key is pressed (they may have grown or
  // shrunk since the grid was first put in the page), so the answer is drawn once, not drawn again
  // once its rows are measured or its grid has found its place.
  it.each([
    ["at the list's top", 0, 340],
    ["from a list scrolled down, drawn again from its top", 3000, 340],
    ["from a list scrolled down after the heads over the names grew", 3000, 420],
  ])("draws a key's answer of names it has not drawn before in one drawing: %s", async (_, scrolledTo, headsThen) => {
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.classList.contains("person-card") ? 150 : 0;
    });
    // The grid stands 340 px down the list's content, under the notices and heads, until they change.
    let heads = 340;
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const down = this.classList.contains("card-grid") ? heads - (this.closest<HTMLElement>(".jobpage-list")?.scrollTop ?? 0) : 0;
      return { top: down, bottom: down, left: 0, right: 0, width: 0, height: 0, x: 0, y: down } as DOMRect;
    });
    commands.groupBy.mockResolvedValue(null);
    const answers: ((v: SubjectsView) => void)[] = [];
    commands.subjects.mockImplementation(() => new Promise((r) => answers.push(r)));
    let drawings = 0;
    render(
      <Profiler id="names" onRender={() => void drawings++}>
        <NamesList job={7} name="North School" device="computer" say={say} onBack={() => {}} />
      </Profiler>,
    );
    await waitFor(() => expect(commands.subjects).toHaveBeenCalledTimes(1));
    const everyone = Array.from({ length: 40 }, (_, i) => person(`subject:${i}`, `Uwe ${String(i).padStart(3, "0")}`));
    await act(async () => answers[0](view({ rows: everyone, everyone: 40 })));
    const list = document.querySelector<HTMLElement>(".names.jobpage-list")!;
    const scroll = { top: scrolledTo };
    Object.defineProperty(list, "scrollTop", { configurable: true, get: () => scroll.top, set: (v: number) => void (scroll.top = v) });
    heads = headsThen;
    if (scrolledTo > 0) await act(async () => void fireEvent.scroll(list));
    fireEvent.change(screen.getByLabelText("Find a name"), { target: { value: "uwe 1" } });
    await waitFor(() => expect(commands.subjects).toHaveBeenCalledTimes(2));
    const asked = drawings;
    const others = Array.from({ length: 10 }, (_, i) => person(`subject:${100 + i}`, `Uwe 1${i}`));
    await act(async () => answers[1](view({ query: "uwe 1", rows: others, everyone: 40 })));
    expect(scroll.top).toBe(0);
    expect(document.querySelectorAll("li.person-card")).toHaveLength(10);
    expect(drawings - asked).toBe(1);
  });

  it("moves focus between cards with the arrow keys and selects the person it lands on", async () => {
    commands.groupBy.mockResolvedValue(null);
    commands.subjects.mockResolvedValue(view({ rows: [person("subject:1", "Ann"), person("subject:2", "Bo"), person("subject:3", "Cy")], everyone: 3 }));
    page();
    await screen.findByText("Ann");
    const card = (key: string) => document.querySelector<HTMLElement>(`li[data-key="${key}"]`)!;
    expect(card("subject:1").tabIndex).toBe(0);
    card("subject:1").focus();
    fireEvent.keyDown(card("subject:1"), { key: "End" });
    expect(document.activeElement).toBe(card("subject:3"));
    expect(card("subject:3").getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(card("subject:3"), { key: "ArrowLeft" });
    expect(document.activeElement).toBe(card("subject:2"));
    expect(await screen.findByRole("heading", { name: "Bo" })).toBeTruthy();
  });
});

describe("the names and a download of the job", () => {
  it("show the download's step, and read the names again once it ends", async () => {
    commands.groupBy.mockResolvedValue(null);
    commands.subjects.mockResolvedValue(view({ rows: [person("subject:1", "Ann")], everyone: 1 }));
    commands.rereadSubjects.mockResolvedValue(view({ rows: [person("subject:1", "Ann"), person("subject:2", "Bo")], everyone: 2 }));
    const start = vi.fn();
    const at = (running: { step: "journals" } | null) => (
      <NamesList job={7} name="North School" device="computer" say={say} onBack={() => {}} download={{ running, start }} />
    );
    const { rerender } = render(at(null));
    fireEvent.click(await screen.findByText("Update this job"));
    expect(start).toHaveBeenCalled();
    // The More controls button says the download's step while it runs.
    const more = () => document.querySelector('[data-symbol="chevron.right.2"]')!.closest("button")!.getAttribute("aria-label");
    expect(more()).toBe("More controls");
    rerender(at({ step: "journals" }));
    expect(more()).toBe("Fetching camera logs…");
    expect((screen.getAllByText("Fetching camera logs…")[0].closest("header")!.querySelector("button[disabled]"))).toBeTruthy();
    expect(commands.rereadSubjects).not.toHaveBeenCalled();
    rerender(at(null));
    expect(await screen.findByText("Bo")).toBeTruthy();
    expect(commands.rereadSubjects).toHaveBeenCalledTimes(1);
  });
});

describe("the names and the member directory", () => {
  it("are read again when a fresher directory arrives, which may name whom a mark is written as", async () => {
    const { heard } = await import("../../src/directory/refresh");
    const reading = { people: 1, former: 0, issuedAtMs: 5, expiresAtMs: 9 };
    heard(reading);
    commands.groupBy.mockResolvedValue(null);
    commands.subjects.mockResolvedValue(view({ rows: [person("subject:1", "Ann")], everyone: 1 }));
    commands.rereadSubjects.mockResolvedValue(view({ rows: [person("subject:1", "Ann")], everyone: 1 }));
    render(<NamesList job={7} name="North School" device="computer" say={say} onBack={() => {}} />);
    await screen.findByText("Ann");
    // The directory the names were opened with, heard again, changes nothing.
    act(() => heard(reading));
    expect(commands.rereadSubjects).not.toHaveBeenCalled();
    act(() => heard({ ...reading, issuedAtMs: 6 }));
    await waitFor(() => expect(commands.rereadSubjects).toHaveBeenCalledTimes(1));
  });
});

describe("a card's cards say", () => {
  it("what its taps come to without photos, and leave out the Absent tag when it says so", async () => {
    commands.groupBy.mockResolvedValue(null);
    commands.subjects.mockResolvedValue(
      view({
        rows: [
          person("subject:1", "Ann", { flags: ["absent"] }),
          person("subject:2", "Bo", { taps: 7 }),
          person("subject:3", "Cy"),
          person("subject:4", "Di", { taps: 1, flags: ["reshoot-requested"] }),
        ],
        everyone: 4,
      }),
    );
    page();
    const ann = (await screen.findByText("Ann")).closest("li")!;
    expect(within(ann).getByText("Marked absent")).toBeTruthy();
    expect(within(ann).queryByText("Absent")).toBeNull();
    const bo = screen.getByText("Bo").closest("li")!;
    expect(within(bo).getByRole("img", { name: "7 taps" }).querySelectorAll(".frame").length).toBe(4);
    expect(within(bo).getByText("+3")).toBeTruthy();
    expect(within(screen.getByText("Cy").closest("li")!).getByText("Not tapped")).toBeTruthy();
    const di = screen.getByText("Di").closest("li")!;
    expect(di.className).toContain("attention");
    expect(within(di).getByRole("img", { name: "One tap" })).toBeTruthy();
  });
});

describe("the flag controller", () => {
  const ann = person("subject:1", "Ann Lee", { taps: 1 });

  function opened(flags: SubjectRowDto["flags"] = []) {
    commands.groupBy.mockResolvedValue(null);
    commands.subjects.mockResolvedValue(view({ rows: [{ ...ann, flags }], everyone: 1 }));
  }

  it("writes a press from the card's menu, keeps its rows dimmed until read back, and then says what was saved", async () => {
    opened();
    let reread: (v: SubjectsView) => void = () => {};
    commands.rereadSubjects.mockImplementation(() => new Promise((r) => (reread = r)));
    commands.setFlag.mockResolvedValue({ outcome: "saved" });
    page();
    const card = (await screen.findByText("Ann Lee")).closest("li")!;
    choosing("Needs review");
    fireEvent.contextMenu(card, { clientX: 30, clientY: 40, button: 2 });
    await waitFor(() => expect(commands.setFlag).toHaveBeenCalledWith(7, "subject:1", "needs-review", true));
    expect(commands.popupMenu.mock.calls[0].slice(1)).toEqual([30, 40]);
    await waitFor(() => expect(commands.rereadSubjects).toHaveBeenCalled());
    await waitFor(() => expect(commands.offerFlags.mock.calls.at(-1)![0].rows.every((r: { enabled: boolean }) => !r.enabled)).toBe(true));
    expect(say).not.toHaveBeenCalledWith("Marked for review · \u2068Ann Lee\u2069");
    await act(async () => reread(view({ rows: [{ ...ann, flags: ["needs-review"] }], everyone: 1 })));
    await waitFor(() => expect(say).toHaveBeenCalledWith("Marked for review · \u2068Ann Lee\u2069"));
    const offer = commands.offerFlags.mock.calls.at(-1)![0];
    expect(offer).toEqual({
      job: 7, key: "subject:1",
      rows: [
        { flag: "absent", raised: true, title: "Absent", enabled: true },
        { flag: "needs-review", raised: false, title: "No review needed", enabled: true },
        { flag: "reshoot-requested", raised: true, title: "Needs reshoot", enabled: true },
      ],
    });
  });

  // The pointer's point only for the secondary button or a click; an event raised from the keyboard
  // opens under the row, whatever point it carries.
  it.each<[string, { clientX: number; clientY: number; button?: number; detail?: number }, [number, number]]>([
    ["the secondary button", { clientX: 30, clientY: 40, button: 2 }, [30, 40]],
    ["a click", { clientX: 30, clientY: 40, detail: 1 }, [30, 40]],
    ["the keyboard, at the focused row's point", { clientX: 30, clientY: 40 }, [10, 64]],
    ["the keyboard, at no point", { clientX: 0, clientY: 0, button: 2 }, [10, 64]],
  ])("opens a card's menu raised by %s at %j", async (_, raised, at) => {
    opened();
    page();
    const card = (await screen.findByText("Ann Lee")).closest("li")!;
    vi.spyOn(card, "getBoundingClientRect").mockReturnValue({ left: 10, top: 20, right: 300, bottom: 60, width: 290, height: 40, x: 10, y: 20, toJSON: () => ({}) });
    fireEvent.contextMenu(card, raised);
    await waitFor(() => expect(commands.popupMenu).toHaveBeenCalled());
    expect(commands.popupMenu.mock.calls[0].slice(1)).toEqual(at);
  });

  it("asks before marking somebody with photos absent, and writes only on Mark Absent", async () => {
    opened();
    commands.rereadSubjects.mockResolvedValue(view({ rows: [ann], everyone: 1 }));
    commands.setFlag.mockResolvedValue({ outcome: "saved" });
    page(7, { photosOn: () => 2, any: true, groupPhotos: [] });
    const card = (await screen.findByText("Ann Lee")).closest("li")!;
    choosing("Absent");
    fireEvent.contextMenu(card, { clientX: 5, clientY: 5 });
    expect(await screen.findByText("Mark \u2068Ann Lee\u2069 absent?")).toBeTruthy();
    fireEvent.click(screen.getByText("Cancel"));
    expect(commands.setFlag).not.toHaveBeenCalled();
    choosing("Absent");
    fireEvent.contextMenu(card, { clientX: 5, clientY: 5 });
    fireEvent.click(await screen.findByText("Mark Absent"));
    await waitFor(() => expect(commands.setFlag).toHaveBeenCalledWith(7, "subject:1", "absent", true));
  });

  it("tells a write that failed as a fault and still reads the names again", async () => {
    for (const failure of [() => commands.setFlag.mockResolvedValueOnce({ outcome: "not-saved" }), () => commands.setFlag.mockRejectedValueOnce(new Error("bridge"))]) {
      opened();
      commands.rereadSubjects.mockResolvedValue(view({ rows: [ann], everyone: 1 }));
      failure();
      const { unmount } = page();
      const card = (await screen.findByText("Ann Lee")).closest("li")!;
      choosing("Needs reshoot");
      fireEvent.contextMenu(card, { clientX: 5, clientY: 5 });
      expect(await screen.findByText("That was not saved: this job's taps could not be written. Nothing on that name changed.")).toBeTruthy();
      await waitFor(() => expect(commands.rereadSubjects).toHaveBeenCalled());
      unmount();
      vi.clearAllMocks();
    }
  });

  it("acts on a Names → Flag press only for the selected card of this job", async () => {
    opened(["needs-review"]);
    commands.rereadSubjects.mockResolvedValue(view({ rows: [ann], everyone: 1 }));
    commands.setFlag.mockResolvedValue({ outcome: "saved" });
    page();
    fireEvent.click(await screen.findByText("Ann Lee"));
    await waitFor(() => expect(handlers.has("flag-from-menu")).toBe(true));
    const press = (payload: object) => act(async () => handlers.get("flag-from-menu")!({ payload }));
    await press({ job: 7, key: "subject:2", flag: "needs-review", raised: false });
    await press({ job: 8, key: "subject:1", flag: "needs-review", raised: false });
    await press({ job: 7, key: "subject:1", flag: "needs-review", raised: true }); // already stands
    expect(commands.setFlag).not.toHaveBeenCalled();
    await press({ job: 7, key: "subject:1", flag: "needs-review", raised: false });
    await waitFor(() => expect(commands.setFlag).toHaveBeenCalledWith(7, "subject:1", "needs-review", false));
    await waitFor(() => expect(say).toHaveBeenCalledWith("No longer marked for review · \u2068Ann Lee\u2069"));
  });

  it("tells marks that cannot be made here without writing", async () => {
    commands.groupBy.mockResolvedValue(null);
    const why = "Marks can't be made on this computer just now.";
    commands.subjects.mockResolvedValue(view({ rows: [ann], everyone: 1, flagsOffer: { offer: "not-offered", detail: { why } } }));
    page();
    fireEvent.click(await screen.findByText("Ann Lee"));
    await waitFor(() => expect(handlers.has("flag-from-menu")).toBe(true));
    await act(async () => handlers.get("flag-from-menu")!({ payload: { job: 7, key: "subject:1", flag: "absent", raised: true } }));
    expect(await screen.findByText("That mark was not made: marks can't be made on this computer just now.")).toBeTruthy();
    expect(commands.setFlag).not.toHaveBeenCalled();
  });
});

describe("the inspector", () => {
  const at = (day: number, hour: number) => new Date(2026, 5, day, hour, 5).getTime();
  const entry = (atMs: number, kind: SubjectEntryDto["kind"], actor: SubjectEntryDto["actor"], undone = false): SubjectEntryDto =>
    ({ atMs, kind, mine: false, actor, undone });

  it("shows the selected person's details and tap log, and picks a person the camera moved to", async () => {
    commands.groupBy.mockResolvedValue(null);
    const rows = [
      person("subject:1", "Ann Lee", { detail: "North · 4A", taps: 2, latestTapAtMs: at(3, 9) }),
      person("subject:2", "Bo Zed"),
    ];
    commands.subjects.mockResolvedValue(view({ rows, everyone: 2, arrangement: ["Institution", "Group"] }));
    const pat = { id: "p1", name: "Pat" };
    commands.subjectTimeline.mockImplementation(async (_job: number, key: string) =>
      key === "subject:1"
        ? [
            entry(at(3, 9), { entry: "sat-down", shared: false, added: false }, pat),
            entry(at(3, 10), { entry: "flag", flag: "absent", raised: true }, pat, true),
            entry(at(4, 9), { entry: "moved-on", to: [{ key: "subject:2", name: "Bo Zed" }, { key: "walk-up:x", name: "Cy" }] }, pat),
          ]
        : [],
    );
    page();
    fireEvent.click(await screen.findByText("Ann Lee"));
    await waitFor(() => expect(commands.subjectTimeline).toHaveBeenCalledWith(7, "subject:1", "given-name"));
    const panel = document.getElementById("inspector-panel")!;
    expect(within(panel).getByText("North")).toBeTruthy();
    expect(within(panel).getByText("4A")).toBeTruthy();
    expect(within(panel).getByText("Taps")).toBeTruthy();
    expect(await within(panel).findByText("Tap log")).toBeTruthy();
    expect(within(panel).getAllByText("Filed under \u2068Pat\u2069").length).toBe(2);
    expect(within(panel).getByText("Marked absent").className).toContain("undone");
    expect(within(panel).getByText("Undone later")).toBeTruthy();
    expect(within(panel).queryByRole("button", { name: "Cy" })).toBeNull();
    fireEvent.click(within(panel).getByRole("button", { name: "Bo Zed" }));
    await waitFor(() => expect(commands.subjectTimeline).toHaveBeenCalledWith(7, "subject:2", "given-name"));
    expect(await within(panel).findByText("Nothing logged for this person.")).toBeTruthy();
  });

  it("moves between its tabs with the arrow keys, wrapping at the ends", async () => {
    commands.groupBy.mockResolvedValue(null);
    commands.subjects.mockResolvedValue(view({ rows: [person("subject:1", "Ann")], everyone: 1 }));
    page();
    await screen.findByText("Ann");
    const tabs = screen.getByRole("tablist", { name: "Inspector" });
    const selectedTab = () => screen.getAllByRole("tab").find((t) => t.getAttribute("aria-selected") === "true")!.textContent;
    expect(selectedTab()).toBe("Name");
    fireEvent.keyDown(tabs, { key: "ArrowLeft" });
    expect(selectedTab()).toBe("Job");
    fireEvent.keyDown(tabs, { key: "ArrowRight" });
    expect(selectedTab()).toBe("Name");
    fireEvent.keyDown(tabs, { key: "End" });
    expect(selectedTab()).toBe("Job");
    fireEvent.keyDown(tabs, { key: "Home" });
    expect(selectedTab()).toBe("Name");
  });
});

describe("the job switcher", () => {
  const jobRow = (id: number, lead: string, detail = ""): JobRow => ({ id, lead, detail, band: "active", day: null, expected: null });
  const holding = (job: number, openable: boolean) => ({ job, openable }) as unknown as JobHolding;
  const rows = [jobRow(7, "North School"), jobRow(8, "South School", "Spring"), jobRow(9, "East School")];
  const switchingPage = (onSwitch = vi.fn()) => {
    commands.groupBy.mockResolvedValue(null);
    commands.subjects.mockResolvedValue(view());
    commands.holdings.mockResolvedValue({ reading: 1, jobs: [holding(7, true), holding(8, true), holding(9, false)], couldNotBeRead: false });
    commands.jobs.mockImplementation(async (query: string) => ({ rows: rows.filter((r) => r.lead.includes(query)), held: 3, pulledAtMs: 1, query }));
    const shown = render(
      <NamesList job={7} name="North School" device="computer" say={say} onBack={() => {}} onSwitch={onSwitch} />,
    );
    return { onSwitch, shown };
  };

  it("withdraws the zoom offer while it is open", async () => {
    commands.photoSheet.mockResolvedValue(answered(sheetOf([photo("/s/A.JPG", { subjects: [subject(1)] })], {}, 0)));
    onTestFinished(() => void commands.photoSheet.mockImplementation(() => new Promise(() => {})));
    switchingPage();
    await waitFor(() => expect(commands.offerTileZoom.mock.lastCall?.some((offered) => offered)).toBe(true));
    const offeredBefore = commands.offerTileZoom.mock.lastCall;
    fireEvent.click(await screen.findByRole("button", { name: "North School" }));
    await screen.findAllByRole("option");
    await waitFor(() => expect(commands.offerTileZoom).toHaveBeenLastCalledWith(false, false));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(commands.offerTileZoom.mock.lastCall).toEqual(offeredBefore));
  });

  it("lists only the jobs this machine can open, as typed, and opens the one chosen", async () => {
    const { onSwitch } = switchingPage();
    await waitFor(() => expect(commands.offerOpenJob).toHaveBeenCalledWith(true));
    fireEvent.click(await screen.findByRole("button", { name: "North School" }));
    const options = await screen.findAllByRole("option");
    expect(options.map((o) => o.textContent)).toEqual(["North School", "South School — Spring"]);
    expect(options[0].getAttribute("aria-current")).toBe("page");
    await waitFor(() => expect(commands.offerSearch).toHaveBeenLastCalledWith(false));

    fireEvent.change(screen.getByRole("combobox", { name: "Find a job to open" }), { target: { value: "South" } });
    await waitFor(() => expect(screen.getAllByRole("option")).toHaveLength(1));
    fireEvent.keyDown(screen.getByRole("combobox", { name: "Find a job to open" }), { key: "Enter" });
    expect(onSwitch).toHaveBeenCalledWith(8, "South School", rows[1]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each<[string, () => void, string]>([
    ["a store that would not list", () => commands.holdings.mockResolvedValue({ reading: 2, jobs: [], couldNotBeRead: true }),
      "This computer could not read which jobs it holds just now, so none of them can be opened from here."],
    ["a reading that failed", () => commands.holdings.mockRejectedValue(new Error("gone")),
      "This computer could not read which jobs it holds just now, so none of them can be opened from here."],
    ["a store holding none", () => commands.holdings.mockResolvedValue({ reading: 2, jobs: [], couldNotBeRead: false }),
      "No job is on this computer."],
  ])("says what it found with %s", async (_, answer, said) => {
    switchingPage();
    answer();
    await waitFor(() => expect(handlers.has("open-job")).toBe(true));
    act(() => handlers.get("open-job")!({ payload: null }));
    expect(await screen.findByText(said)).toBeTruthy();
  });

  it("reads what this machine holds through the root's reader", async () => {
    commands.groupBy.mockResolvedValue(null);
    commands.subjects.mockResolvedValue(view());
    commands.jobs.mockImplementation(async (query: string) => ({ rows, held: 3, pulledAtMs: 1, query }));
    const reader = { holdings: { reading: 4, jobs: [holding(8, true)], couldNotBeRead: false }, read: vi.fn(async () => {}), clear: vi.fn() };
    render(<NamesList job={7} name="North School" device="computer" say={say} onBack={() => {}} onSwitch={vi.fn()} holdingsReader={reader} />);
    await waitFor(() => expect(handlers.has("open-job")).toBe(true));
    act(() => handlers.get("open-job")!({ payload: null }));
    expect((await screen.findAllByRole("option")).map((o) => o.textContent)).toEqual(["South School — Spring"]);
    expect(reader.read).toHaveBeenCalledTimes(1);
    expect(commands.holdings).not.toHaveBeenCalled();
  });

  it("opens on the menu's Open Job, moves with the arrows, and does not reopen the job showing", async () => {
    const { onSwitch, shown } = switchingPage();
    await waitFor(() => expect(handlers.has("open-job")).toBe(true));
    act(() => handlers.get("open-job")!({ payload: null }));
    const field = await screen.findByRole("combobox", { name: "Find a job to open" });
    await screen.findAllByRole("option");
    fireEvent.keyDown(field, { key: "ArrowUp" });
    expect(screen.getAllByRole("option")[1].getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(field, { key: "ArrowDown" });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onSwitch).not.toHaveBeenCalled();
    expect(screen.queryByRole("dialog")).toBeNull();
    shown.unmount();
    expect(commands.offerOpenJob).toHaveBeenLastCalledWith(false);
  });

  it.each<[string, boolean, string[]]>([
    ["with the root's runner", true, ["North School", "South School — Spring", "East School"]],
    ["without a runner", false, ["North School", "South School — Spring"]],
  ])("lists the jobs whose offer is a download %s", (_, downloads, leads) => {
    const holdings = {
      reading: 1, couldNotBeRead: false,
      jobs: [holding(7, true), holding(8, true), { ...holding(9, false), offer: { act: "download" } } as JobHolding],
    };
    const listed = switchableRows({ rows, held: 3, pulledAtMs: 1, query: "" } as JobsView, holdings, downloads);
    expect(listed.map((l) => (l.row.detail ? `${l.row.lead} — ${l.row.detail}` : l.row.lead))).toEqual(leads);
    expect(listed.map((l) => l.choice)).toEqual(leads.map((_, i) => (i === 2 ? "download" : "open")));
  });

  it("downloads a job not on this machine through the root's runner, shows its step and its sentence, then opens it", async () => {
    commands.groupBy.mockResolvedValue(null);
    commands.subjects.mockResolvedValue(view());
    commands.jobs.mockImplementation(async (query: string) => ({ rows, held: 3, pulledAtMs: 1, query }));
    const east = (openable: boolean) => ({ ...holding(9, openable), offer: openable ? null : { act: "download" } }) as JobHolding;
    const reader = (openable: boolean) => ({
      holdings: { reading: openable ? 2 : 1, jobs: [holding(7, true), east(openable)], couldNotBeRead: false },
      read: vi.fn(async () => {}),
      clear: vi.fn(),
    });
    const earlier: DownloadSaid = { job: 9, said: { text: "East School. Said before.", fault: false }, clean: false };
    const runner = { start: vi.fn(async (..._args: unknown[]) => {}), running: null as Running, said: earlier as DownloadSaid };
    const onSwitch = vi.fn();
    const drawn = (r: typeof runner, openable = false) => (
      <NamesList job={7} name="North School" device="computer" say={say} onBack={() => {}} onSwitch={onSwitch}
        holdingsReader={reader(openable)} runner={r} />
    );
    const shown = render(drawn(runner));
    await waitFor(() => expect(handlers.has("open-job")).toBe(true));
    act(() => handlers.get("open-job")!({ payload: null }));
    const eastRow = async () => (await screen.findAllByRole("option")).find((o) => o.id === "job-switcher-9")!;
    fireEvent.click(await eastRow());
    expect(runner.start).toHaveBeenCalledWith(9, "East School");
    expect(onSwitch).not.toHaveBeenCalled();
    const dialog = screen.getByRole("dialog");
    // A sentence said before this switcher started anything is not its own.
    expect(within(dialog).queryByText("East School. Said before.")).toBeNull();

    const steps: [DownloadSaid, Running, string, string | null][] = [
      [earlier, { job: 9, step: { step: "subjects" } }, "East School Downloading…", null],
      [earlier, { job: 9, step: { step: "journals" } }, "East School Fetching camera logs…", null],
      [{ job: 8, said: { text: "South School. Not ours.", fault: false }, clean: false }, null, "East School", null],
      [{ job: 9, said: { text: "East School. This job's names are on this computer.", fault: false }, clean: true }, null, "East School",
        "East School. This job's names are on this computer."],
    ];
    for (const [said, running, line, sentence] of steps) {
      shown.rerender(drawn({ ...runner, said, running }));
      expect((await eastRow()).textContent).toBe(line);
      const notices = dialog.querySelectorAll(".message");
      expect([...notices].map((n) => n.textContent)).toEqual(sentence ? [sentence] : []);
    }
    // Chosen while its download runs, the row starts nothing more.
    shown.rerender(drawn({ ...runner, running: { job: 9, step: { step: "codes" } } }));
    fireEvent.click(await eastRow());
    expect(runner.start).toHaveBeenCalledTimes(1);
    expect(within(dialog).queryByRole("button", { name: "Dismiss" })).toBeNull();

    // Kept, the job reads as openable and choosing it opens it.
    shown.rerender(drawn({ ...runner, running: null }, true));
    await waitFor(async () => expect((await eastRow()).getAttribute("aria-disabled")).toBeNull());
    fireEvent.click(await eastRow());
    expect(onSwitch).toHaveBeenCalledWith(9, "East School", rows[2]);
    expect(runner.start).toHaveBeenCalledTimes(1);
    shown.unmount();
  });

  it("is not offered on a page that cannot switch", async () => {
    commands.groupBy.mockResolvedValue(null);
    commands.subjects.mockResolvedValue(view());
    page();
    await waitFor(() => expect(commands.subjects).toHaveBeenCalled());
    expect(commands.offerOpenJob).not.toHaveBeenCalled();
    expect(screen.queryByRole("button", { name: "North School" })).toBeNull();
  });
});
