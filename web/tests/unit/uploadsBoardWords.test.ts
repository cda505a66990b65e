import { beforeAll, describe, expect, it } from "vitest";

import {
  bandTally,
  cellOf,
  diagnosticsLines,
  durationText,
  faceLabel,
  faceOf,
  faceSymbol,
} from "../../src/upload/beside";
import {
  announcements,
  boardLocale,
  controlLabel,
  controlShown,
  dotShown,
  failureText,
  FailureGathering,
  fixIsGroup,
  fixLines,
  gbText,
  labelPercent,
  queueStopText,
  remainingText,
  remedyText,
  shapeOf,
  sizeText,
  statusOf,
  whoText,
  type Head,
  type Piece,
} from "../../src/upload/boardWords";
import type { FailureShown, FixKindShown, RemedyShown, RowShown, UploadRow } from "../../src/upload/shown";
import { boardRow, endedStanding, failed, fix, left, photosOf, reading, uploadingStanding, waitingStanding } from "./boardFixture";

const P = "GotPhoto";
const NBSP = "\u00a0";
const items = { movePhoto: "Move Photo", addCode: "Add Code" };
// A fix line as read aloud: the menu item names drawn bold read as plain words.
const piecesText = (pieces: Piece[]) => pieces.map((p) => (typeof p === "string" ? p : p.bold)).join("");

beforeAll(() => {
  boardLocale.tag = "en";
});

describe("sizes", () => {
  it.each([
    [1_250_000_000, `1.3${NBSP}GB`],
    [1_249_999_999, `1.2${NBSP}GB`],
    [2_000_000_000, `2${NBSP}GB`],
    [5_000_000_000_000_000, `5000000${NBSP}GB`],
  ])("%d bytes read %s", (bytes, text) => expect(gbText(bytes)).toBe(text));

  it.each([
    [94_999_999, `95${NBSP}MB`],
    [400_000, `1${NBSP}MB`],
    [0, `1${NBSP}MB`],
    [1_500_000, `2${NBSP}MB`],
    [95_000_000, `0.1${NBSP}GB`],
    [1_250_000_000, `1.3${NBSP}GB`],
  ])("size of %d bytes reads %s", (bytes, text) => expect(sizeText(bytes)).toBe(text));
});

describe("the label's percent", () => {
  it.each([
    [0, 0, 0],
    [5, 5, 100],
    [6, 5, 100],
    [199, 200, 99],
    [1, 3, 33],
    [1, 2, 50],
    [0, 7, 0],
  ])("%d of %d is %d", (finished, photos, p) => expect(labelPercent(finished, photos)).toBe(p));
});

describe("people and album lists", () => {
  it("joins people the reader's way and albums with and", () => {
    expect(whoText(["Ann", "Ben", "Cy"], false)).toBe("\u2068Ann\u2069, \u2068Ben\u2069, and \u2068Cy\u2069");
    expect(whoText(["Ann"], true)).toBe("Group photo");
    expect(whoText([], false)).toBeNull();
    expect(remedyText({ remedy: "album-for-everyone", albums: ["A", "B"] }, P)).toMatch(/^\u2068A\u2069 and \u2068B\u2069 are albums/);
    expect(remedyText({ remedy: "album-for-everyone", albums: ["A", "B", "C"] }, P)).toMatch(/^\u2068A\u2069, \u2068B\u2069, and \u2068C\u2069 are albums/);
  });
});

describe("remaining time", () => {
  const u = (over: object) => uploadingStanding({ toSend: 1_000_000, photoBytes: 1, rate: 1000, steadiness: "steady", ...over }) as never;
  it.each([
    [{ toSend: null }, null],
    [{ photoBytes: 0 }, null],
    [{ photoBytes: 1_000_000 }, null],
    [{ steadiness: "unread" }, null],
    [{ steadiness: "unsteady" }, "hit some cobwebs on the interweb"],
    [{ rate: 0 }, "hit some cobwebs on the interweb"],
    [{ toSend: 100_000_001, rate: 1 }, "hit some cobwebs on the interweb"],
    [{ toSend: 30_001, rate: 1000 }, "about 1 minute left"],
    [{ toSend: 180_001, rate: 1000 }, "about 3 minutes left"],
    [{ toSend: 3_540_001, rate: 1000 }, "about 59 minutes left"],
    [{ toSend: 3_600_001, rate: 1000 }, "about 1 hour left"],
    [{ toSend: 9_000_001, rate: 1000 }, "about 3 hours left"],
  ])("%j gives %s", (over, text) => expect(remainingText(u(over))).toBe(text));
});

