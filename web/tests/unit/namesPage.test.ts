import { describe, expect, it } from "vitest";
import { view } from "./namesFixture";
import type { JobHolding, JobRow, PhotoDto, PhotoSheet, SectionDto, SubjectRowDto } from "../../src/bindings";
import { jobDetails, type JobTabFacts } from "../../src/names/JobTab";
import { levelDetails } from "../../src/names/Inspector";
import type { MenuRow } from "../../src/menus/menus";
import { filterButtonLabel, filterMenuRows, orderMenuRows } from "../../src/names/nameMenus";
import { arrange, folded, type GroupPhoto } from "../../src/names/sections";
import { effectiveFilters, shownRows, type PageFilters } from "../../src/names/model";
import { countText, emptyState, filedByCodes, journalsNotice, refusalNotice } from "../../src/names/words";
import { person, photo, sheetOf } from "./photosFixture";

function row(key: string, sortKey: string, taps: number, flags: SubjectRowDto["flags"] = [], rank: number | null = null): SubjectRowDto {
  return { key, name: sortKey, sortKey, detail: "", taps, latestTapAtMs: null, flags, rank };
}


describe("the names page", () => {
  it("orders rows by rank, then the collated sort key with numbers, then the key", () => {
    const rows = [row("subject:3", "anna 10", 0), row("subject:2", "Anna 9", 0), row("subject:9", "Émile", 0),
      row("subject:1", "anna 9", 0), row("subject:5", "Zed", 0, [], 0)];
    expect(shownRows(rows, { completion: "everyone", absence: "everyone", marks: [] }).map((r) => r.key)).toEqual([
      "subject:1", "subject:2", "subject:3", "subject:9", "subject:5",
    ]);
    const ranked = [row("a", "B", 0, [], 1), row("b", "A", 0, [], 0)];
    expect(shownRows(ranked, { completion: "everyone", absence: "everyone", marks: [] }).map((r) => r.key)).toEqual(["b", "a"]);
  });

  it("keeps the page order over answer after answer: the same names, fewer of them, and a name not seen before", () => {
    const everyone = { completion: "everyone" as const, absence: "everyone" as const, marks: [] };
    const keys = (rows: SubjectRowDto[]) => shownRows(rows, everyone).map((r) => r.key);
    const rows = [row("subject:3", "anna 10", 0), row("subject:2", "Anna 9", 0), row("subject:9", "Émile", 0), row("subject:1", "anna 9", 0)];
    expect(keys(rows)).toEqual(["subject:1", "subject:2", "subject:3", "subject:9"]);
    expect(keys([...rows].reverse())).toEqual(["subject:1", "subject:2", "subject:3", "subject:9"]);
    expect(keys([rows[2], rows[1]])).toEqual(["subject:2", "subject:9"]);
    expect(keys([...rows, row("subject:7", "emile", 0), row("subject:4", "Anna 2", 0)])).toEqual([
      "subject:4", "subject:1", "subject:2", "subject:3", "subject:7", "subject:9",
    ]);
    expect(keys([row("subject:8", "Émile", 0, [], 1), row("subject:6", "Zed", 0, [], 0)])).toEqual(["subject:6", "subject:8"]);
  });

  it("lets a filter act only where the view can answer it", () => {
    const rows = [row("a", "A", 0, ["absent"]), row("b", "B", 2), row("c", "C", 0, ["needs-review"])];
    const filters = { completion: "done" as const, absence: "absent" as const, marks: [] };
    const uncounted = view({ rows, journals: { state: "nothing-here" } });
    expect(effectiveFilters(uncounted, filters)).toEqual({ completion: "everyone", absence: "absent", marks: [] });
    expect(shownRows(rows, effectiveFilters(uncounted, filters)).map((r) => r.key)).toEqual(["a"]);
    const none = view({ rows: [row("b", "B", 2)], journals: { state: "nothing-here" } });
    expect(effectiveFilters(none, filters).absence).toBe("everyone");
    const counted = view({ rows });
    expect(shownRows(rows, effectiveFilters(counted, { completion: "not-done", absence: "everyone", marks: ["needs-review"] })).map((r) => r.key)).toEqual(["c"]);
  });

  it("counts what is shown against everyone, and the photos and cameras of a scan at rest, grouped as the locale writes numbers", () => {
    const cases: [Parameters<typeof countText>, string][] = [
      [[12, 40, ""], "12 of 40"],
      [[40, 40, ""], "40 names"],
      [[1, 1, "North · 4A"], "\u2068North · 4A\u2069 · 1 name"],
      [[1234, 2000, "", { photos: 5000, cameras: 2 }], "1,234 of 2,000 · 5,000 photos · 2 cameras"],
      [[1, 1, "4A", { photos: 1, cameras: 1 }], "\u20684A\u2069 · 1 name · 1 photo · 1 camera"],
      [[2000, 2000, "", null], "2,000 names"],
    ];
    for (const [args, want] of cases) expect(countText(...args)).toBe(want);
  });

  it("takes the photos as filed by their codes only when neither side has a camera log and some code reads", () => {
    const sheet = (journals: "nothing-here" | "read", tagged: PhotoDto["tagged"]) => sheetOf([photo("/s/A.JPG", { tagged })], { journals: { journals } });
    const named = { tagged: "subjects" as const, subjects: [person(1)] };
    const cases: [PhotoSheet, boolean][] = [
      [sheet("nothing-here", named), true],
      [sheet("nothing-here", { tagged: "unknown", why: "names-nobody" }), true],
      [sheet("nothing-here", { tagged: "unknown", why: "unreadable" }), false],
      [sheet("nothing-here", { tagged: "unknown", why: "not-read" }), false],
      [sheet("nothing-here", null), false],
      [sheet("read", named), false],
    ];
    for (const [given, want] of cases) expect(filedByCodes(given)).toBe(want);
  });

  it("says why nothing is drawn, first what applies", () => {
    const cases: [Parameters<typeof emptyState>, string][] = [
      [["ann", true, "done", "absent"], "Nobody matches what you typed."],
      [["", true, "done", "absent"], "Nobody on this list carries that mark."],
      [["", false, "done", "absent"], "Nobody on this list has a tap recorded yet."],
      [["", false, "not-done", "everyone"], "Everybody on this list has a tap recorded."],
      [["", false, "everyone", "absent"], "Nobody on this list is marked absent."],
      [["", false, "everyone", "present"], "Everybody on this list is marked absent."],
      [["", false, "everyone", "everyone"], "Nobody matches what you typed."],
    ];
    for (const [args, want] of cases) expect(emptyState(...args)).toBe(want);
  });

  it("words each refusal and what the journals came to", () => {
    expect(refusalNotice("not-here", "computer")).toEqual({
      text: "Names are not on this computer. Download this job again from the row on the jobs list.",
      fault: false,
    });
    expect(refusalNotice("no-key", "computer").fault).toBe(true);
    expect(journalsNotice({ state: "read", unnamed: 0 }, "computer", false)).toBeNull();
    expect(journalsNotice({ state: "read", unnamed: 1 }, "computer", false)?.text).toBe(
      "One tap names somebody who is not on this list. They were added at a camera and are not in the studio's records yet.",
    );
    expect(journalsNotice({ state: "read", unnamed: 3 }, "computer", false)?.text.startsWith("3 taps are for names")).toBe(true);
    expect(journalsNotice({ state: "nothing-here" }, "computer", true)?.text).toContain("filed by the access codes");
  });
});

