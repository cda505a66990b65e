import { describe, expect, it } from "vitest";
import type { Canceling, ScanStateDto, Scanned } from "../../src/bindings";
import {
  bandOf,
  boundText,
  camerasRowCount,
  cancelBody,
  cancelingWords,
  clocksRowText,
  detailLine,
  foldStep,
  meterWidth,
  pausedCount,
  pausedWords,
  photosRowText,
  scannedWords,
  startRunning,
  stopInert,
  type Band,
} from "../../src/scan/words";

const body = (b: string, photos: number) => ({ body: b, model: "Cam", photos });
const state = (over: Partial<ScanStateDto>): ScanStateDto => ({
  folder: "/shoot/Day 1/",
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

describe("the step fold", () => {
  it("follows each step of its own job only", () => {
    let r = startRunning(7, null);
    r = foldStep(r, 7, { step: "found", detail: { photos: 12, skippedBackups: 0, skippedOther: 0, unreadableDirs: 0 } });
    expect([r.step, r.of, r.done]).toEqual(["found", 12, 0]);
    r = foldStep(r, 7, { step: "read", detail: { done: 5, of: 12, bodies: [body("A", 5)] } });
    expect([r.done, r.bodies.length]).toEqual([0, 1]);
    const recent = [{ id: "a.jpg", tile: "t", thumbnail: "u", body: "A", model: "Cam", shotAtMs: 1 }];
    r = foldStep(r, 7, { step: "thumbnailed", detail: { done: 9, of: 12, recent } });
    expect([r.done, r.bodies.length, r.recent]).toEqual([9, 1, recent]);
    const other = foldStep(r, 8, { step: "pausing" });
    expect(other).toBe(r);
    r = foldStep(r, 7, { step: "pausing" });
    expect([r.step, r.done, r.of]).toEqual(["pausing", 9, 12]);
    expect(stopInert(r.step)).toBe(true);
    expect(stopInert(foldStep(r, 7, { step: "canceling" }).step)).toBe(true);
    expect(stopInert("read")).toBe(false);
  });
});

describe("the band", () => {
  it("draws the followed scan first, then the sheet's phase", () => {
    const run = { ...startRunning(7, null), of: 12 };
    const band = bandOf(7, run, state({ kept: true, cancelable: false, cancelTakesOff: 2 }));
    expect(band).toMatchObject({ band: "scanning", done: 0, of: 12, kept: true, cancelable: false, cancelTakesOff: 2 });
    expect(bandOf(7, startRunning(7, null), null)).toMatchObject({ kept: false, cancelable: true, cancelTakesOff: 0 });
    expect(bandOf(8, run, null)).toEqual({ band: "no-folder" });
    expect(bandOf(7, null, state({ state: { phase: "bound" } }))).toEqual({ band: "bound", folder: "/shoot/Day 1/" });
    for (const phase of ["scanning", "paused", "interrupted"] as const)
      expect(bandOf(7, null, state({ state: { phase, detail: { done: 3, of: null } } }))).toMatchObject({ band: "paused", done: 3 });
    expect(bandOf(7, null, state({ state: { phase: "scanned", detail: { photos: 4, bodies: 1, finishedAtMs: 9 } } }))).toEqual({
      band: "rest",
      photos: 4,
      bodies: 1,
      finishedAtMs: 9,
    });
  });

  it("words its counts, one and many", () => {
    expect(boundText("/shoot/Day 1/")).toBe("The photos in \u201cDay 1\u201d have not been read yet. Nothing is moved or copied.");
    expect(boundText(null)).toBe("The photos have not been read yet. Nothing is moved or copied.");
    expect(pausedCount(3, 12)).toBe("\u00b7 3 of 12 photos");
    expect(pausedCount(0, 1)).toBe("\u00b7 0 of 1 photo");
    expect(pausedCount(1, null)).toBe("\u00b7 1 photo read");
    expect(pausedCount(5, null)).toBe("\u00b7 5 photos read");
    const lines: [Parameters<typeof detailLine>, string][] = [
      [["scanning", 1, 3, 12], "1 camera"],
      [["scanning", 0, 0, 12], ""],
      [["paused", 2, 3, 12], "2 cameras \u00b7 9 still to scan"],
      [["paused", 2, 3, null], "2 cameras"],
      [["paused", 0, 0, 12], "0 cameras \u00b7 12 still to scan"],
      [["paused", 0, 0, null], "0 cameras"],
    ];
    for (const [args, line] of lines) expect(detailLine(...args), args.join(" ")).toBe(line);
    expect([meterWidth(3, 12), meterWidth(3, null), meterWidth(0, 0)]).toEqual([25, 0, 0]);
  });
});

describe("the cancel question", () => {
  const paused = (over: Partial<Extract<Band, { band: "paused" }>>): Band => ({
    band: "paused",
    done: 1,
    of: 2,
    bodies: [],
    interrupted: false,
    kept: false,
    cancelable: true,
    cancelTakesOff: 0,
    ...over,
  });
  it("says what a first scan throws away", () => {
    expect(cancelBody(paused({ done: 1 }))).toBe(
      "The 1 photo scanned so far is thrown away and the job goes back to having no folder. The photos themselves are not touched.",
    );
    expect(cancelBody(paused({ done: 7 }))).toMatch(/^The 7 photos scanned so far are thrown away/);
    expect(cancelBody({ band: "no-folder" })).toMatch(/^The 0 photos scanned so far are/);
  });
  it("says what a rescan keeps and takes off", () => {
    const kept = "The job goes back to its last finished scan, with its photos and work kept.";
    const tail = " The photos themselves are not touched.";
    expect(cancelBody(paused({ kept: true }))).toBe(kept + tail);
    expect(cancelBody(paused({ kept: true, cancelTakesOff: 1 }))).toBe(kept + " The folder added since then comes off the job." + tail);
    expect(cancelBody(paused({ kept: true, cancelTakesOff: 3 }))).toBe(kept + " The 3 folders added since then come off the job." + tail);
  });
});

describe("outcome words", () => {
  it("words every scan outcome", () => {
    const cases: [Scanned, string | null, boolean?][] = [
      [{ outcome: "finished", detail: { photos: 12, bodies: [body("A", 7), body("B", 5)], unreadable: 0, recovered: [], missing: [], sharing: [] } }, "Scanned 12 photos from 2 cameras.", false],
      [{ outcome: "finished", detail: { photos: 1, bodies: [body("A", 1)], unreadable: 0, recovered: [], missing: [], sharing: [] } }, "Scanned 1 photo from 1 camera.", false],
      // A rename over a photo cut short on a card: the photo put back from its copy, or missing.
      [
        { outcome: "finished", detail: { photos: 2, bodies: [body("A", 2)], unreadable: 0, recovered: ["A/IMG_1.JPG"], missing: [], sharing: [] } },
        "Scanned 2 photos from 1 camera. \u2068A/IMG_1.JPG\u2069 was put back in place from the copy a cut-short write left beside it.",
        false,
      ],
      [
        { outcome: "finished", detail: { photos: 1, bodies: [body("A", 1)], unreadable: 0, recovered: ["a", "b"], missing: ["c"], sharing: [] } },
        "Scanned 1 photo from 1 camera. 2 photos were put back in place from the copies a cut-short write left beside them: \u2068a\u2069, \u2068b\u2069. \u2068c\u2069, which codes were written into, is missing from its folder.",
        true,
      ],
      [
        { outcome: "finished", detail: { photos: 0, bodies: [], unreadable: 0, recovered: [], missing: ["1", "2", "3", "4", "5", "6", "7"], sharing: [] } },
        "Scanned 0 photos from 0 cameras. 7 photos that codes were written into are missing from their folders: \u20681\u2069, \u20682\u2069, \u20683\u2069, \u20684\u2069, \u20685\u2069 and 2 more.",
        true,
      ],
      // Both names left on a card where they may share its clusters: neither removed, the card to be checked.
      [
        { outcome: "finished", detail: { photos: 3, bodies: [body("A", 3)], unreadable: 0, recovered: [], missing: [], sharing: ["A/IMG_3.JPG"] } },
        "Scanned 3 photos from 1 camera. \u2068A/IMG_3.JPG\u2069 and the copy a cut-short write left beside it may share their data on the card, so Pexa leaves both as they are. Have the card checked on a computer, then remove the copy.",
        true,
      ],
      [
        { outcome: "finished", detail: { photos: 3, bodies: [body("A", 3)], unreadable: 0, recovered: [], missing: [], sharing: ["x", "y"] } },
        "Scanned 3 photos from 1 camera. 2 photos and the copies a cut-short write left beside them may share their data on the card, so Pexa leaves them as they are: \u2068x\u2069, \u2068y\u2069. Have the card checked on a computer, then remove the copies.",
        true,
      ],
      [{ outcome: "paused", detail: { done: 1, of: 2 } }, null],
      [{ outcome: "canceled" }, "Scan canceled. This job has no folder now.", false],
      [{ outcome: "canceled-and-kept" }, "Scan canceled. This job keeps its photos.", false],
      [{ outcome: "could-not-go-back" }, "This computer could not return the job to its last finished scan, so it stays paused. The Diagnostics window has the detail.", true],
      [{ outcome: "could-not-be-removed" }, "This computer could not remove what the scan had read, so it stays paused. The Diagnostics window has the detail.", true],
      [{ outcome: "refused", detail: { refusal: "no-login" } }, "Nobody is signed in.", true],
      [{ outcome: "refused", detail: { refusal: "no-folder" } }, "This job has no folder to scan yet.", true],
      [{ outcome: "refused", detail: { refusal: "folder-not-there" } }, "The folder is not where it was. What was scanned is kept; put the drive back and continue.", true],
      [{ outcome: "refused", detail: { refusal: "a-scan-is-running" } }, "Another job's photos are being scanned. One scan at a time on this computer.", true],
      [{ outcome: "refused", detail: { refusal: "could-not-be-kept", why: "disk full" } }, "This computer could not keep what it read: disk full. The Diagnostics window has the detail.", true],
    ];
    for (const [s, text, fault] of cases) {
      const said = scannedWords(s, "computer");
      expect(said?.text ?? null).toBe(text);
      if (said) expect(said.fault).toBe(fault);
    }
  });

  it("words every pause and cancel answer", () => {
    expect(pausedWords({ outcome: "asked" })).toBeNull();
    expect(pausedWords({ outcome: "not-scanning" })).toEqual({ text: "Nothing is being scanned.", fault: false });
    expect(pausedWords({ outcome: "another-jobs" })).toEqual({ text: "The scan running is another job's.", fault: false });
    const cases: [Canceling, string | null, boolean?][] = [
      [{ outcome: "asked" }, null],
      [{ outcome: "the-upload-left-work", left: { toFix: 3, failed: 1 } }, null],
      [{ outcome: "canceled" }, "Scan canceled. This job has no folder now.", false],
      [{ outcome: "canceled-and-kept" }, "Scan canceled. This job keeps its photos.", false],
      [{ outcome: "not-scanning" }, "Nothing is being scanned.", false],
      [{ outcome: "another-jobs" }, "The scan running is another job's.", false],
      [{ outcome: "photos-still-carry-codes" }, "The photos in this folder still carry access codes. Reset them before canceling.", true],
      [{ outcome: "an-upload-is-in-progress" }, "This job is still uploading. Try again once it is done.", true],
      [{ outcome: "the-upload-record-will-not-read" }, "This job's upload record could not be read. Diagnostics has the info to send to the support team.", true],
      [{ outcome: "unchanged" }, "That job is unchanged. Try again.", true],
      [{ outcome: "only-continues" }, "This scan cannot be canceled. Continue it to finish.", true],
      [{ outcome: "could-not-go-back" }, "This computer could not return the job to its last finished scan, so it stays paused. The Diagnostics window has the detail.", true],
      [{ outcome: "could-not-be-removed" }, "This computer could not remove what the scan had read, so it stays paused. The Diagnostics window has the detail.", true],
    ];
    for (const [c, text, fault] of cases) {
      const said = cancelingWords(c, "computer");
      expect(said?.text ?? null).toBe(text);
      if (said) expect(said.fault).toBe(fault);
    }
  });
});

describe("the inspector's scan rows", () => {
  const running = (of: number | null, done: number): Band => ({ ...bandOf(7, { ...startRunning(7, null), of, done }, null) });
  const paused = (of: number | null, done: number): Band => bandOf(7, null, state({ state: { phase: "paused", detail: { done, of } } }));
  const now = Date.UTC(2026, 5, 1, 12);
  const rest = (agoMs: number): Band => ({ band: "rest", photos: 1200, bodies: 3, finishedAtMs: now - agoMs });

  it("words the photos, cameras and clocks of every band", () => {
    const cases: [string, Band, string | null, number | null, string | null][] = [
      ["no folder", { band: "no-folder" }, null, null, "Nothing to calibrate until there are photos"],
      ["bound", { band: "bound", folder: "/a" }, "Not scanned yet", null, "Looked for once the photos are scanned"],
      ["scanning, total unknown", running(null, 0), "Scanning…", 0, "Scanning…"],
      ["scanning", running(12, 4), "Scanning… 4 of 12", 0, "Scanning…"],
      ["paused, one photo", paused(1, 0), "Paused \u00b7 0 of 1 photo", 0, "Looked for once the photos are scanned"],
      ["paused, total unknown", paused(null, 1), "Paused \u00b7 1 photo read", 0, "Looked for once the photos are scanned"],
      ["at rest", rest(30_000), "1200 · scanned just now", 3, null],
    ];
    for (const [what, band, photos, cameras, clocks] of cases) {
      expect([what, photosRowText(band, now), camerasRowCount(band), clocksRowText(band)]).toEqual([what, photos, cameras, clocks]);
    }
  });
});