describe("status lines", () => {
  const now = new Date(2026, 5, 10, 15).getTime();
  const status = (standing: RowShown, head: Head = null, over: Partial<UploadRow> = {}) => {
    const s = statusOf(boardRow(1, "Lincoln", standing, over), head, P, now);
    return [s.status.text, s.status.alert, s.second?.text ?? null, s.second?.alert ?? null];
  };
  const stopped = (remedy: RemedyShown): RowShown => ({
    standing: "stopped",
    atMs: 0,
    photos: photosOf(1, 2),
    remedy,
    cause: { cause: "no-room", needed: 1, free: 0 },
    toFix: [],
    fixed: [],
  });
  it.each<[string, RowShown, Head, unknown[]]>([
    ["paused head", waitingStanding({ uploaded: 3 }), "paused", ["Paused · 3 of 10 photos", false, null, null]],
    ["stopped head", waitingStanding({ uploaded: 3 }), "stopped", ["Stopped · 3 of 10 photos", false, null, null]],
    ["head without photos", waitingStanding({ photos: null }), "paused", ["Waiting", false, null, null]],
    ["waiting", waitingStanding({ photos: 1 }), null, ["Waiting · 1 photo", false, null, null]],
    ["uploading", uploadingStanding({ finished: 3, photos: 10 }), null, ["3 of 10 photos", false, null, null]],
    [
      "uploading with failures and time left",
      uploadingStanding({ finished: 3, photos: 10, failed: [failed("a")], toSend: 120_001, photoBytes: 1, rate: 1000, steadiness: "steady" }),
      null,
      ["3 of 10 photos · about 2 minutes left", false, "1 photo did not upload", true],
    ],
    ["ended with fixes", endedStanding({ toFix: [fix("a", 0)] }), null, ["Uploaded · 1 photo to fix in GotPhoto", true, null, null]],
    [
      "ended with fixes and left photos",
      endedStanding({ toFix: [fix("a", 0)], notUploaded: [left("b")], unconfirmed: [left("c")] }),
      null,
      ["Uploaded · 1 photo to fix in GotPhoto", true, "2 photos did not upload", true],
    ],
    ["ended unfinished", endedStanding({ unconfirmed: [left("c")] }), null, ["Unfinished · 1 photo did not upload", true, null, null]],
    ["ended today", endedStanding({ atMs: now - 3600_000 }), null, ["Uploaded and filed · 10 photos · today", false, null, null]],
    ["ended yesterday", endedStanding({ atMs: now - 20 * 3600_000 }), null, ["Uploaded and filed · 10 photos · yesterday", false, null, null]],
    ["ended earlier", endedStanding({ atMs: new Date(2026, 2, 4, 12).getTime() }), null, ["Uploaded and filed · 10 photos · Mar 4", false, null, null]],
    [
      "discarded with fixes",
      { standing: "discarded", atMs: 0, photos: photosOf(3, 10), toFix: [fix("a", 0)], fixed: [], failed: [left("b")] },
      null,
      ["Stopped · 3 of 10 photos uploaded", false, "1 photo to fix in GotPhoto", true],
    ],
    [
      "discarded with failures",
      { standing: "discarded", atMs: 0, photos: photosOf(1, null), toFix: [], fixed: [], failed: [left("b"), left("c")] },
      null,
      ["Stopped · 1 photo uploaded", false, "2 photos did not upload", true],
    ],
    ["interrupted", { standing: "interrupted", photos: photosOf(3, 10), toFix: [fix("a", 0)], fixed: [] }, null, ["Stopped · 3 of 10 photos uploaded", false, null, null]],
    [
      "stopped for room",
      stopped({ remedy: "free-space", needed: 1_250_000_000, free: 2_000_000_000 }),
      null,
      [
        "Not enough room on GotPhoto",
        true,
        `Needs 1.3${NBSP}GB, and 2${NBSP}GB is free. Make room in GotPhoto, then upload again. Deleted albums use space until GotPhoto's trash is emptied.`,
        false,
      ],
    ],
    ["stopped otherwise", stopped({ remedy: "try-later" }), null, ["GotPhoto could not accept this job right now, so uploading stopped. Try again later.", true, null, null]],
    [
      "unreadable",
      { standing: "unreadable" },
      null,
      ["This job's upload record could not be read. Diagnostics has the info to send to the support team.", true, null, null],
    ],
  ])("%s", (_, standing, head, expected) => expect(status(standing, head)).toEqual(expected));

  it("a stopping row that is still active reads Stopping…, not as an alert", () => {
    expect(status(uploadingStanding({ failed: [failed("a")] }), null, { stopping: true })).toEqual(["Stopping…", false, "1 photo did not upload", true]);
    expect(status(endedStanding(), null, { stopping: true })[0]).toMatch(/^Uploaded and filed/);
  });
});

