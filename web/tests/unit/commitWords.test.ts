import { describe, expect, it } from "vitest";

import type {
  CommitBlockerDto,
  CommitOutcome,
  CommitReading,
  CommitRefusal,
  FindingDto,
  FrameRefusalDto,
  PhotoSheet,
  RestoreOutcome,
} from "../../src/bindings";
import {
  blockerSentences,
  blockersSentences,
  commitFailed,
  commitMessage,
  commitQuestion,
  disabledReason,
  frameLine,
  overLimitBlock,
  phoneName,
  phoneOwners,
  progressLine,
  refusalAfterPress,
  refusalUnderControl,
  resetOffered,
  resetQuestion,
  restoreFailed,
  restoreMessage,
  notReadyTitle,
  writeOffer,
  type Words,
} from "../../src/commit/words";
import { codes, read, readiness } from "./commitFixture";

const w: Words = {
  device: "computer",
  provider: "GotPhoto",
  deviceName: (d) => (d === "p1" ? "Anna's phone" : "a phone"),
  when: () => "9:41 AM on 3/12/2024",
};

const written = (detail: Partial<Extract<CommitOutcome, { outcome: "written" }>["detail"]>): CommitOutcome => ({
  outcome: "written",
  detail: { written: 0, putBack: 0, refused: [], readOnly: false, sharing: [], codesAsOfMs: null, overCodeLimit: null, ...detail },
});
const refusedFrame = (frame: string, why: FrameRefusalDto["why"]["why"]): FrameRefusalDto => ({ frame, why: { why } });
describe("progress", () => {
  it.each([
    [null, "Preparing…"],
    [{ step: "preparing" } as const, "Preparing…"],
    [{ step: "written", detail: { done: 1, of: 3 } } as const, "Writing 1 of 3…"],
    [{ step: "put-back", detail: { done: 2, of: 5 } } as const, "Resetting 2 of 5…"],
  ])("%j reads %s", (step, line) => expect(progressLine(step)).toBe(line));
});

