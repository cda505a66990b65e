import { describe, expect, it } from "vitest";

import type { BodyOutcomeDto, DayDto, FallsDto, FoundDto, NearbyTapDto, PhotoDto } from "../../src/bindings";
import { whenWords } from "../../src/jobs/words";
import { correctingPass, detailRows, nearbyOffer, orientationWords, rulerLabel, rulerOf, sizeWords } from "../../src/photos/photoTab";
import { person, photo } from "./photosFixture";

const NB = "\u00a0";
const T0 = Date.UTC(2026, 4, 4, 10, 0, 0);
const names = new Map([["subject:1", "Ann Lee"], ["subject:2", "Bo Zed"], ["subject:3", "Cy Dee"], ["subject:4", "Di Eve"]]);
const tap = (id: number | number[], at: number, over: Partial<NearbyTapDto> = {}): NearbyTapDto => ({
  atMs: T0 + at,
  names: { names: "named", subjects: (Array.isArray(id) ? id : [id]).map((i) => person(i)) },
  filed: false,
  doubtful: false,
  ...over,
});
const held = (over: Partial<PhotoDto>) => photo("/s/A.JPG", { status: "undecided", correctedAtMs: T0, ...over });

describe("nearby presses", () => {
  it("offers one press per tap, in order, with the tap's distance", () => {
    expect(nearbyOffer([held({ nearby: [tap(1, -1250), tap(2, 3000)] })], names)).toEqual([
      { key: "subject:1", name: "Ann Lee", offsetMs: -1250, confirm: false },
      { key: "subject:2", name: "Bo Zed", offsetMs: 3000, confirm: false },
    ]);
  });
  it("a boundary photo confirms its one filed tap first", () => {
    const offer = nearbyOffer([held({ status: "boundary", nearby: [tap(1, -900), tap(2, 400, { filed: true })] })], names);
    expect(offer.map((p) => [p.name, p.confirm])).toEqual([["Bo Zed", true], ["Ann Lee", false]]);
  });
  it.each([
    ["a doubtful tap", held({ nearby: [tap(1, -1000), tap(2, 500, { doubtful: true })] })],
    ["a two-person tap", held({ nearby: [tap([1, 2], -1000)] })],
    ["an undone tap", held({ nearby: [{ atMs: T0, names: { names: "undone" }, filed: false, doubtful: false }] })],
    ["a person not on the list", held({ nearby: [tap(9, -1000)] })],
    ["two filed taps", held({ status: "boundary", nearby: [tap(1, -1000, { filed: true }), tap(1, 500, { filed: true })] })],
    ["no filed tap", held({ status: "boundary", nearby: [tap(1, -1000)] })],
    ["a moved photo", held({ nearby: [tap(1, -1000)], moved: { from: [], fromGroup: null, atMs: 1, changedSince: false, confirmed: false } })],
    ["an uncorrected photo", held({ nearby: [tap(1, -1000)], correctedAtMs: null })],
    ["an assigned photo", held({ nearby: [tap(1, -1000)], status: "assigned" })],
  ])("withheld for %s", (_, p) => {
    expect(nearbyOffer([p], names)).toEqual([]);
  });
});

describe("the ruler", () => {
  const falls = (after: FallsDto["after"]): FallsDto => ({
    before: { edge: "session", atMs: T0 - 60_000 },
    tap: { atMs: T0, names: { names: "named", subjects: [person(1)] } },
    after,
    bandMs: 2000,
    resumes: [],
  });
  it.each([
    ["20 s after, no later instant", 20_000, 20_000 + 10_000],
    ["40 s after, no later instant", 40_000, 40_000 + 16_000],
    ["before its tap", -5_000, 10_000],
  ])("%s spans max(0,d) + max(0.4·max(0,d), 10 s)", (_, d, span) => {
    const r = rulerOf(falls({ edge: "session", atMs: null }), T0 + d);
    expect(r.span).toBeCloseTo(span);
    expect(r.after).toBeNull();
    expect(r.before).toBeCloseTo(-span / 2);
  });
  it("an after tap sets the span, and the dot is held inside", () => {
    const r = rulerOf(falls({ edge: "tap", atMs: T0 + 8000, names: { names: "undone" } }), T0 + 100_000);
    expect(r).toMatchObject({ span: 8000, after: 8000, dot: 12_000, band: 2000, nextBand: 6000 });
    expect(r.to).toBeCloseTo(12_000 + 480);
    expect(r.from).toBeCloseTo(-4000 - 480);
  });
});

