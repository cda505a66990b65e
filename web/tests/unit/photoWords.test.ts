import { describe, expect, it } from "vitest";

import type { ChosenPhoto, MoveRefusal } from "../../src/bindings";
import {
  cameraRunsWords,
  durationWords,
  filingWords,
  hideRefusalWords,
  hideWords,
  inputRefusalWords,
  moveRefusalWords,
  offsetWords,
  moveWords,
  readByEyeWords,
  setPhotosWords,
  triedWords,
  undoRefusalWords,
  unreadWords,
} from "../../src/photos/words";
import { person, photo } from "./photosFixture";
import { flagWords } from "../../src/names/flagWords";
import { nearbyWords } from "../../src/names/nearby";
import { uncalibratedWords } from "../../src/photos/cards";

const NB = "\u00a0";

describe("offsets and how a camera runs", () => {
  it.each([
    [-5500, `\u22125.5${NB}s`, `Camera 5.5${NB}s fast`],
    [40, `0.0${NB}s`, "Camera's clock agrees with the screen"],
    [-50, `0.0${NB}s`, "Camera's clock agrees with the screen"],
    [50, `+0.1${NB}s`, `Camera 0.1${NB}s slow`],
    [65500, `+65.5${NB}s`, `Camera 1${NB}min 5.5${NB}s slow`],
    [-120000, `\u2212120.0${NB}s`, `Camera 2${NB}min 0${NB}s fast`],
    [3000, `+3.0${NB}s`, `Camera 3${NB}s slow`],
  ])("%d ms reads %s, %s", (ms, offset, runs) => {
    expect(offsetWords(ms)).toBe(offset);
    expect(cameraRunsWords(ms)).toBe(runs);
  });

  it("durations are the amount without its sign", () => {
    expect(durationWords(-65500)).toBe(`1${NB}min 5.5${NB}s`);
    expect(durationWords(59_960)).toBe(`1${NB}min 0${NB}s`);
  });

  it("a kept reading and a try speak the camera with a lower-case first letter", () => {
    expect(readByEyeWords({ outcome: "kept", detail: { offsetMs: 5500 } }, "IMG_0412.JPG", "computer").text).toBe(
      `\u2068IMG_0412.JPG\u2069 kept: camera 5.5${NB}s slow.`,
    );
    expect(triedWords({ outcome: "decoded", detail: { epochMs: 0, session: "1", offsetMs: 5500 } }, "IMG_0412.JPG", "computer")).toEqual({
      text: `\u2068IMG_0412.JPG\u2069 read: camera 5.5${NB}s slow.`,
      fault: false,
    });
    expect(triedWords({ outcome: "decoded", detail: { epochMs: 0, session: "1", offsetMs: null } }, "A.JPG", "computer").text).toBe(
      "\u2068A.JPG\u2069 read: a screen of a phone whose log has not arrived.",
    );
    expect(triedWords({ outcome: "refused", detail: { refusal: "no-login" } }, "A.JPG", "computer")).toEqual({ text: "Nobody is signed in.", fault: true });
  });
});

describe("the set of screen photos", () => {
  const of = (...outcomes: [string, ChosenPhoto][]) => ({
    outcome: "set" as const,
    detail: { outcomes: outcomes.map(([photo, outcome]) => ({ photo: `/s/${photo}`, outcome })) },
  });
  const decoded: ChosenPhoto = { outcome: "decoded", detail: { epochMs: 1, session: "9" } };
  const gone: ChosenPhoto = { outcome: "refused", detail: { refusal: "no-such-photo" } };
  it.each([
    ["two read and one gone", of(["A", decoded], ["B", decoded], ["C", gone]), "\u2068A\u2069 and \u2068B\u2069 read. That photo is not in the folder any more.", true],
    ["three read", of(["A", decoded], ["B", decoded], ["C", decoded]), "\u2068A\u2069, \u2068B\u2069 and \u2068C\u2069 read.", false],
    ["four read", of(["A", decoded], ["B", decoded], ["C", decoded], ["D", decoded]), "4 photos read.", false],
    ["one kept, two set aside", of(["A", { outcome: "designated" }], ["B", { outcome: "excluded" }], ["C", { outcome: "excluded" }]),
      "\u2068A\u2069 kept as a photo of the screen, \u2068B\u2069 and \u2068C\u2069 set aside.", false],
    ["two kept", of(["A", { outcome: "designated" }], ["B", { outcome: "designated" }]), "\u2068A\u2069 and \u2068B\u2069 kept as photos of the screen.", false],
    ["nothing", of(), "Nothing changed.", false],
    ["only refused", of(["A", gone]), "That photo is not in the folder any more.", true],
  ])("%s", (_, reply, text, fault) => {
    expect(setPhotosWords(reply, "computer")).toEqual({ text, fault });
  });
  it("a refusal of the whole set stands alone", () => {
    expect(setPhotosWords({ outcome: "refused", detail: { refusal: "could-not-be-kept", why: "disk full" } }, "computer")).toEqual({
      text: "This computer could not keep that: \u2068disk full\u2069. The Diagnostics window has the detail.",
      fault: true,
    });
  });
});