describe("a commit's answer", () => {
  it.each<[CommitOutcome, string, boolean]>([
    [written({}), "Nothing was written.", false],
    [written({ written: 1 }), "1 photo now carries its access code.", false],
    [written({ written: 3 }), "3 photos now carry their access codes.", false],
    [
      written({ written: 3, refused: [refusedFrame("b.jpg", "could-not-be-written")], sharing: ["b.jpg"] }),
      "3 photos now carry their access codes. \u2068b.jpg\u2069 and the copy a cut-short write left beside it may share their data on the card, so Pexa leaves both as they are. Have the card checked on a computer, then remove the copy. 1 could not be written.",
      true,
    ],
    [written({ written: 2, putBack: 1 }), "2 photos now carry their access codes. 1 was reset because it is no longer assigned.", false],
    [written({ written: 2, putBack: 4 }), "2 photos now carry their access codes. 4 were reset because they are no longer assigned.", false],
    [
      written({ overCodeLimit: { limit: 12, photos: [{ frame: "a.jpg", named: 13 }], uploadCovers: true, earlier: 1 } }),
      "Nothing was written. 1 photo has more than 12 names, so no access codes were written into it. The access codes written into it earlier were removed.",
      false,
    ],
    [
      written({
        overCodeLimit: { limit: 12, photos: [{ frame: "a.jpg", named: 13 }, { frame: "b.jpg", named: 14 }], uploadCovers: true, earlier: 2 },
      }),
      "Nothing was written. 2 photos have more than 12 names, so no access codes were written into them. The access codes written into them earlier were removed.",
      false,
    ],
    [
      written({
        overCodeLimit: {
          limit: 12,
          photos: [{ frame: "a.jpg", named: 13 }, { frame: "b.jpg", named: 14 }, { frame: "c.jpg", named: 15 }],
          uploadCovers: false,
          earlier: 1,
        },
      }),
      "Nothing was written. 3 photos have more than 12 names, so no access codes were written into them. The access codes written into 1 of them earlier were removed.",
      false,
    ],
    [
      written({ written: 2, refused: [refusedFrame("d/x.jpg", "changed-since")] }),
      "2 photos now carry their access codes. 1 could not be written. Some photos were likely modified outside Pexa. Rescan before trying again.",
      true,
    ],
    [written({ written: 1, refused: [refusedFrame("x.jpg", "gone"), refusedFrame("y.jpg", "gone")] }), "1 photo now carries its access code. 2 could not be written.", true],
    [
      written({ written: 3, codesAsOfMs: 1_710_000_000_000 }),
      "3 photos now carry their access codes. The access codes are the ones fetched at 9:41 AM on 3/12/2024, because GotPhoto could not be reached.",
      false,
    ],
    [{ outcome: "refused", detail: { refusal: "no-folder" } }, "Nothing was written. None yet.", true],
    [{ outcome: "refused", detail: { refusal: "no-key" } }, "Nothing was written. This computer could not reach the key its names are kept under. The Diagnostics window has the detail.", true],
    [
      { outcome: "blocked", detail: readiness({ blockers: [{ blocker: "unbound-walk-up", device: "p1", seq: 7 }] }) },
      "Nothing was written. A walk-up created on Anna's phone is not in GotPhoto's records yet, so nothing can be written until they are.",
      true,
    ],
  ])("%j", (outcome, drawn, warning) => {
    const m = commitMessage(outcome, w);
    expect(m.drawn).toBe(drawn);
    expect(m.warning).toBe(warning);
  });

  it("a changed-since photo gets its details line and the Rescan button", () => {
    const m = commitMessage(written({ written: 0, refused: [refusedFrame("sub/x.jpg", "changed-since")] }), w);
    expect(m.details).toEqual(["\u2068x.jpg\u2069 was likely modified outside Pexa"]);
    expect(m.rescan).toBe(true);
  });

  it("codes-not-read offers Rescan only when nothing is unresolved", () => {
    const notRead: CommitOutcome = { outcome: "refused", detail: { refusal: "codes-not-read", codes: { ...codes, notRead: 2 } } };
    const m = commitMessage(notRead, w);
    expect(m.drawn).toBe("Nothing was written. 2 photos' access codes are not read yet. Scan the photos again to read them.");
    expect(m.rescan).toBe(true);
    const unresolved: CommitOutcome = { outcome: "refused", detail: { refusal: "codes-not-read", codes: { ...codes, notRead: 2, unresolved: 1 } } };
    expect(commitMessage(unresolved, w).drawn).toBe(
      "Nothing was written. This job's access codes are not on this computer yet. Download the job again while connected.",
    );
    expect(commitMessage(unresolved, w).rescan).toBe(false);
  });

  it.each([
    [{ name: 1, clock: 0, log: 0 }, "1 photo is waiting for a name."],
    [{ name: 2, clock: 1, log: 3 }, "2 photos are waiting for a name. 1 more waits for a camera's clock to be calibrated. 3 more wait for a phone's log."],
    [{ name: 0, clock: 2, log: 1 }, "2 photos wait for a camera's clock to be calibrated. 1 more waits for a phone's log."],
    [{ name: 0, clock: 0, log: 1 }, "1 photo waits for a phone's log."],
  ])("the announced version adds the photos still waiting %j", (waiting, added) => {
    const m = commitMessage(written({ written: 1 }), w, waiting);
    expect(m.drawn).toBe("1 photo now carries its access code.");
    expect(m.announced).toBe(`1 photo now carries its access code. ${added}`);
  });

  it("a call that fails without an answer", () => {
    expect(commitFailed(w)).toBe(
      "This computer could not finish writing the photos. Check them before writing again; the Diagnostics window has the detail.",
    );
    expect(restoreFailed(w)).toBe("This computer could not finish resetting the photos. The Diagnostics window has the detail.");
  });
});