describe("remedy, queue-stop and failure texts", () => {
  it.each<[RemedyShown, string]>([
    [{ remedy: "sign-in-again" }, "GotPhoto would not accept this login, so uploading stopped. Sign out and in again under Account."],
    [{ remedy: "download-again" }, "This job changed in GotPhoto, so uploading stopped. Download it again, then upload again."],
    [{ remedy: "try-later" }, "GotPhoto could not accept this job right now, so uploading stopped. Try again later."],
    [{ remedy: "contact-support" }, "Uploading stopped. Diagnostics has the info to send to the support team."],
    [
      { remedy: "album-for-everyone", albums: ["Class 1"] },
      "\u2068Class 1\u2069 is an album for everyone in GotPhoto, so a person's photos there would be offered to every customer. Rename it in GotPhoto or choose other albums.",
    ],
    [
      { remedy: "album-for-everyone", albums: ["A", "B"] },
      "\u2068A\u2069 and \u2068B\u2069 are albums for everyone in GotPhoto, so a person's photos there would be offered to every customer. Rename them in GotPhoto or choose other albums.",
    ],
  ])("remedy %j", (remedy, text) => expect(remedyText(remedy, P)).toBe(text));

  it("queue stops", () => {
    expect(queueStopText({ stop: "login-refused" }, P)).toBe(remedyText({ remedy: "sign-in-again" }, P));
    expect(queueStopText({ stop: "unreachable" }, P)).toBe("Pexa could not reach GotPhoto, so uploading stopped. Try again later.");
    expect(queueStopText({ stop: "not-kept", why: "disk full" }, P)).toBe("Uploading stopped. Diagnostics has the info to send to the support team.");
  });

  it.each<[FailureShown, string]>([
    [{ failure: "refused", status: 413 }, "GotPhoto did not accept this photo."],
    [{ failure: "never-answered", status: 0 }, "GotPhoto did not accept this photo."],
    [{ failure: "did-not-settle" }, "GotPhoto did not accept this photo."],
    [{ failure: "unreadable" }, "Changed while uploading. Upload again to include it."],
    [{ failure: "not-sent", refusal: "unreadable" }, "Changed while uploading. Upload again to include it."],
    [{ failure: "not-sent", refusal: "code-remains" }, "A code in this photo could not be removed, so it was not uploaded."],
    [{ failure: "not-filed", status: 0 }, "Pexa could not confirm who it is filed under in GotPhoto."],
    [{ failure: "filings-will-not-read" }, "Pexa could not confirm who it is filed under in GotPhoto."],
    [{ failure: "unplaced" }, "Pexa could not tell where this photo is in GotPhoto. Upload again later."],
  ])("failure %j", (failure, text) => expect(failureText(failure, P)).toBe(text));
});