describe("the ruler's spoken label", () => {
  const clock = (ms: number) => new Date(ms).toISOString().slice(11, 19);
  const named = (...ids: number[]) => ({ names: "named" as const, subjects: ids.map((i) => person(i)) });
  const group = (resolved: boolean) => ({
    names: "group" as const,
    group: resolved
      ? { reading: "resolved" as const, key: "g", field: "class", dimension: "Class", value: "3A", scope: { kind: "job" as const }, scopeField: null }
      : { reading: "not-read" as const },
  });
  it.each<[string, FallsDto, string]>([
    ["between the start of recording and no later tap",
      { before: { edge: "session", atMs: T0 - 60_000 }, tap: { atMs: T0, names: named(1) }, after: { edge: "session", atMs: null }, bandMs: 2000, resumes: [] },
      "Taken at Ann Lee's tap. Recording started at 09:59:00, then \u2068Ann Lee\u2069 at 10:00:00, then no later tap."],
    ["between an undone tap and one with conflicting edits, placed by somebody not listed",
      { before: { edge: "tap", atMs: T0 - 30_000, names: { names: "undone" } }, tap: { atMs: T0, names: named(9) }, after: { edge: "tap", atMs: T0 + 8000, names: { names: "unsettled" } }, bandMs: 2000, resumes: [] },
      "Taken at Ann Lee's tap. An undone tap at 09:59:30, then somebody not on this list at 10:00:00, then a tap with conflicting edits at 10:00:08."],
    ["between a read group and the end of recording, with the app restarted",
      { before: { edge: "tap", atMs: T0 - 5000, names: group(true) }, tap: { atMs: T0, names: named(1, 2) }, after: { edge: "session", atMs: T0 + 9000 }, bandMs: 2000, resumes: [T0 + 1000, T0 + 2000] },
      "Taken at Ann Lee's tap. Group photo, \u2068Class\u2069: \u20683A\u2069 at 09:59:55, then \u2068Ann Lee\u2069 and \u2068Bo Zed\u2069 at 10:00:00, then recording stopped at 10:00:09. Pexa restarted on the phone at 10:00:01 and 10:00:02, so a tap may be missing."],
    ["after a group not read",
      { before: { edge: "tap", atMs: T0 - 5000, names: group(false) }, tap: { atMs: T0, names: named(1, 9) }, after: { edge: "session", atMs: null }, bandMs: 2000, resumes: [] },
      "Taken at Ann Lee's tap. Group photo at 09:59:55, then \u2068Ann Lee\u2069 and 1 more at 10:00:00, then no later tap."],
    ["a tap naming four listed people and one not listed: every listed name, then how many more",
      { before: { edge: "session", atMs: T0 - 60_000 }, tap: { atMs: T0, names: named(1, 2, 3, 4, 9) }, after: { edge: "session", atMs: null }, bandMs: 2000, resumes: [] },
      "Taken at Ann Lee's tap. Recording started at 09:59:00, then \u2068Ann Lee\u2069, \u2068Bo Zed\u2069, \u2068Cy Dee\u2069, \u2068Di Eve\u2069, and 1 more at 10:00:00, then no later tap."],
  ])("%s names each edge and its time", (_, falls, label) => {
    expect(rulerLabel(falls, names, "At Ann Lee's tap", clock)).toBe(label);
  });
});