describe("one line per refused photo", () => {
  it.each<[FrameRefusalDto["why"]["why"], string]>([
    ["changed-since", "\u2068a.jpg\u2069 was likely modified outside Pexa"],
    ["no-way-back", "the copy of \u2068a.jpg\u2069's metadata is missing, so it was left as it is"],
    ["not-writable", "\u2068a.jpg\u2069's header cannot accept an access code"],
    ["carries-another-code", "\u2068a.jpg\u2069 carries an access code Pexa cannot remove, so it was left alone"],
    ["not-checked", "\u2068a.jpg\u2069's details could not be read to check for an access code, so it was left alone"],
    ["gone", "\u2068a.jpg\u2069 is not where it was"],
    ["could-not-be-written", "this computer could not write \u2068a.jpg\u2069"],
  ])("%s", (why, line) => expect(frameLine(refusedFrame("day 1/a.jpg", why), w)).toBe(line));
});

describe("refusals", () => {
  it.each<[CommitRefusal, string, string]>([
    [{ refusal: "no-login" }, "Nobody is signed in", "Sign in to GotPhoto first"],
    [{ refusal: "no-folder" }, "None yet", "Choose this job's photo folder first"],
    [{ refusal: "not-scanned" }, "Checked once the photos are scanned", "Scan this job's photos first"],
    [{ refusal: "a-scan-is-running" }, "Checked once this scan finishes", "Waiting for the scan to finish"],
    [{ refusal: "no-names-for-this-job" }, "This job's names are not on this computer", "Download this job again first"],
    [
      { refusal: "no-key" },
      "This computer could not reach the key its names are kept under. The Diagnostics window has the detail.",
      "This computer could not reach the key for the names",
    ],
    [{ refusal: "nothing-recorded" }, "The cameras' logs for this job are not on this computer yet", "The cameras' logs are not on this computer yet"],
    [
      { refusal: "codes-not-read", codes: { ...codes, unresolved: 1 } },
      "This job's access codes are not on this computer yet. Download the job again while connected.",
      "Download this job again while connected",
    ],
    [
      { refusal: "codes-not-read", codes: { ...codes, stale: 1 } },
      "1 photo's access code is not read yet. Scan the photos again to read it.",
      "Scan this job's photos again first",
    ],
    [{ refusal: "could-not-be-read" }, "This computer could not read this job's photos or logs", "This computer could not read the photos or logs"],
    [
      { refusal: "not-calibrated", body: "B12" },
      "Camera B12 is calibrated against two phones, so this job cannot be matched",
      "Camera B12 is calibrated against two phones",
    ],
    [
      { refusal: "no-codes" },
      "This job's access codes are not on this computer yet. Download the job again while connected.",
      "Download this job again while connected",
    ],
    [
      { refusal: "nothing-to-write-into" },
      "GotPhoto reads nothing off a photo, so there is nothing to write into them.",
      "GotPhoto reads nothing off a photo",
    ],
    [
      { refusal: "without-a-code", without: ["Ada Berg", "Cy Dorn"], several: ["Zelda Quist"] },
      "GotPhoto holds no access code for \u2068Ada Berg\u2069 and \u2068Cy Dorn\u2069, and more than one for \u2068Zelda Quist\u2069, so this job cannot be written.",
      "Not everyone has exactly one access code",
    ],
    [
      { refusal: "without-a-code", without: ["Ada Berg"], several: [] },
      "GotPhoto holds no access code for \u2068Ada Berg\u2069, so this job cannot be written.",
      "Not everyone has exactly one access code",
    ],
    [
      { refusal: "without-a-code", without: [], several: ["Ada Berg", "Cy Dorn", "Zelda Quist"] },
      "GotPhoto holds more than one access code for \u2068Ada Berg\u2069, \u2068Cy Dorn\u2069, and \u2068Zelda Quist\u2069, so this job cannot be written.",
      "Not everyone has exactly one access code",
    ],
    [{ refusal: "not-jpeg", frames: ["d/a.cr2"] }, "\u2068a.cr2\u2069 is not a JPEG, so a code cannot be written into it", "Only JPEG photos can carry codes"],
    [
      { refusal: "not-jpeg", frames: ["a.cr2", "b.cr2", "c.cr2"] },
      "\u2068a.cr2\u2069, \u2068b.cr2\u2069, and \u2068c.cr2\u2069 are not JPEGs, so a code cannot be written into them",
      "Only JPEG photos can carry codes",
    ],
    [
      { refusal: "not-jpeg", frames: ["a.cr2", "b.cr2", "c.cr2", "d.cr2", "e.cr2"] },
      "\u2068a.cr2\u2069, \u2068b.cr2\u2069, and 3 more are not JPEGs, so a code cannot be written into them",
      "Only JPEG photos can carry codes",
    ],
  ])("%j", (refusal, afterPress, underControl) => {
    expect(refusalAfterPress(refusal, w)).toBe(afterPress);
    expect(refusalUnderControl(refusal, w)).toBe(underControl);
  });
});