describe("refusals", () => {
  it.each<[MoveRefusal, string]>([
    [{ refusal: "changed" }, "That photo is no longer under \u2068Ann Lee\u2069, so it was not confirmed."],
    [{ refusal: "no-such-photo", photo: "/s/A.JPG" }, "\u2068/s/A.JPG\u2069 is not in the folder any more, so nothing was moved."],
    [{ refusal: "could-not-be-kept", why: "disk full" }, "This computer could not keep the move: \u2068disk full\u2069. The Diagnostics window has the detail."],
    [{ refusal: "codes-not-read", codes: { notRead: 0, unresolved: 2, stale: 0, unreadable: 0 } },
      "This job's access codes are not on this computer yet, so nothing was moved. Download the job again while connected."],
    [{ refusal: "codes-not-read", codes: { notRead: 3, unresolved: 0, stale: 0, unreadable: 0 } }, "Scan the photos again to read their access codes, then move them."],
    [{ refusal: "group-gone" }, "That group is not on this job's names now. Choose another from Move to…"],
    [{ refusal: "nobody-there" }, "That name has nobody to file a photo under yet. They have not been tapped."],
    [{ refusal: "no-key" }, "This computer could not reach the key its names are kept under, so nothing was moved. The Diagnostics window has the detail."],
    [{ refusal: "codes-not-read", codes: { notRead: 0, unresolved: 0, stale: 2, unreadable: 0 } }, "Scan the photos again to read their access codes, then move them."],
  ])("move %j", (refusal, text) => {
    expect(moveRefusalWords(refusal, "computer", "Ann Lee")).toBe(text);
  });
  it("a changed photo without a pressed name says that name", () => {
    expect(moveRefusalWords({ refusal: "changed" }, "computer", null)).toBe("That photo is no longer under that name, so it was not confirmed.");
  });
  it("undo, input and hide refusals", () => {
    expect(undoRefusalWords({ refusal: "superseded" }, "computer")).toBe("This photo was changed after that press, so it was left as it is.");
    expect(undoRefusalWords({ refusal: "could-not-be-kept", why: "x" }, "computer")).toBe(
      "This computer could not keep the undo: \u2068x\u2069. The Diagnostics window has the detail.",
    );
    expect(inputRefusalWords({ refusal: "not-a-time" }, "computer")).toBe("That is not a time. Type it as hours, minutes and seconds.");
    expect(hideRefusalWords({ refusal: "no-such-photo", photo: "A" }, "computer", true)).toBe("\u2068A\u2069 is not hidden any more, so nothing was unhidden.");
    expect(hideRefusalWords({ refusal: "no-such-photo", photo: "A" }, "computer", false)).toBe("\u2068A\u2069 is not in this job any more, so nothing was hidden.");
    expect(hideRefusalWords({ refusal: "could-not-be-kept", why: "x" }, "computer", false)).toBe(
      "This computer could not keep what was hidden: \u2068x\u2069. The Diagnostics window has the detail.",
    );
    expect(hideRefusalWords({ refusal: "slot-held", by: "this-codes" }, "computer", false)).toBe(
      "Pexa is writing codes into this job's photos. Try again once that is done.",
    );
  });
  it("the hide question's platform line", () => {
    expect(hideWords.provider(1, 0, "GotPhoto")).toBeNull();
    expect(hideWords.provider(1, 1, "GotPhoto")).toBe("It stays on GotPhoto.");
    expect(hideWords.provider(3, 1, "GotPhoto")).toBe("1 of them stays on GotPhoto.");
    expect(hideWords.provider(3, 2, "GotPhoto")).toBe("2 of them stay on GotPhoto.");
  });
  it("an unread journal names what it held", () => {
    expect(unreadWords("screens")).toBe("This job's record of phone screens could not be read, so it is left out. The Diagnostics window has the detail.");
    expect(unreadWords("decisions")).toContain("record of moves");
    expect(unreadWords("calibration")).toContain("record of clock readings");
  });
});

