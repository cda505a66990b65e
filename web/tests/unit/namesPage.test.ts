import { describe, expect, it } from "vitest";
import { view } from "./namesFixture";
import type { SubjectRowDto } from "../../src/bindings";
import { LatestOnly, effectiveFilters, shownRows } from "../../src/names/model";
import { countText, emptyState, journalsNotice, refusalNotice } from "../../src/names/words";

function row(key: string, sortKey: string, taps: number, flags: SubjectRowDto["flags"] = [], rank: number | null = null): SubjectRowDto {
  return { key, name: sortKey, sortKey, detail: "", taps, latestTapAtMs: null, flags, rank };
}


describe("the names page", () => {
  it("applies only the answer to its latest request", () => {
    const requests = new LatestOnly<string>();
    const first = requests.ask();
    const second = requests.ask();
    expect(requests.answer(first, "an")).toBeNull();
    expect(requests.answer(second, "ann")).toBe("ann");
  });

  it("orders rows by rank, then the collated sort key with numbers, then the key", () => {
    const rows = [row("subject:3", "anna 10", 0), row("subject:2", "Anna 9", 0), row("subject:9", "Émile", 0),
      row("subject:1", "anna 9", 0), row("subject:5", "Zed", 0, [], 0)];
    expect(shownRows(rows, { completion: "everyone", absence: "everyone", marks: [] }).map((r) => r.key)).toEqual([
      "subject:1", "subject:2", "subject:3", "subject:9", "subject:5",
    ]);
    const ranked = [row("a", "B", 0, [], 1), row("b", "A", 0, [], 0)];
    expect(shownRows(ranked, { completion: "everyone", absence: "everyone", marks: [] }).map((r) => r.key)).toEqual(["b", "a"]);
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

  it("counts what is shown against everyone", () => {
    expect(countText(12, 40, "")).toBe("12 of 40");
    expect(countText(40, 40, "")).toBe("40 names");
    expect(countText(1, 1, "North · 4A")).toBe("North · 4A · 1 name");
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