describe("blockers and the over-limit block", () => {
  it.each<[CommitBlockerDto, string[]]>([
    [{ blocker: "unbound-walk-up", device: "p2", seq: 3 }, ["A walk-up created on a phone is not in GotPhoto's records yet, so nothing can be uploaded until they are."]],
    [
      { blocker: "over-subject-ceiling", frame: "x/a.jpg", named: 60, ceiling: 50 },
      ["\u2068a.jpg\u2069 has 60 names. Pexa uploads a photo with up to 50 names, so nothing can be uploaded."],
    ],
    [
      { blocker: "integrity", finding: { finding: "missing-session-end", device: "p1" } },
      [
        "The log from Anna's phone cannot be trusted here: its recording was never stopped.",
        "On Anna's phone, open the job, start recording again, then tap Done with this job.",
      ],
    ],
    [
      { blocker: "integrity", finding: { finding: "seq-gap", device: "p1", missingFrom: 3, missingThrough: 4 } },
      ["The log from Anna's phone cannot be trusted here: some of its taps have not arrived yet."],
    ],
    [
      { blocker: "integrity", finding: { finding: "events-after-session-end", device: "p1", endSeq: 3, lastSeq: 4 } },
      ["The log from Anna's phone cannot be trusted here: it kept going after its recording stopped."],
    ],
    [
      {
        blocker: "integrity",
        finding: { finding: "branched-supersession", target: { device: "p1", seq: 1 }, superseders: [] },
      },
      ["The log from Anna's phone cannot be trusted here: it disagrees with itself."],
    ],
    [
      {
        blocker: "integrity",
        finding: { finding: "contested-binding", provisional: { device: "p1", seq: 2 }, subjects: [1, 2] },
      },
      ["The log from Anna's phone cannot be trusted here: it disagrees with itself."],
    ],
    [
      {
        blocker: "integrity",
        finding: { finding: "foreign-binding", binder: "p1", provisional: { device: "p2", seq: 2 } },
      },
      ["The log from Anna's phone cannot be trusted here: it disagrees with itself."],
    ],
    [
      {
        blocker: "integrity",
        finding: { finding: "dangling-supersession", device: "p1", event: { device: "p2", seq: 3 }, target: { device: "p2", seq: 1 } },
      },
      ["The log from Anna's phone cannot be trusted here: some of its taps have not arrived yet."],
    ],
    ...(
      [
        [{ finding: "truncated-session", device: "p1", missingFrom: 3, missingThrough: 4 }, "some of its taps have not arrived yet"],
        [{ finding: "repeated-session-end", device: "p1", at: [3, 5] }, "it disagrees with itself"],
        [{ finding: "inconsistent-session-end", device: "p1", endSeq: 3, lastSeq: 4 }, "it disagrees with itself"],
        [{ finding: "contested-seq", device: "p1", seq: 3, variants: 2 }, "it disagrees with itself"],
        [
          { finding: "misdirected-supersession", device: "p1", event: { device: "p2", seq: 3 }, target: { device: "p2", seq: 1 } },
          "it disagrees with itself",
        ],
        [
          { finding: "supersession-across-actors", device: "p1", event: { device: "p2", seq: 3 }, target: { device: "p2", seq: 1 } },
          "it disagrees with itself",
        ],
      ] as [FindingDto, string][]
    ).map(([finding, clause]): [CommitBlockerDto, string[]] => [
      { blocker: "integrity", finding },
      [`The log from Anna's phone cannot be trusted here: ${clause}.`],
    ]),
  ])("%j", (blocker, sentences) => expect(blockerSentences(blocker, w, "uploaded")).toEqual(sentences));

  it("phones that would share a name show the end of their id, and only then", () => {
    const blockers: CommitBlockerDto[] = [
      { blocker: "unbound-walk-up", device: "device-aaa111", seq: 7 },
      { blocker: "unbound-walk-up", device: "device-bbb222", seq: 9 },
      { blocker: "integrity", finding: { finding: "seq-gap", device: "p1", missingFrom: 3, missingThrough: 4 } },
    ];
    expect(commitMessage({ outcome: "blocked", detail: readiness({ blockers }) }, w).drawn).toBe(
      "Nothing was written. A walk-up created on a phone (…aaa111) is not in GotPhoto's records yet, so nothing can be written until they are. " +
        "A walk-up created on a phone (…bbb222) is not in GotPhoto's records yet, so nothing can be written until they are. " +
        "The log from Anna's phone cannot be trusted here: some of its taps have not arrived yet.",
    );
    expect(blockersSentences(blockers.slice(1), w, "uploaded")[0]).toBe(
      "A walk-up created on a phone is not in GotPhoto's records yet, so nothing can be uploaded until they are.",
    );
  });

  it("a phone's owner comes from its passes or its photos, a name winning over none", () => {
    const sheet = {
      calibration: { days: [{ passes: [{ device: "p1", phone: null }, { device: "p2", phone: "Anna" }] }] },
      photos: {
        photos: [
          { device: "p1", phone: "Ben" },
          { device: "p2", phone: null },
          { device: null, phone: "Cy" },
          { device: "p3", phone: null },
        ],
      },
    } as unknown as PhotoSheet;
    expect([...phoneOwners(sheet)]).toEqual([
      ["p1", "Ben"],
      ["p2", "Anna"],
      ["p3", null],
    ]);
  });

  it.each([
    ["Anna", "\u2068Anna\u2069's phone"],
    [null, "a phone"],
  ])("a phone owned by %j is %j", (owner, name) => expect(phoneName(owner)).toBe(name));

  it("the over-limit block for one photo and for several", () => {
    expect(overLimitBlock({ limit: 12, photos: [{ frame: "d/a.jpg", named: 13 }], uploadCovers: true, earlier: 1 })).toEqual({
      title: "Too many names to write access codes",
      sentences: [
        "This photo has more than 12 names, the limit for writing access codes. Its names are kept.",
        "Upload this photo directly to include everyone.",
        "The access codes written into it earlier will be removed.",
      ],
      lines: ["\u2068a.jpg\u2069, 13 names"],
    });
    expect(
      overLimitBlock({ limit: 12, photos: [{ frame: "a.jpg", named: 13 }, { frame: "b.jpg", named: 20 }], uploadCovers: false, earlier: 0 }).sentences,
    ).toEqual(["These photos have more than 12 names, the limit for writing access codes. Their names are kept."]);
  });
});