describe("fix lines", () => {
  const again = "Delete it in GotPhoto, then upload again.";
  it.each<[FixKindShown, string | null, string | null]>([
    [{ fix: "move", from: "Ann", to: "Ben" }, "Now \u2068Ben\u2069's, filed under \u2068Ann\u2069.", "In GotPhoto, use Move Photo from \u2068Ann\u2069 to \u2068Ben\u2069."],
    [
      { fix: "replace-code", from: "Ann", to: "Ben" },
      "Now \u2068Ben\u2069's, filed under \u2068Ann\u2069.",
      "In GotPhoto, use Add Code on this photo, with \u2068Ben\u2069's code in place of \u2068Ann\u2069's.",
    ],
    [{ fix: "move", from: null, to: "Ben" }, null, null],
    [{ fix: "replace-code", from: "Ann", to: null }, null, null],
    [{ fix: "delete", why: { wrong: "in-another-album", album: "Class 1", belongsIn: "Class 2" } }, "Now belongs in \u2068Class 2\u2069, uploaded to \u2068Class 1\u2069.", again],
    [{ fix: "delete", why: { wrong: "in-another-album", album: null, belongsIn: "Class 2" } }, null, again],
    [{ fix: "delete", why: { wrong: "filed-under-somebody-else", filed: ["Ann"], wanted: ["Ben", "Cy"] } }, "Now \u2068Ben\u2069 and \u2068Cy\u2069's, filed under \u2068Ann\u2069.", again],
    [{ fix: "delete", why: { wrong: "filed-under-somebody-else", filed: ["Ann"], wanted: [] } }, "Now nobody's, filed under \u2068Ann\u2069.", again],
    [{ fix: "delete", why: { wrong: "filed-under-somebody-else", filed: null, wanted: ["Ben"] } }, null, again],
    [{ fix: "delete", why: { wrong: "filed-under-somebody-else", filed: [], wanted: ["Ben"] } }, null, again],
    [{ fix: "delete", why: { wrong: "no-longer-delivered", filed: [], group: true } }, "Now not matched, uploaded as a group photo.", "Delete it in GotPhoto."],
    [{ fix: "delete", why: { wrong: "no-longer-delivered", filed: ["Ann"], group: false } }, "Now nobody's, filed under \u2068Ann\u2069.", "Delete it in GotPhoto."],
    [{ fix: "delete", why: { wrong: "no-longer-delivered", filed: [], group: false } }, null, "Delete it in GotPhoto."],
    [{ fix: "delete", why: { wrong: "kind-changed", filed: [], wanted: ["Ben"] } }, "Now \u2068Ben\u2069's, uploaded as a group photo.", again],
    [{ fix: "delete", why: { wrong: "kind-changed", filed: [], wanted: [] } }, "Now a group photo, filed under nobody.", again],
    [{ fix: "delete", why: { wrong: "kind-changed", filed: ["Ann", "Ben"], wanted: [] } }, "Now a group photo, filed under \u2068Ann\u2069 and \u2068Ben\u2069.", again],
    [{ fix: "maybe-duplicate" }, "May be a second copy of this photo.", "Check it in GotPhoto and delete it if so."],
  ])("%j", (kind, why, how) => {
    const lines = fixLines(fix("a", 0, kind), P, items);
    expect(lines.why).toBe(why);
    expect(lines.how === null ? null : piecesText(lines.how)).toBe(how);
  });

  it("draws the menu items bold and leaves the how line out without them", () => {
    const move = fix("a", 0, { fix: "move", from: "Ann", to: "Ben" });
    expect(fixLines(move, P, items).how).toContainEqual({ bold: "Move Photo" });
    expect(fixLines(move, P, null)).toEqual({ why: "Now \u2068Ben\u2069's, filed under \u2068Ann\u2069.", how: null });
  });

  it("names a group photo except where it is deleted for its kind", () => {
    expect(fixIsGroup(fix("a", 0, { fix: "maybe-duplicate" }, true))).toBe(true);
    expect(fixIsGroup(fix("a", 0, { fix: "maybe-duplicate" }, false))).toBe(false);
    expect(fixIsGroup(fix("a", 0, { fix: "delete", why: { wrong: "kind-changed", filed: [], wanted: [] } }, true))).toBe(false);
    expect(fixIsGroup(fix("a", 0, { fix: "delete", why: { wrong: "no-longer-delivered", filed: [], group: true } }, true))).toBe(false);
    expect(fixIsGroup(fix("a", 0, { fix: "delete", why: { wrong: "no-longer-delivered", filed: [], group: false } }, true))).toBe(true);
  });
});