describe("details", () => {
  it.each([
    [1, "Landscape"], [3, "Landscape"], [2, "Landscape (mirrored)"], [4, "Landscape (mirrored)"],
    [5, "Portrait (mirrored)"], [7, "Portrait (mirrored)"], [6, "Portrait"], [8, "Portrait"], [0, "Landscape"],
  ])("orientation %d reads %s", (o, words) => {
    expect(orientationWords(o)).toBe(words);
  });
  it("a turned photo's size swaps its sides", () => {
    expect(sizeWords({ width: 4000, height: 3000, orientation: 6 })).toBe("3000 × 4000");
    expect(sizeWords({ width: 4000, height: 3000, orientation: 1 })).toBe("4000 × 3000");
  });
  const f = { time: (ms: number) => new Date(ms).toISOString().slice(11, 19), day: () => "4 May 2026", nameOf: () => null };
  it("one corrected photo with its tap", () => {
    const rows = detailRows([photo("a", { correctedAtMs: T0 + 5500, offsetMs: 5500, tapAtMs: T0 + 4200, orientation: 6 })], f);
    expect(rows).toEqual([
      { label: "Camera", value: "\u2068Canon EOS R6\u2069 \u2068B1\u2069" },
      { label: "Camera's clock", value: "10:00:00", note: "4 May 2026" },
      { label: "Corrected", value: "10:00:05", note: `after +5.5${NB}s` },
      { label: "Tap", value: "10:00:04", note: `1.3${NB}s before the photo` },
      { label: "Orientation", value: "Portrait" },
      { label: "Size", value: "3000 × 4000" },
    ]);
  });
  it("several photos leave out what they do not share", () => {
    const rows = detailRows([photo("a", { status: "tagged" }), photo("b", { status: "tagged", model: "Nikon Z6", shotAtMs: T0 + 60_000, width: null })], f);
    expect(rows.map((r) => r.label)).toEqual(["Assigned to", "Matched to", "Camera's clock", "Corrected", "Filed by", "Orientation"]);
    expect(rows[2].value).toBe("10:00:00 to 10:01:00");
    expect(rows[3].value).toBe("Not needed");
  });
  it("several photos show whom they are matched to only where they are matched alike", () => {
    const nameOf = (r: { key: string | null }) => (r.key === null ? null : (names.get(r.key) ?? null));
    const filed = (id: string, matched: number[]) => photo(id, { subjects: [person(2)], matched: matched.map((i) => person(i)) });
    const alike = detailRows([filed("a", [1]), filed("b", [1])], { ...f, nameOf });
    expect(alike.slice(0, 2)).toEqual([
      { label: "Assigned to", value: "\u2068Bo Zed\u2069" },
      { label: "Matched to", value: "\u2068Ann Lee\u2069" },
    ]);
    for (const picked of [[filed("a", [1]), filed("b", [2])], [filed("a", [1]), filed("b", [])]]) {
      expect(detailRows(picked, { ...f, nameOf }).map((r) => r.label)).not.toContain("Matched to");
    }
    const grouped = [photo("a", { matchedGroup: { reading: "not-read" } }), photo("b", {})];
    expect(detailRows(grouped, { ...f, nameOf }).map((r) => r.label)).not.toContain("Matched to");
  });
  it("a sync 45 seconds ago is just now", () => {
    expect(whenWords(0, 45_000)).toBe("just now");
  });
  it("a standing move: where it came from, and a match changed since", () => {
    const moved = { from: [person(1)], fromGroup: null, atMs: 5, changedSince: true, confirmed: false };
    const nameOf = (r: { key: string | null }) => (r.key === null ? null : (names.get(r.key) ?? null));
    const rows = detailRows([photo("a", { subjects: [person(2)], matched: [person(1), person(9)], moved })], { ...f, nameOf, when: () => "10:05" });
    expect(rows.slice(0, 2)).toEqual([
      { label: "Assigned to", value: "\u2068Bo Zed\u2069", note: "Moved from \u2068Ann Lee\u2069, 10:05" },
      { label: "Matched to", value: "\u2068Ann Lee\u2069", note: "The match has changed since the move: it now says \u2068Ann Lee\u2069 and Assigned to somebody this list does not name." },
    ]);
    const unnamed = detailRows([photo("a", { subjects: [person(2)], matched: [person(9)], moved: { ...moved, from: [person(9)] } })], { ...f, nameOf, when: () => "10:05" });
    expect(unnamed.slice(0, 2).map((r) => [r.value, r.note])).toEqual([
      ["\u2068Bo Zed\u2069", "Moved from Assigned to somebody this list does not name, 10:05"],
      ["Assigned to somebody this list does not name", "The match has changed since the move: it now says Assigned to somebody this list does not name."],
    ]);
    // A mixed list: the listed names, and the one the list does not name said as such beside them.
    const mixed = detailRows([photo("a", { subjects: [person(2)], moved: { ...moved, changedSince: false, from: [person(1), person(9)] } })], { ...f, nameOf, when: () => "10:05" });
    expect(mixed[0].note).toBe("Moved from \u2068Ann Lee\u2069 and Assigned to somebody this list does not name, 10:05");
    const confirmed = detailRows([photo("a", { subjects: [person(2)], moved: { ...moved, confirmed: true, changedSince: false } })], { ...f, nameOf, when: () => "10:05" });
    expect(confirmed[0]).toEqual({ label: "Assigned to", value: "\u2068Bo Zed\u2069", note: "Confirmed at 10:05" });
    expect(detailRows([photo("a", { subjects: [person(2)] })], { ...f, nameOf })[0].label).toBe("Camera");
    // Moved off a group: the group is named by its label, "Group photo" where it was not read.
    const grade = { reading: "resolved", key: "\u0000group\u0000group\u0000Grade 4\u0000within\u0000North", field: "group", dimension: "Grade", value: "4",
      scope: { kind: "named", value: "North" }, scopeField: "School" } as const;
    const offGroup = (fromGroup: PhotoDto["matchedGroup"], matchedGroup: PhotoDto["matchedGroup"]) =>
      detailRows([photo("a", { subjects: [person(2)], matchedGroup, moved: { ...moved, from: [], fromGroup, changedSince: true } })], { ...f, nameOf, when: () => "10:05" }).slice(0, 2);
    expect(offGroup({ reading: "not-read" }, { reading: "not-read" }).map((r) => r.note)).toEqual([
      "Moved from Group photo, 10:05",
      "The match has changed since the move: it now says Group photo.",
    ]);
    expect(offGroup(grade, grade).map((r) => [r.value, r.note])).toEqual([
      ["\u2068Bo Zed\u2069", "Moved from \u2068Grade\u2069: \u20684\u2069, 10:05"],
      ["\u2068Grade\u2069: \u20684\u2069 · \u2068North\u2069", "The match has changed since the move: it now says \u2068Grade\u2069: \u20684\u2069."],
    ]);
  });
});