describe("the controls and the questions", () => {
  const at = { askFailed: false, otherRunning: null, scan: "scanned" } as const;
  it.each<[CommitReading | null, Parameters<typeof disabledReason>[1], string | null]>([
    [null, { ...at, askFailed: true }, "This computer could not check what a commit would write."],
    [null, { ...at, askFailed: true, otherRunning: "commit" }, "Another job's photos are being written"],
    [null, { ...at, askFailed: true, scan: "scanning" }, "Waiting for the scan to finish"],
    [null, { ...at, otherRunning: "reset" }, "Another job's photos are being reset"],
    [null, { ...at, scan: "no-folder" }, "Choose this job's photo folder first"],
    [null, { ...at, scan: "not-scanned" }, "Scan this job's photos first"],
    [null, { ...at, scan: "scanning" }, "Waiting for the scan to finish"],
    [{ committed: 0, reading: { status: "refused", detail: { refusal: "no-login" } } }, at, "Sign in to GotPhoto first"],
    [read({ notJpeg: ["a.cr2"] }), at, "Only JPEG photos can carry codes"],
    [read({}), at, null],
  ])("%j %j", (reading, state, reason) => expect(disabledReason(reading, state, w)).toBe(reason));

  it("writing, the over-limit sheet and resetting are offered by the reading", () => {
    expect(writeOffer(read({}))).toBe("write");
    expect(writeOffer(read({ codeFrames: 0, toReset: 2 }))).toBe("write");
    expect(writeOffer(read({ codeFrames: 0, overCodeLimit: { limit: 12, photos: [], uploadCovers: false, earlier: 0 } }))).toBe("over-limit");
    expect(writeOffer(read({ codeFrames: 0 }))).toBe(null);
    // Photos that are not JPEG hold back a write, not the sheet of the photos over the limit.
    expect(writeOffer(read({ notJpeg: ["a.cr2"] }))).toBe(null);
    expect(writeOffer(read({ codeFrames: 0, toReset: 2, notJpeg: ["a.cr2"] }))).toBe(null);
    expect(
      writeOffer(read({ codeFrames: 0, notJpeg: ["a.cr2"], overCodeLimit: { limit: 12, photos: [], uploadCovers: false, earlier: 0 } })),
    ).toBe("over-limit");
    expect(writeOffer(read({ blockers: [{ blocker: "unbound-walk-up", device: "p", seq: 1 }] }))).toBe(null);
    expect(resetOffered(read({}, 0), "scanned")).toBe(false);
    expect(resetOffered(read({}, 2), "scanned")).toBe(true);
    for (const scan of ["scanning", "not-scanned", "no-folder"] as const) expect(resetOffered(read({}, 2), scan)).toBe(false);
  });

  it("the commit and reset questions", () => {
    expect(commitQuestion(read({}), w)).toEqual({
      question: "Write access codes into 3 physical files across the attached folders?",
      below: "Pexa keeps a copy of each photo's metadata on this computer, so you can undo the changes.",
      confirm: "Write Access Codes",
    });
    expect(commitQuestion(read({ codeFrames: 0, toReset: 1 }), w).question).toBe(
      "Remove access codes from 1 physical file across the attached folders?",
    );
    expect(commitQuestion(read({ codeFrames: 0, toReset: 1 }), w).confirm).toBe("Remove Access Codes");
    expect(resetQuestion(1).question).toBe("Reset 1 photo to their previous state?");
    expect(resetQuestion(3)).toEqual({
      question: "Reset 3 photos to their previous state?",
      below: "This will restore the photos to their state before Pexa last wrote access codes into them.",
      confirm: "Reset",
    });
  });
});