describe("filing texts", () => {
  const group = { reading: "resolved" as const, key: "\u0000group\u0000g", field: "class", dimension: "Class", value: "4B", scope: { kind: "job" as const }, scopeField: null };
  it.each([
    ["not matched yet", photo("a", { status: null }), "Not matched yet"],
    ["a boundary photo with nobody", photo("a", { status: "boundary" }), "Not matched"],
    ["awaiting a log", photo("a", { status: "awaiting-phone-log" }), "Not matched: the log of the phone this camera photographed has not arrived"],
    ["a removed name", photo("a", { moved: { from: [person(1)], fromGroup: null, atMs: 1, changedSince: false, confirmed: false } }), "Name removed"],
    ["a removed group", photo("a", { moved: { from: [], fromGroup: group, atMs: 1, changedSince: false, confirmed: false } }), "Group removed"],
    ["a group", photo("a", { group }), "Assigned to \u2068Class\u2069: \u20684B\u2069"],
    ["a scoped group", photo("a", { group: { ...group, scope: { kind: "named", value: "Lower" } as never } }), "Assigned to \u2068Class\u2069: \u20684B\u2069 · \u2068Lower\u2069"],
    ["an unresolved group", photo("a", { group: { reading: "unresolved", why: "gone" as never } }), "Not matched: this group is not on this job's names now"],
    ["somebody", photo("a", { subjects: [person(1)] }), null],
    ["a code no one has", photo("a", { status: "unknown-tag", tagged: { tagged: "unknown", why: "names-nobody" } }), "Not matched: no one on this job has its access code"],
    ["a code that could not be read, as the pile says", photo("a", { status: "unknown-tag", tagged: { tagged: "unknown", why: "unreadable" } }), "Not matched: its access code could not be read"],
  ])("%s", (_, p, text) => {
    expect(filingWords(p)).toBe(text);
  });
});

// A name from outside carrying bidirectional controls (here a closing isolate it never opened, then
// a right-to-left override) stands isolated inside each sentence: the stray closer is left out,
// the override stays inside the isolation, and the words around it keep their order.
describe("outside texts inside the sentences", () => {
  const evil = "Elm & \u2069\u202eevil";
  const inside = "\u2068Elm & evil\u2069";
  it.each<[string, string, string]>([
    ["a move", moveWords.moved(1, evil), `Moved the photo to ${inside}.`],
    ["a move of several", moveWords.moved(3, evil), `Moved 3 photos to ${inside}.`],
    ["a drag over a person", moveWords.overPerson(evil, 1), `Over ${inside}. Drop to move the photo to them.`],
    ["a Move to suggestion", moveWords.moveToName(evil), `Move to ${inside}`],
    ["a kept reading", readByEyeWords({ outcome: "kept", detail: { offsetMs: 0 } }, evil, "computer").text, `${inside} kept: camera's clock agrees with the screen.`],
    ["a hide of a photo gone", hideRefusalWords({ refusal: "no-such-photo", photo: evil }, "computer", false), `${inside} is not in this job any more, so nothing was hidden.`],
    ["a move the disk would not keep", moveRefusalWords({ refusal: "could-not-be-kept", why: evil }, "computer", null),
      `This computer could not keep the move: ${inside}. The Diagnostics window has the detail.`],
    ["a press that landed", nearbyWords.landed(evil, false), `Moved to ${inside}`],
    ["an undone press", nearbyWords.undoLabel(evil, true), `Undo confirm of ${inside}`],
    ["the absent question", flagWords.absentQuestion(evil), `Mark ${inside} absent?`],
    ["an uncalibrated camera", uncalibratedWords({ body: "B1", name: evil, photos: 2 }), `2 photos from the ${inside} are not matched until its clock is calibrated.`],
  ])("%s", (_, said, text) => {
    expect(said).toBe(text);
  });
});