const EVERYONE: PageFilters = { completion: "everyone", absence: "everyone", marks: [] };

describe("the names page's sections and group cards", () => {
  const section = (key: string, value: string | null, scope: SectionDto["scope"], rows: string[], groups: string[] = []): SectionDto =>
    ({ key, value, scope, rows, groups });
  const reading = (key: string, field: string, value: string, scope: SectionDto["scope"] = { kind: "job" }, scopeField: string | null = null) =>
    ({ reading: "resolved" as const, key, field, dimension: field, value, scope, scopeField });

  it("order valued sections by value, an unassigned scope after named ones, and name them with their scope", () => {
    const sections = [
      section("k5", null, { kind: "job" }, ["a"]),
      section("k4", "4A", { kind: "unassigned" }, ["a"]),
      section("k3", "4A", { kind: "named", value: "South" }, ["a"]),
      section("k2", "4a", { kind: "named", value: "North" }, ["a"]),
      section("k1", "10B", { kind: "job" }, ["a"]),
      section("k0", "9B", { kind: "job" }, ["a"]),
      section("k6", "Empty", { kind: "job" }, ["gone"]),
    ];
    const v = view({ groupBy: "Group", groupScope: "Institution", rows: [row("a", "Ann", 0)], sections });
    const arranged = arrange(v, EVERYONE, []);
    expect(arranged.sections!.map((s) => s.heading)).toEqual(["\u20684a\u2069 · \u2068North\u2069", "\u20684A\u2069 · \u2068South\u2069", "\u20684A\u2069 · No \u2068Institution\u2069", "\u20689B\u2069", "\u206810B\u2069", "No \u2068Group\u2069"]);
    expect(arranged.sections![0].pageKey).toBe("Group\u0000k2");
  });

  it("draw a card only with photos, place a kept one in its section even when the query misses it, and hide a hidden one", () => {
    const v = view({
      query: "zz", groupBy: "Group", rows: [row("a", "Ann", 0)],
      sections: [section("s", "4A", { kind: "job" }, ["a"], ["g:4A"])],
      groups: [
        { group: reading("g:4A", "Group", "4A"), narrowed: "kept" },
        { group: reading("g:gone", "Group", "4B"), narrowed: "hidden" },
        { group: reading("g:zz", "House", "Zz"), narrowed: "other" },
      ],
    });
    const photos: GroupPhoto[] = [
      { id: "2", group: reading("g:4A", "Group", "4A"), atMs: 20 },
      { id: "1", group: reading("g:4A", "Group", "4A"), atMs: 10 },
      { id: "3", group: reading("g:gone", "Group", "4B"), atMs: 5 },
      { id: "4", group: reading("g:zz", "House", "Zz", { kind: "unassigned" }, "Institution"), atMs: 5 },
    ];
    const arranged = arrange(v, EVERYONE, photos);
    expect(arranged.sections![0].cards.map((c) => [c.title, c.photos.map((p) => p.id)])).toEqual([["Group: 4A", ["1", "2"]]]);
    expect(arranged.groupCards).toEqual([]);
    expect(arranged.otherCards.map((c) => c.label)).toEqual(["Group photo, \u2068House\u2069: \u2068Zz\u2069, \u2068No Institution\u2069, 1"]);
    expect(folded("Émile ÅSE")).toBe("emile ase");
  });

  it("draw a card the query names in its own section when the query left the section's people out", () => {
    const v = view({
      query: "4b", groupBy: "Group", rows: [],
      sections: [section("s", "4B", { kind: "job" }, [], ["g:4B"])],
      groups: [{ group: reading("g:4B", "Group", "4B"), narrowed: "kept" }],
    });
    const arranged = arrange(v, EVERYONE, [{ id: "1", group: reading("g:4B", "Group", "4B"), atMs: 10 }]);
    expect(arranged.groupCards).toEqual([]);
    expect(arranged.sections!.map((s) => [s.heading, s.rows.length, s.cards.map((c) => c.title)])).toEqual([["\u20684B\u2069", 0, ["Group: 4B"]]]);
  });
});