describe("the control", () => {
  const up = (finished: number, over: object = {}) => boardRow(1, "Lincoln", uploadingStanding({ finished, photos: 200, filled: 500_000, ...over }));
  it("is shown only with rows that are not cleared, or another login's rows", () => {
    expect(controlShown(null)).toBe(false);
    expect(controlShown(reading([boardRow(1, "A", endedStanding(), { cleared: true })]))).toBe(false);
    const elsewhere = reading([], { elsewhere: { login: null, jobs: 1, rows: [boardRow(2, "B", waitingStanding({ uploaded: 5 }))] } });
    expect(controlShown(elsewhere)).toBe(true);
    expect(shapeOf(elsewhere)).toEqual({ shape: "paused", fraction: 0.5 });
    expect(controlLabel(elsewhere, P)).toBe("Uploads, paused until another login signs in");
  });

  it.each<[string, ReturnType<typeof reading>, object, string, boolean]>([
    ["uploading", reading([up(199, { failed: [failed("a")] })]), { shape: "uploading", fraction: 0.5 }, "Uploads, \u2068Lincoln\u2069, 99 percent, 1 photo did not upload", true],
    [
      "stopped queue",
      reading([boardRow(1, "A", waitingStanding({ uploaded: 2 }))], {}, { state: "stopped", stop: { stop: "unreachable" } }),
      { shape: "stopped", fraction: 0.2 },
      "Uploads, stopped, Pexa could not reach GotPhoto",
      true,
    ],
    [
      "login refused",
      reading([boardRow(1, "A", waitingStanding())], {}, { state: "stopped", stop: { stop: "login-refused" } }),
      { shape: "stopped", fraction: 0 },
      "Uploads, stopped, GotPhoto would not accept this login",
      true,
    ],
    [
      "paused",
      reading([boardRow(1, "A", waitingStanding({ photos: null }))], {}, { state: "paused", pause: { pause: "signed-out" } }),
      { shape: "paused", fraction: 0 },
      "Uploads, paused",
      false,
    ],
    [
      "paused for another login",
      reading(
        [boardRow(1, "A", waitingStanding())],
        { elsewhere: { login: "studio@x", jobs: 1, rows: [boardRow(2, "B", waitingStanding())] } },
        { state: "paused", pause: { pause: "signed-out" } },
      ),
      { shape: "paused", fraction: 0 },
      "Uploads, paused until \u2068studio@x\u2069 signs in",
      false,
    ],
    ["waiting", reading([boardRow(1, "A", waitingStanding())]), { shape: "idle" }, "Uploads, \u2068A\u2069, waiting", false],
    [
      "ended and stopped rows",
      reading([
        boardRow(1, "A", endedStanding({ toFix: [fix("a", 0), fix("b", 1)], notUploaded: [left("c")] })),
        boardRow(2, "B", { standing: "discarded", atMs: 0, photos: photosOf(1, 2), toFix: [fix("d", 0)], fixed: [], failed: [left("e")] }),
        boardRow(3, "C", { standing: "stopped", atMs: 0, photos: photosOf(1, 2), remedy: { remedy: "try-later" }, cause: { cause: "faulted", status: 500 }, toFix: [], fixed: [] }),
      ]),
      { shape: "idle" },
      "Uploads, \u2068C\u2069 stopped, 3 photos to fix in GotPhoto, 2 photos did not upload",
      true,
    ],
    ["done", reading([boardRow(1, "A", endedStanding())]), { shape: "idle" }, "Uploads, done", false],
  ])("%s", (_, r, shape, label, dot) => {
    expect(shapeOf(r)).toEqual(shape);
    expect(controlLabel(r, P)).toBe(label);
    expect(dotShown(r)).toBe(dot);
  });
});

describe("announcements", () => {
  const at = (finished: number, photos = 100) => reading([boardRow(1, "Lincoln", uploadingStanding({ finished, photos }))]);
  it("speaks a new tenth once, and nothing once every photo is finished", () => {
    expect(announcements(at(19), at(21), P, 0)).toEqual([{ text: "\u2068Lincoln\u2069, 20 percent", fault: false }]);
    expect(announcements(at(21), at(22), P, 0)).toEqual([]);
    expect(announcements(at(95), at(100), P, 0)).toEqual([]);
    expect(announcements(at(0, 0), at(0, 0), P, 0)).toEqual([]);
  });

  it("passes over a row of another press", () => {
    const next = reading([boardRow(1, "Lincoln", endedStanding(), { press: 2 })]);
    expect(announcements(at(95), next, P, 0)).toEqual([]);
  });

  it.each<[RowShown, string, boolean]>([
    [endedStanding({ toFix: [fix("a", 0), fix("b", 1)] }), "\u2068Lincoln\u2069. Uploaded. 2 photos to fix in GotPhoto.", false],
    [endedStanding({ notUploaded: [left("a")], unconfirmed: [left("b")] }), "\u2068Lincoln\u2069. 2 photos did not upload to GotPhoto.", true],
    [endedStanding(), "\u2068Lincoln\u2069. Uploaded and filed in GotPhoto.", false],
    [
      { standing: "stopped", atMs: 0, photos: photosOf(1, 2), remedy: { remedy: "contact-support" }, cause: { cause: "faulted", status: 500 }, toFix: [], fixed: [] },
      "\u2068Lincoln\u2069. Uploading stopped. Diagnostics has the info to send to the support team.",
      true,
    ],
    [{ standing: "discarded", atMs: 0, photos: photosOf(3, 10), toFix: [], fixed: [], failed: [] }, "\u2068Lincoln\u2069, Stopped, 3 of 10 photos uploaded", false],
    [{ standing: "interrupted", photos: photosOf(3, null), toFix: [], fixed: [] }, "\u2068Lincoln\u2069, Stopped, 3 photos uploaded", false],
  ])("an end: %j", (standing, text, fault) => {
    expect(announcements(at(100), reading([boardRow(1, "Lincoln", standing)]), P, 0)).toEqual([{ text, fault }]);
  });

  it("says nothing of an end from another ending, and the queue's stop once", () => {
    const ended = reading([boardRow(1, "Lincoln", endedStanding())]);
    expect(announcements(ended, ended, P, 0)).toEqual([]);
    const stopped = reading([], {}, { state: "stopped", stop: { stop: "unreachable" } });
    expect(announcements(ended, stopped, P, 0)).toEqual([{ text: queueStopText({ stop: "unreachable" }, P), fault: true }]);
    expect(announcements(stopped, stopped, P, 0)).toEqual([]);
  });
});

