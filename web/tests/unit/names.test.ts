import { describe, expect, it } from "vitest";
import { view } from "./namesFixture";
import type { ActorDto, SubjectEntryDto, SubjectEntryKindDto, SubjectRowDto } from "../../src/bindings";
import { flagWords, personRows } from "../../src/names/flagWords";
import { durationSpoken, durationWords, nearbyWords } from "../../src/names/nearby";
import { dayGroups, emptyLogSentence, subjectEntryNote, subjectEntryWords } from "../../src/names/tapLog";


function person(flags: SubjectRowDto["flags"]): SubjectRowDto {
  return { key: "subject:1", name: "Ann Lee", sortKey: "Ann Lee", detail: "", taps: 0, latestTapAtMs: null, flags, rank: null };
}

function entry(atMs: number, kind: SubjectEntryKindDto, actor: ActorDto | null, undone = false): SubjectEntryDto {
  return { atMs, kind, mine: false, actor, undone };
}

describe("a person's flag rows", () => {
  it("raise what does not stand and clear what does, in the offered order, never eyes closed", () => {
    const rows = personRows(view(), person(["needs-review", "eyes-closed"]), false);
    expect(rows.map((r) => [r.title, r.raised, r.enabled])).toEqual([
      ["Absent", true, true],
      ["No review needed", false, true],
      ["Needs reshoot", true, true],
    ]);
  });

  it("are dimmed while a press is in flight, and carry why while marks are not offered", () => {
    expect(personRows(view(), person([]), true).every((r) => !r.enabled)).toBe(true);
    const why = "Marks can't be made on this computer just now.";
    const rows = personRows(view({ flagsOffer: { offer: "not-offered", detail: { why } } }), person([]), false);
    expect(rows.map((r) => [r.enabled, r.subtitle])).toEqual([[false, why], [false, why], [false, why]]);
  });

  it("word a saved press by its direction and the list's filter", () => {
    expect(flagWords.saved("needs-review", false, "Ann Lee")).toBe("No longer marked for review · \u2068Ann Lee\u2069");
    expect(flagWords.savedOffTheList("reshoot-requested", true, "Bo")).toBe(
      "Marked for a reshoot · \u2068Bo\u2069. The filter on this list is hiding them.",
    );
    expect(flagWords.notHere("computer")).toBe("That mark was not made: marks can't be made on this computer just now.");
  });
});

describe("the tap log", () => {
  const pat = { id: "person-1", name: "Pat" };
  const someone = { id: "person-9", name: null };
  const day = (ms: number) => String(Math.floor(ms / 1000));

  it("cuts days where the date changes and tells an author once per run", () => {
    const entries = [
      entry(1000, { entry: "sat-down", shared: false, added: false }, pat),
      entry(1500, { entry: "flag", flag: "absent", raised: true }, pat),
      entry(1600, { entry: "coverage", settled: true }, someone),
      entry(1700, { entry: "bound" }, pat),
      entry(2000, { entry: "corrected" }, pat),
      entry(3000, { entry: "retracted" }, null),
      entry(3100, { entry: "retracted" }, pat),
    ];
    const groups = dayGroups(entries, day);
    expect(groups.map((g) => g.rows.map((r) => r.author))).toEqual([
      ["Filed under \u2068Pat\u2069", null, "Filed under someone else", "Filed under \u2068Pat\u2069"],
      ["Filed under \u2068Pat\u2069"],
      [null, "Filed under \u2068Pat\u2069"],
    ]);
    expect(groups.map((g) => g.dayMs)).toEqual([1000, 2000, 3000]);
  });

  it("words each entry and its note", () => {
    const cases: [SubjectEntryDto, string, string | null][] = [
      [entry(0, { entry: "sat-down", shared: true, added: true }, null), "Added at a camera. Started photographing: one photo, two names", null],
      [entry(0, { entry: "flag", flag: "needs-review", raised: false }, null, true), "No longer marked for review", "Undone later"],
      [entry(0, { entry: "coverage", settled: false }, null), "Still owed a photograph", null],
      [entry(0, { entry: "moved-on", to: [] }, null, true), "The camera moved on", "The next tap was undone."],
    ];
    for (const [e, words, note] of cases) {
      expect(subjectEntryWords(e)).toBe(words);
      expect(subjectEntryNote(e)).toBe(note);
    }
  });

  it("says why an empty log is empty", () => {
    expect(emptyLogSentence(null, "computer")).toBe("Nothing logged for this person.");
    expect(emptyLogSentence(view({ journals: { state: "nothing-here" } }), "computer")).toBe(
      "The cameras' logs for this job are not on this computer yet, so nothing here says who was tapped.",
    );
    expect(emptyLogSentence(view({ journals: { state: "could-not-be-read" } }), "computer")).toBe(
      "This computer could not read the cameras' logs for this job, so nothing here says who was tapped.",
    );
  });
});

describe("the nearby taps' words", () => {
  it("round to tenths with halves upward, and tell minutes from a minute on", () => {
    const cases: [number, string, string][] = [
      [-1250, "1.3\u00a0s", "1.3 seconds"],
      [1000, "1\u00a0s", "1 second"],
      [12_000, "12\u00a0s", "12 seconds"],
      [59_960, "1\u00a0min 0\u00a0s", "1 minute 0 seconds"],
      [125_500, "2\u00a0min 5.5\u00a0s", "2 minutes 5.5 seconds"],
    ];
    for (const [ms, drawn, spoken] of cases) {
      expect(durationWords(ms)).toBe(drawn);
      expect(durationSpoken(ms)).toBe(spoken);
    }
  });

  it("say when a tap was against the photo, the same moment running from -50 ms up to 50 ms", () => {
    expect([-50, 49, 50, -51].map(nearbyWords.when)).toEqual([
      "Same moment as the photo", "Same moment as the photo", "0.1\u00a0s after", "0.1\u00a0s before",
    ]);
    expect(nearbyWords.spoken({ key: "subject:1", name: "Ann", offsetMs: -1250, confirm: true })).toBe(
      "Confirm \u2068Ann\u2069, tap 1.3 seconds before the photo",
    );
    expect(nearbyWords.spoken({ key: "subject:1", name: "Bo", offsetMs: 10, confirm: false })).toBe(
      "\u2068Bo\u2069, tap at the same moment as the photo",
    );
  });
});
