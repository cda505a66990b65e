import { describe, expect, it } from "vitest";

import type { BodyOutcomeDto, BodyRowDto, PhotoDto, PhotoRefDto } from "../../src/bindings";
import { bodiesFiledByCode, clocksWords, headingTally, looksNeeded, phonesOffered, previewWords, rowView, typedTime } from "../../src/photos/calibration";
import { photo, sheetOf } from "./photosFixture";

const NB = "\u00a0";
const ref = (id: string): PhotoRefDto => ({ id, tile: "t", thumbnail: "h", body: "B1", model: "M", shotAtMs: 0 });
const row = (outcome: BodyOutcomeDto, designated: PhotoRefDto[] = [], body = "B1"): BodyRowDto => ({ body, model: "Canon EOS R6", outcome, designated });
const facts = { byCode: false, held: () => true, hhmm: (ms: number) => new Date(ms).toISOString().slice(11, 16) };

describe("a calibration row", () => {
  it.each<[string, BodyRowDto, string, string, string[], boolean]>([
    ["found, one photo", row({ outcome: "found", detail: { photos: [ref("a")], offsetMs: -5500, windowMs: 1000, typed: false, secondUndecoded: null } }),
      `\u22125.5${NB}s Camera 5.5${NB}s fast`, `1 photo · within 1${NB}s`, ["read", "change"], false],
    ["found with a second unread and typed", row({ outcome: "found", detail: { photos: [ref("a"), ref("b")], offsetMs: 65500, windowMs: 400, typed: true, secondUndecoded: ref("c") } }),
      `+65.5${NB}s Camera 1${NB}min 5.5${NB}s slow`, `2 photos agree within 0.4${NB}s · a second photo did not read · typed by eye`, ["try", "read", "change"], true],
    ["contradicted by two", row({ outcome: "contradicted", detail: { photos: [ref("a"), ref("b")] } }),
      "The photos of the screen disagree", "2 photos of the screen were read, and their readings cannot both be right. Choose the one to trust.", ["read", "change"], true],
    ["none decoded with a designated photo", row({ outcome: "none-decoded", detail: { lookedAt: 3, fromMs: 0, toMs: 1, nearest: [] } }, [ref("d")]),
      "Screen photo named, no reading yet", "1 photo of the screen is named and none could be read. Read the time off the screen, or choose different photos.", ["read", "change"], true],
    ["none decoded", row({ outcome: "none-decoded", detail: { lookedAt: 1, fromMs: Date.UTC(2026, 0, 1, 9, 55), toMs: Date.UTC(2026, 0, 1, 10, 5), nearest: [] } }),
      "No photo of the screen found", "Looked at the one photo this camera took between 09:55 and 10:05. It shows no code.", ["pick"], true],
    ["nothing nearby", row({ outcome: "nothing-shot-nearby" }), "No photos near this pass",
      "This camera took nothing around the time of the pass. If the screen was photographed at another time, pick that photo.", ["pick"], false],
    ["no pass", row({ outcome: "no-pass-on-this-phone", detail: { photos: 4 } }), "Not calibrated for this day",
      "4 photos from this camera cannot be matched until it is. If the screen was photographed without a pass being marked, pick that photo.", ["pick"], true],
  ])("%s", (_, r, lead, basis, acts, look) => {
    expect(rowView(r, facts)).toMatchObject({ lead, basis, acts, look });
  });
  it("marks a found row with a second photo that did not read, but keeps its lead's colour", () => {
    const found = row({ outcome: "found", detail: { photos: [ref("a")], offsetMs: 0, windowMs: 1000, typed: false, secondUndecoded: ref("c") } });
    expect(rowView(found, facts)).toMatchObject({ look: true, plainLead: true });
    expect(rowView(row({ outcome: "contradicted", detail: { photos: [ref("a"), ref("b")] } }), facts)).toMatchObject({ look: true, plainLead: false });
  });
  it("a foreign screen offers Dismiss only while it holds the camera back", () => {
    const r = row({ outcome: "foreign-code", detail: { photo: ref("s"), session: "42" } });
    expect(rowView(r, facts).acts).toEqual(["dismiss", "read"]);
    expect(rowView(r, { ...facts, held: () => false })).toMatchObject({ acts: ["read"], basis: "Dismissed, so this camera's photos are filed by their access codes." });
  });
});