describe("failure gathering", () => {
  const withFailures = (frames: string[], press = 1) =>
    reading([boardRow(1, "Lincoln", uploadingStanding({ failed: frames.map(failed) }), { press })]);

  it("gathers failures of readings 400 ms apart into one sentence due 1000 ms after the first", () => {
    const g = new FailureGathering();
    g.note(withFailures([]), 0);
    g.note(withFailures(["a", "b"]), 100);
    expect(g.due(100)).toEqual([]);
    g.note(withFailures(["a", "b", "c"]), 500);
    expect(g.nextDue()).toBe(1100);
    expect(g.due(1099)).toEqual([]);
    expect(g.due(1100)).toEqual([{ text: "\u2068Lincoln\u2069, 3 photos did not upload", fault: false }]);
    expect(g.nextDue()).toBeNull();
    g.note(withFailures(["a", "b", "c"]), 1200);
    expect(g.nextDue()).toBeNull();
  });

  it("counts each failure once, and a new press apart", () => {
    const g = new FailureGathering();
    g.note(withFailures(["a"]), 0);
    g.note(withFailures(["a", "b"]), 10);
    g.note(withFailures(["a"], 2), 20);
    expect(g.due(5000)).toEqual([
      { text: "\u2068Lincoln\u2069, 2 photos did not upload", fault: false },
      { text: "\u2068Lincoln\u2069, 1 photo did not upload", fault: false },
    ]);
  });
});

describe("the upload button's face", () => {
  const row = (standing: RowShown, stopping = false) => boardRow(1, "A", standing, { stopping });
  it.each<[string, UploadRow | null, boolean, boolean, number | null, string, string | null]>([
    ["no row", null, false, true, null, "Upload to GotPhoto…", "arrow.up.circle"],
    ["held", null, true, true, 3, "Upload to GotPhoto…", "exclamationmark.triangle.fill"],
    ["queued", row(waitingStanding()), false, true, null, "Queued", "clock"],
    ["uploading", row(uploadingStanding({ finished: 3, photos: 10 })), false, true, null, "Uploading 3 of 10", null],
    ["stopping", row(uploadingStanding(), true), false, true, null, "Stopping…", "stop.circle"],
    ["stopped", row({ standing: "unreadable" }), false, true, null, "Stopped", "exclamationmark.triangle.fill"],
    ["one to fix", row(endedStanding({ toFix: [fix("a", 0)] })), true, true, 2, "1 Photo to Fix", "exclamationmark.circle"],
    ["two to fix", row(endedStanding({ toFix: [fix("a", 0), fix("b", 1)] })), false, true, 2, "2 Photos to Fix", "exclamationmark.circle"],
    ["ended, held", row(endedStanding()), true, true, 2, "Upload to GotPhoto…", "exclamationmark.triangle.fill"],
    ["ended, unread", row(endedStanding()), false, true, null, "Upload to GotPhoto…", "arrow.up.circle"],
    ["uploaded", row(endedStanding()), false, true, 0, "Uploaded", "checkmark.circle"],
    ["changes", row(endedStanding()), false, true, 1, "Upload 1 Change…", "arrow.up.circle"],
  ])("%s", (_, r, held, startable, changes, label, symbol) => {
    const face = faceOf(r, held, startable, changes);
    expect(faceLabel(face, P)).toBe(label);
    expect(faceSymbol(face)).toBe(symbol);
  });
});