describe("the names page's menus", () => {
  const titles = (rows: MenuRow[]): unknown[] =>
    rows.map((r) => (r.kind === "item" ? [r.title, r.enabled ?? true, r.checked ?? false] : r.kind === "submenu" ? [r.title, titles(r.rows)] : r.kind));
  const act = { set: () => {}, within: () => {}, reset: () => {} };

  it("offer completion only when counted, and absence and marks once some mark is known", () => {
    const flagged = view({ journals: { state: "nothing-here" }, rows: [row("a", "Ann", 0, ["needs-review"])] });
    const filters: PageFilters = { completion: "done", absence: "absent", marks: [] };
    const rows = filterMenuRows(flagged, filters, effectiveFilters(flagged, filters), act);
    expect(titles(rows)).toEqual([
      ["Reset filters", true, false], "separator",
      ["Everyone", true, true], ["Done", false, false], ["Not done", false, false], "separator",
      ["Anybody", true, false], ["Not absent", false, false], ["Absent", true, true], "separator",
      ["Needs review", true, false], ["Needs reshoot", true, false],
    ]);
    const unknown = view({ journals: { state: "nothing-here" }, rows: [row("a", "Ann", 0)] });
    const plain = filterMenuRows(unknown, EVERYONE, EVERYONE, act);
    expect(titles(plain).slice(6)).toEqual([["Absent", false, false], "separator", ["Needs review", false, false], ["Needs reshoot", false, false]]);
  });

  it("narrow down the levels, checking the branch the view is within", () => {
    const v = view({
      arrangement: ["Institution", "Group"], within: [{ field: "Institution", value: "North" }], withinLabel: "North",
      menu: [
        { path: [{ field: "Institution", value: "North" }], deeper: [1], subjects: 3 },
        { path: [{ field: "Institution", value: "North" }, { field: "Group", value: "4A" }], deeper: [], subjects: 2 },
        { path: [{ field: "Institution", value: "South" }], deeper: [], subjects: 1 },
      ],
      roots: [0, 2],
    });
    expect(titles(filterMenuRows(v, EVERYONE, EVERYONE, act)).slice(-5)).toEqual([
      "separator", ["All names", true, false], "header",
      ["\u2068North\u2069 (3)", [["All names", true, true], "header", ["\u20684A\u2069 (2)", true, false]]],
      ["\u2068South\u2069 (1)", true, false],
    ]);
    expect(filterButtonLabel(v, { completion: "everyone", absence: "present", marks: ["reshoot-requested"] })).toBe(
      "Filter names, showing \u2068North\u2069, Not absent, Needs reshoot",
    );
    expect(titles(orderMenuRows(v, "family-name", "Group", () => {}, () => {}))).toEqual([
      "header", ["First name first", true, false], ["Last name first", true, true], "separator", "header",
      ["None", true, false], ["Institution", true, false], ["Group", true, true],
    ]);
  });
});