describe("the pass a corrected photo is matched by", () => {
  const found: BodyOutcomeDto = { outcome: "found", detail: { photos: [], offsetMs: 500, windowMs: 1000, typed: false, secondUndecoded: null } };
  const pass = (device: string, at: number, body = "B1", outcome: BodyOutcomeDto = found) =>
    ({ device, phone: null, atMs: T0 + at, zoneKnown: true, bodies: [{ body, model: "M", outcome, designated: [] }] });
  const days = (...passes: ReturnType<typeof pass>[]): DayDto[] => [{ day: "2026-05-04", passes }];
  const corrected = (id: string, at: number, body = "B1") => photo(id, { correctedAtMs: T0 + at, offsetMs: 500, body });
  const foundAt = (offsetMs: number): BodyOutcomeDto => ({ outcome: "found", detail: { ...(found.detail as FoundDto), offsetMs } });
  it.each<[string, PhotoDto[], DayDto[], number | null]>([
    ["the nearer of two passes that found the camera", [corrected("a", 0)], days(pass("d", -3_600_000), pass("d", 7_200_000)), T0 - 3_600_000],
    ["a pass that did not find the camera is passed over", [corrected("a", 0)], days(pass("d", -60_000, "B1", { outcome: "nothing-shot-nearby" }), pass("d", 7_200_000)), T0 + 7_200_000],
    ["another camera's pass is passed over", [corrected("a", 0)], days(pass("d", -60_000, "B2")), null],
    ["two as near: the earlier", [corrected("a", 0)], days(pass("d", 60_000), pass("e", -60_000)), T0 - 60_000],
    // Two passes that day found two offsets: the photo names the pass whose offset it was corrected by, however near the other.
    ["the pass whose offset is the photo's, not the nearer", [corrected("a", 0)], days(pass("d", -60_000, "B1", foundAt(900)), pass("d", 7_200_000)), T0 + 7_200_000],
    ["photos sharing the pass", [corrected("a", 0), corrected("b", 60_000)], days(pass("d", 0), pass("d", 7_200_000)), T0],
    ["photos nearest different passes", [corrected("a", 0), corrected("b", 7_000_000)], days(pass("d", 0), pass("d", 7_200_000)), null],
    ["a photo not corrected", [photo("a")], days(pass("d", 0)), null],
  ])("%s", (_, picked, calibration, at) => {
    expect(correctingPass(picked, calibration)).toBe(at);
  });
});