describe("a put-back's answer", () => {
  it.each<[RestoreOutcome, string, boolean]>([
    [{ outcome: "restored", detail: { restored: 0, refused: [], readOnly: false, sharing: [], removedTemporaries: 0, recovered: [] } }, "Nothing was reset.", false],
    [{ outcome: "restored", detail: { restored: 1, refused: [], readOnly: false, sharing: [], removedTemporaries: 0, recovered: [] } }, "Reset 1 photo.", false],
    [{ outcome: "restored", detail: { restored: 3, refused: [], readOnly: false, sharing: [], removedTemporaries: 0, recovered: [] } }, "Reset 3 photos.", false],
    [
      { outcome: "restored", detail: { restored: 2, refused: [refusedFrame("a.jpg", "changed-since"), refusedFrame("b.jpg", "gone")], readOnly: false, sharing: [], removedTemporaries: 0, recovered: [] } },
      "Reset 2 photos. 2 could not be reset. Some photos were likely modified outside Pexa. Rescan to accept their current state.",
      true,
    ],
    [{ outcome: "restored", detail: { restored: 0, refused: [refusedFrame("a.jpg", "no-way-back")], readOnly: false, sharing: [], removedTemporaries: 0, recovered: [] } }, "Nothing was reset. 1 could not be reset.", true],
    [
      { outcome: "restored", detail: { restored: 4, refused: [refusedFrame("b.jpg", "gone")], readOnly: false, sharing: [], removedTemporaries: 0, recovered: ["a.jpg"] } },
      "Reset 4 photos. \u2068a.jpg\u2069 was put back in place from the copy a cut-short write left beside it. 1 could not be reset.",
      true,
    ],
    // A locked card, said once; each photo's line stays in the details.
    [
      { outcome: "restored", detail: { restored: 0, refused: [refusedFrame("a.jpg", "could-not-be-written"), refusedFrame("b.jpg", "could-not-be-written")], readOnly: true, sharing: [], removedTemporaries: 0, recovered: [] } },
      "Nothing was reset. 2 could not be reset. The disk they are on takes no writes, as a memory card does with its lock switch down: unlock it and try again.",
      true,
    ],
    // A photo left beside a copy that may share its data on the card: said by name, before the count.
    [
      { outcome: "restored", detail: { restored: 1, refused: [refusedFrame("a.jpg", "could-not-be-written")], readOnly: false, sharing: ["a.jpg"], removedTemporaries: 0, recovered: [] } },
      "Reset 1 photo. \u2068a.jpg\u2069 and the copy a cut-short write left beside it may share their data on the card, so Pexa leaves both as they are. Have the card checked on a computer, then remove the copy. 1 could not be reset.",
      true,
    ],
    [{ outcome: "refused", detail: { refusal: "a-scan-is-running" } }, "Nothing was reset. Checked once this scan finishes.", true],
  ])("%j", (outcome, drawn, warning) => {
    const m = restoreMessage(outcome, w);
    expect(m.drawn).toBe(drawn);
    expect(m.warning).toBe(warning);
  });
});