describe("the inspector's job tab", () => {
  const day = (ms: number) => new Date(ms).toISOString().slice(0, 10);
  const row: JobRow = { id: 7, lead: "Oak", detail: "", band: "active", day: { year: 2026, month: 6, day: 3, daysAgo: 0 }, expected: 40 };
  const holding = (state: JobHolding["state"], pulledAtMs: number | null): JobHolding =>
    ({ job: 7, state, subjects: null, pulledAtMs, closedAtMs: null, closedBy: null, offer: null, openable: true, colleaguesTaps: false });
  const now = Date.UTC(2026, 5, 3, 12);

  it("tells the names, when they were synced and the cameras' logs, by what is held", () => {
    const cases: [JobTabFacts, [string, string][]][] = [
      [{ row, holding: holding("held", now - 45_000), view: view({ everyone: 40 }), device: "computer", downloading: false },
        [["Day", day(new Date(2026, 5, 3, 12).getTime())], ["Names", "40"], ["Updated", "Synced just now"], ["Cameras' logs", "Read"]]],
      [{ row: { ...row, day: null }, holding: holding("held", null), view: view({ refusal: "not-here" }), device: "computer", downloading: false },
        [["Day", "Date not set"], ["Expected", "40"], ["Names", "0"], ["Updated", "On this computer"], ["Cameras' logs", "Read"]]],
      [{ row: { ...row, day: null }, holding: holding("unknown", null), view: null, device: "computer", downloading: false },
        [["Day", "Date not set"], ["Expected", "40"], ["Updated", "This computer could not read its names just now"]]],
      [{ row: null, holding: null, view: view({ everyone: 3, journals: { state: "nothing-here" } }), device: "computer", downloading: true },
        [["Day", "Date not set"], ["Names", "3"], ["Updated", "Syncing…"], ["Cameras' logs", "Not on this computer yet"]]],
      [{ row: null, holding: holding("absent", null), view: null, device: "computer", downloading: false },
        [["Day", "Date not set"], ["Updated", "Not synced on this computer yet"]]],
    ];
    for (const [facts, details] of cases) expect(jobDetails(facts, now, day)).toEqual(details);
  });
});

describe("the inspector's person details", () => {
  // A row's detail leaves out the levels the person holds no value on.
  const v = view({
    arrangement: ["Institution", "Group"],
    menu: [
      { path: [{ field: "Institution", value: "North" }], deeper: [1], subjects: 2 },
      { path: [{ field: "Institution", value: "North" }, { field: "Group", value: "4A" }], deeper: [], subjects: 1 },
      { path: [{ field: "Institution", value: "South" }], deeper: [], subjects: 1 },
    ],
    roots: [0, 2],
  });
  it.each<[string, string, [string, string][]]>([
    ["every level", "North · 4A", [["Institution", "North"], ["Group", "4A"]]],
    ["a school and no class", "North", [["Institution", "North"]]],
    ["a class and no school", "6C", [["Group", "6C"]]],
    ["nothing", "", []],
  ])("name each value's own level: %s", (_, detail, rows) => {
    expect(levelDetails(v, { ...row("subject:1", "Ann", 0), detail })).toEqual(rows);
  });
});
