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
  readByEyeWords,
  setPhotosWords,
  triedWords,
  undoRefusalWords,
  unreadWords,
} from "../../src/photos/words";
import { person, photo } from "./photosFixture";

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
      `IMG_0412.JPG kept: camera 5.5${NB}s slow.`,
    );
    expect(triedWords({ outcome: "decoded", detail: { epochMs: 0, session: "1", offsetMs: 5500 } }, "IMG_0412.JPG", "computer")).toEqual({
      text: `IMG_0412.JPG read: camera 5.5${NB}s slow.`,
      fault: false,
    });
    expect(triedWords({ outcome: "decoded", detail: { epochMs: 0, session: "1", offsetMs: null } }, "A.JPG", "computer").text).toBe(
      "A.JPG read: a screen of a phone whose log has not arrived.",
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
    ["two read and one gone", of(["A", decoded], ["B", decoded], ["C", gone]), "A and B read. That photo is not in the folder any more.", true],
    ["three read", of(["A", decoded], ["B", decoded], ["C", decoded]), "A, B and C read.", false],
    ["four read", of(["A", decoded], ["B", decoded], ["C", decoded], ["D", decoded]), "4 photos read.", false],
    ["one kept, two set aside", of(["A", { outcome: "designated" }], ["B", { outcome: "excluded" }], ["C", { outcome: "excluded" }]),
      "A kept as a photo of the screen, B and C set aside.", false],
    ["two kept", of(["A", { outcome: "designated" }], ["B", { outcome: "designated" }]), "A and B kept as photos of the screen.", false],
    ["nothing", of(), "Nothing changed.", false],
    ["only refused", of(["A", gone]), "That photo is not in the folder any more.", true],
  ])("%s", (_, reply, text, fault) => {
    expect(setPhotosWords(reply, "computer")).toEqual({ text, fault });
  });
  it("a refusal of the whole set stands alone", () => {
    expect(setPhotosWords({ outcome: "refused", detail: { refusal: "could-not-be-kept", why: "disk full" } }, "computer")).toEqual({
      text: "This computer could not keep that: disk full. The Diagnostics window has the detail.",
      fault: true,
    });
  });
});

describe("refusals", () => {
  it.each<[MoveRefusal, string]>([
    [{ refusal: "changed" }, "That photo is no longer under Ann Lee, so it was not confirmed."],
    [{ refusal: "no-such-photo", photo: "/s/A.JPG" }, "/s/A.JPG is not in the folder any more, so nothing was moved."],
    [{ refusal: "could-not-be-kept", why: "disk full" }, "This computer could not keep the move: disk full. The Diagnostics window has the detail."],
    [{ refusal: "codes-not-read", codes: { notRead: 0, unresolved: 2, stale: 0, unreadable: 0 } },
      "This job's access codes are not on this computer yet, so nothing was moved. Download the job again while connected."],
    [{ refusal: "codes-not-read", codes: { notRead: 3, unresolved: 0, stale: 0, unreadable: 0 } }, "Scan the photos again to read their access codes, then move them."],
    [{ refusal: "group-gone" }, "That group is not on this job's names now. Choose another from Move to…"],
  ])("move %j", (refusal, text) => {
    expect(moveRefusalWords(refusal, "computer", "Ann Lee")).toBe(text);
  });
  it("a changed photo without a pressed name says that name", () => {
    expect(moveRefusalWords({ refusal: "changed" }, "computer", null)).toBe("That photo is no longer under that name, so it was not confirmed.");
  });
  it("undo, input and hide refusals", () => {
    expect(undoRefusalWords({ refusal: "superseded" }, "computer")).toBe("This photo was changed after that press, so it was left as it is.");
    expect(undoRefusalWords({ refusal: "could-not-be-kept", why: "x" }, "computer")).toBe(
      "This computer could not keep the undo: x. The Diagnostics window has the detail.",
    );
    expect(inputRefusalWords({ refusal: "not-a-time" }, "computer")).toBe("That is not a time. Type it as hours, minutes and seconds.");
    expect(hideRefusalWords({ refusal: "no-such-photo", photo: "A" }, "computer", true)).toBe("A is not hidden any more, so nothing was unhidden.");
    expect(hideRefusalWords({ refusal: "no-such-photo", photo: "A" }, "computer", false)).toBe("A is not in this job any more, so nothing was hidden.");
    expect(hideRefusalWords({ refusal: "could-not-be-kept", why: "x" }, "computer", false)).toBe(
      "This computer could not keep what was hidden: x. The Diagnostics window has the detail.",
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
    ["a group", photo("a", { group }), "Assigned to Class: 4B"],
    ["a scoped group", photo("a", { group: { ...group, scope: { kind: "named", value: "Lower" } as never } }), "Assigned to Class: 4B · Lower"],
    ["an unresolved group", photo("a", { group: { reading: "unresolved", why: "gone" as never } }), "Not matched: this group is not on this job's names now"],
    ["somebody", photo("a", { subjects: [person(1)] }), null],
    ["a code no one has", photo("a", { status: "unknown-tag", tagged: { tagged: "unknown", why: "names-nobody" } }), "Not matched: no one on this job has its access code"],
    ["a code that could not be read, as the pile says", photo("a", { status: "unknown-tag", tagged: { tagged: "unknown", why: "unreadable" } }), "Not matched: its access code could not be read"],
  ])("%s", (_, p, text) => {
    expect(filingWords(p)).toBe(text);
  });
});