// A name from outside set inside a commit's or a put-back's sentence stands isolated: its bidi
// controls reorder none of the words around it, a closing mark it never opened is left out and
// an isolate it leaves open is closed.
describe("outside names inside the commit's sentences", () => {
  const evil = "Elm School & \u202eevil";
  const inside = "\u2068Elm School & evil\u2069";
  it("isolates the names of photos, people, phones and the job", () => {
    const frame = refusedFrame(`day 1/${evil}.jpg`, "gone");
    expect(commitMessage(written({ written: 1, refused: [frame] }), w).details).toEqual([
      "\u2068Elm School & evil.jpg\u2069 is not where it was",
    ]);
    expect(restoreMessage({ outcome: "restored", detail: { restored: 0, refused: [refusedFrame("Oak \u2069Hall.jpg", "no-way-back")], readOnly: false, sharing: [], removedTemporaries: 0, recovered: [] } }, w).details).toEqual([
      "the copy of \u2068Oak Hall.jpg\u2069's metadata is missing, so it was left as it is",
    ]);
    expect(refusalAfterPress({ refusal: "without-a-code", without: [evil], several: ["\u2067Ann"] }, w)).toBe(
      `GotPhoto holds no access code for ${inside}, and more than one for \u2068\u2067Ann\u2069\u2069, so this job cannot be written.`,
    );
    expect(phoneName(evil)).toBe(`${inside}'s phone`);
    // An invisible character a name does not need is drawn, so two names that differ by one can
    // be told apart; a joiner between two letters of a script that joins them stays.
    expect(phoneName("An\u200Bna")).toBe("\u2068An\uFFFDna\u2069's phone");
    expect(phoneName("Anna\u200E")).toBe("\u2068Anna\uFFFD\u2069's phone");
    expect(phoneName("\u0645\u06CC\u200C\u062E\u0648\u0627\u0645")).toBe("\u2068\u0645\u06CC\u200C\u062E\u0648\u0627\u0645\u2069's phone");
    expect(phoneName("A\u200Db")).toBe("\u2068A\uFFFDb\u2069's phone");
    expect(notReadyTitle(evil)).toBe(`${inside} is not ready to upload`);
    expect(overLimitBlock({ limit: 12, photos: [{ frame: `x/${evil}`, named: 13 }], uploadCovers: false, earlier: 0 }).lines).toEqual([
      `${inside}, 13 names`,
    ]);
  });
});