describe("the jobs list's cell", () => {
  const now = new Date(2026, 5, 10, 15).getTime();
  const cell = (r: ReturnType<typeof reading>, job: number) => {
    const c = cellOf(r, job, "computer", P, now);
    return c && [c.line?.text ?? null, c.line?.kind ?? null, c.line?.track ?? null, c.meta];
  };
  it("words each standing", () => {
    const r = reading([
      boardRow(1, "First", uploadingStanding({ finished: 4, photos: 10, filled: 400_000 })),
      boardRow(2, "Second", waitingStanding({ photos: 3, bytes: 94_999_999 })),
      boardRow(3, "Third", waitingStanding({ photos: null })),
      boardRow(4, "Ended", endedStanding({ atMs: now - 300_000, photos: photosOf(8, 10), notUploaded: [left("a"), left("b")], toFix: [fix("c", 0)] })),
      boardRow(5, "Fixes", endedStanding({ atMs: now - 10_000, toFix: [fix("c", 0), fix("d", 1)] }), { cleared: true }),
      boardRow(6, "Left", endedStanding({ atMs: now - 7_200_000, photos: photosOf(9, null), unconfirmed: [left("a")] })),
      boardRow(7, "Done", endedStanding({ atMs: new Date(2026, 5, 9, 12).getTime() })),
      boardRow(8, "Gone", { standing: "discarded", atMs: 0, photos: photosOf(3, 10), toFix: [], fixed: [], failed: [] }),
      boardRow(9, "Lost", { standing: "interrupted", photos: photosOf(3, null), toFix: [], fixed: [] }),
      boardRow(10, "Bad", { standing: "unreadable" }),
    ]);
    expect(cell(r, 1)).toEqual(["Uploading 4 of 10", "running", { fraction: 0.4, still: false }, null]);
    expect(cell(r, 2)).toEqual(["Up next", "queued", null, `3 photos · 95${NBSP}MB`]);
    expect(cell(r, 3)).toEqual(["Queued after \u2068Second\u2069", "queued", null, null]);
    expect(cell(r, 4)).toEqual(["2 did not upload · 1 to fix in GotPhoto", "look", null, "Uploaded 8 of 10 · 5 minutes ago"]);
    expect(cell(r, 5)).toEqual(["2 to fix in GotPhoto", "look", null, "Uploaded just now"]);
    expect(cell(r, 6)).toEqual(["1 did not upload", "look", null, "Uploaded 2 hours ago"]);
    expect(cell(r, 7)).toEqual(["Uploaded yesterday", "done", null, null]);
    expect(cell(r, 8)).toEqual(["Stopped at 3 of 10", "stopped", { fraction: 0.3, still: true }, "Picks up where it left off"]);
    expect(cell(r, 9)).toEqual([null, null, null, "On this computer · upload stopped"]);
    expect(cell(r, 10)).toBeNull();
    expect(cell(r, 11)).toBeNull();
  });

  it("words the queue's first waiting job under a paused or stopped queue", () => {
    const rows = [boardRow(1, "First", waitingStanding({ uploaded: 0, photos: 0 })), boardRow(2, "Second", waitingStanding({ photos: 1, bytes: 400_000 }))];
    const paused = reading(rows, {}, { state: "paused", pause: { pause: "renewing" } });
    expect(cell(paused, 1)).toEqual([null, null, null, "On this computer · upload paused"]);
    expect(cell(paused, 2)).toEqual(["Queued after \u2068First\u2069", "queued", null, `1 photo · 1${NBSP}MB`]);
    const stopped = reading(rows, {}, { state: "stopped", stop: { stop: "unreachable" } });
    expect(cell(stopped, 1)).toEqual(["Stopped at 0 of 0", "fault", { fraction: 0, still: true }, "Picks up where it left off"]);
    const unknown = reading([boardRow(1, "First", waitingStanding({ photos: null }))], {}, { state: "stopped", stop: { stop: "unreachable" } });
    expect(cell(unknown, 1)).toEqual([null, null, null, "On this computer · upload stopped"]);
  });
});

describe("the fix band's tally", () => {
  it.each<[RowShown, string]>([
    [endedStanding({ toFix: [fix("a", 0), fix("b", 1), fix("c", 2)] }), "3 photos"],
    [endedStanding({ toFix: [fix("a", 0)], fixed: [fix("b", 1), fix("c", 2)] }), "1 of 3 left"],
    [endedStanding({ fixed: [fix("b", 1)] }), "All fixed"],
  ])("%j", (standing, tally) => expect(bandTally(boardRow(1, "A", standing))).toBe(tally));
});