describe("the panel's heading", () => {
  const pass = (device: string, phone: string | null, bodies: BodyRowDto[]) => ({ device, phone, atMs: 0, zoneKnown: true, bodies });
  const contradicted = row({ outcome: "contradicted", detail: { photos: [ref("a"), ref("b")] } });
  it("a contradicted row needs a look", () => {
    const sheet = { ...sheetOf([]), calibration: { days: [{ day: "2026-05-04", passes: [pass("dev-aaaaaa111111", "Ann", [contradicted])] }], refused: null, attention: 1 } };
    const looks = looksNeeded(sheet, bodiesFiledByCode(sheet));
    expect(looks).toBe(1);
    expect(headingTally(sheet, looks)).toEqual({ tally: "1 pass on 1 day", attention: "1 reading needs a look" });
  });
  it("bodies filed by code need no look", () => {
    const nothing = row({ outcome: "none-decoded", detail: { lookedAt: 0, fromMs: 0, toMs: 0, nearest: [] } }, [], "B2");
    const sheet = {
      ...sheetOf([photo("x", { body: "B2", status: "tagged" }), photo("y", { body: "B2", status: null })]),
      calibration: { days: [{ day: "2026-05-04", passes: [pass("d1", "Ann", [nothing])] }], refused: null, attention: 1 },
    };
    const looks = looksNeeded(sheet, bodiesFiledByCode(sheet));
    expect(looks).toBe(0);
    expect(headingTally(sheet, looks).tally).toBe("1 camera on 1 day, all calibrated");
  });
  const found = row({ outcome: "found", detail: { photos: [ref("a")], offsetMs: 500, windowMs: 1000, typed: false, secondUndecoded: null } });
  const noPass = row({ outcome: "no-pass-on-this-phone", detail: { photos: 4 } });
  const code = photo("x", { status: "tagged", tagged: { tagged: "subjects", subjects: [] } });
  it.each<[string, BodyRowDto[][], number, "read" | "nothing-here", PhotoDto[], { text: string; look: boolean; passes: string | null }]>([
    ["one decoded pass", [[found]], 0, "read", [], { text: "All calibrated", look: false, passes: "1 pass on 1 day" }],
    ["two passes, two readings to look at", [[found], [contradicted]], 2, "read", [], { text: "2 readings need a look", look: true, passes: "2 passes on 1 day" }],
    ["only entries with no pass", [[noPass]], 1, "read", [code], { text: "No calibration pass in the cameras' logs yet", look: false, passes: null }],
    ["no pass, the logs not here and codes read", [[noPass]], 1, "nothing-here", [code], { text: "Not needed: filed by access code", look: false, passes: null }],
    ["no pass and the logs not here, but no code read", [], 0, "nothing-here", [], { text: "No calibration pass in the cameras' logs yet", look: false, passes: null }],
  ])("the job tab's clocks: %s", (_, passes, attention, journals, photos, words) => {
    const days = passes.length === 0 ? [] : [{ day: "2026-05-04", passes: passes.map((bodies, i) => pass(`d${i}`, "Ann", bodies)) }];
    const sheet = { ...sheetOf(photos, { journals: { journals } }), calibration: { days, refused: null, attention } };
    expect(clocksWords(sheet)).toEqual(words);
  });
  it("phones named alike carry their device's last six characters", () => {
    const sheet = {
      ...sheetOf([]),
      calibration: { days: [{ day: "d", passes: [pass("dev-aaaaaa111111", "Ann", []), pass("dev-bbbbbb222222", "Ann", []), pass("dev-cccccc333333", null, [])] }], refused: null, attention: 0 },
    };
    expect(phonesOffered(sheet).map((p) => p.label)).toEqual([
      "\u2068Ann\u2069's phone (…111111)",
      "\u2068Ann\u2069's phone (…222222)",
      "A phone not named in this job (…333333)",
    ]);
  });
});

describe("a time read by eye", () => {
  it.each([
    ["10:00", "10:00:00"],
    ["09:59:30", "09:59:30"],
    ["9:59", null],
    ["24:00", null],
    ["10:00:0", null],
  ])("%s is %s", (text, time) => {
    expect(typedTime(text)).toBe(time);
  });
  const shot = Date.UTC(2026, 4, 4, 10, 0, 5, 500);
  it.each([
    ["10:00", `Camera 5.5${NB}s fast: every photo from this camera on this day would be moved 5.5${NB}s earlier.`],
    ["10:00:06", `Camera 0.5${NB}s slow: every photo from this camera on this day would be moved 0.5${NB}s later.`],
  ])("%s previews", (text, words) => {
    expect(previewWords(text, shot)).toBe(words);
  });
  it("a time that agrees moves nothing", () => {
    expect(previewWords("10:00:05", Date.UTC(2026, 4, 4, 10, 0, 5, 40))).toBe("Camera's clock agrees with the screen: nothing from this camera on this day would be moved.");
  });
  it("a time more than 12 hours away is placed on the next or previous day", () => {
    const lateShot = Date.UTC(2026, 4, 4, 23, 59, 50);
    expect(previewWords("00:00:00", lateShot)).toBe(`Camera 10${NB}s slow: every photo from this camera on this day would be moved 10${NB}s later.`);
    expect(previewWords("not", lateShot)).toBeNull();
  });
});