describe("Diagnostics", () => {
  it.each([
    [0, `0${NBSP}s`],
    [1500, `1.5${NBSP}s`],
    [2000, `2${NBSP}s`],
    [59_960, `1${NBSP}min 0${NBSP}s`],
    [75_340, `1${NBSP}min 15.3${NBSP}s`],
    [65_300, `1${NBSP}min 5.3${NBSP}s`],
    [120_000, `2${NBSP}min 0${NBSP}s`],
    [-1_260, `0${NBSP}s`],
  ])("%d ms reads %s", (ms, text) => expect(durationText(ms)).toBe(text));

  it("lists the queue, the other login, the start, the rereads and every row", () => {
    const r = reading(
      [
        boardRow(1, "A", waitingStanding({ place: 0 })),
        boardRow(2, "B", waitingStanding({ place: 2 })),
        boardRow(3, "C", uploadingStanding({ finished: 3, photos: 9, failed: [failed("x")] })),
        boardRow(4, "D", endedStanding({ photos: photosOf(7, 9), toFix: [fix("a", 0)], unconfirmed: [left("u")] })),
        boardRow(5, "E", {
          standing: "stopped",
          atMs: 0,
          photos: photosOf(2, null),
          remedy: { remedy: "free-space", needed: 5_000_000_000, free: 12 },
          cause: { cause: "no-room", needed: 5_000_000_000, free: 12 },
          toFix: [],
          fixed: [],
        }),
        boardRow(6, "F", { standing: "discarded", atMs: 0, photos: photosOf(1, 4), toFix: [], fixed: [], failed: [left("q")] }),
        boardRow(7, "G", { standing: "interrupted", photos: photosOf(1, 4), toFix: [], fixed: [] }),
        boardRow(8, "H", { standing: "unreadable" }, { cleared: true }),
      ],
      {
        elsewhere: { login: null, jobs: 2, rows: [] },
        started: { job: 3, pressMs: null, beforeMs: 1200, makingMs: 0, listingMs: 300, totalMs: 1500 },
        rereads: [{ job: 3, album: "77", atMs: 61_000, how: "ours-changed" }],
      },
      { state: "paused", pause: { pause: "asked-to-wait", seconds: 30 } },
    );
    expect(diagnosticsLines(r).map((l) => [l.name, l.value, l.setAside ?? null])).toEqual([
      ["Queue", "paused, asked to wait 30 s", null],
      ["Another login's queue", "2 jobs waiting for another login", null],
      ["Last upload's start", `job 3, 1.5${NBSP}s to the first photo`, null],
      ["Before starting", `1.2${NBSP}s`, null],
      ["Making albums", `0${NBSP}s`, null],
      ["Listing albums", `0.3${NBSP}s`, null],
      ["Album 77 read again", `job 3, 1${NBSP}min 1${NBSP}s in, beside the uploads, a photo this upload sent had changed`, null],
      ["Job 1", "waiting, next", null],
      ["Job 2", "waiting, 2 ahead", null],
      ["Job 3", "uploading, 3 of 9 done, 0 going, 1 failed", null],
      ["Job 4", "ended, 7 of 9 uploaded · 1 to fix · 1 unconfirmed", null],
      ["Job 5", "stopped, 2 uploaded · needs 5000000000 bytes, 12 free · no-room", null],
      ["Job 6", "stopped by the photographer, 1 of 4 uploaded · 1 not uploaded", null],
      ["Job 7", "off the queue and not finished, 1 of 4 uploaded", null],
      ["Job 8", "the upload record will not read", 8],
    ]);
  });
});

// A name from outside set inside the board's sentences, its spoken words and the control's label
// stands isolated: its bidi controls reorder none of the words around it.
describe("outside names inside the board's sentences", () => {
  const evil = "Elm School & \u202eevil";
  const inside = "\u2068Elm School & evil\u2069";
  it("isolates job, album and people's names and the other login", () => {
    const at = (finished: number) => reading([boardRow(1, evil, uploadingStanding({ finished, photos: 100 }))]);
    expect(announcements(at(19), at(21), P, 0)).toEqual([{ text: `${inside}, 20 percent`, fault: false }]);
    expect(announcements(at(100), reading([boardRow(1, evil, endedStanding())]), P, 0)).toEqual([
      { text: `${inside}. Uploaded and filed in GotPhoto.`, fault: false },
    ]);
    expect(controlLabel(at(50), P)).toBe(`Uploads, ${inside}, 50 percent`);
    expect(remedyText({ remedy: "album-for-everyone", albums: [evil, "Oak \u2069Hall"] }, P)).toMatch(
      new RegExp(`^${inside} and \u2068Oak Hall\u2069 are albums for everyone in GotPhoto,`),
    );
    expect(fixLines(fix("a", 0, { fix: "move", from: evil, to: "Ben" }), P, null).why).toBe(`Now \u2068Ben\u2069's, filed under ${inside}.`);
    expect(whoText([evil, "\u2067Cy"], false)).toBe(`${inside} and \u2068\u2067Cy\u2069\u2069`);
    const other = reading([boardRow(1, "A", waitingStanding())], { elsewhere: { login: evil, jobs: 1, rows: [boardRow(2, "B", waitingStanding())] } }, {
      state: "paused",
      pause: { pause: "signed-out" },
    });
    expect(controlLabel(other, P)).toBe(`Uploads, paused until ${inside} signs in`);
    expect(diagnosticsLines(other).find((l) => l.name === "Another login's queue")?.value).toBe(`1 job waiting for ${inside}`);
  });
});
