import { describe, expect, it } from "vitest";

import type { CommitBlockerDto, CommitRefusal } from "../../src/bindings";
import type { Words } from "../../src/commit/words";
import { checkingLine, notReadySentence, progressFill, unreadSentence, type NotReady } from "../../src/upload/sheetWords";

const w: Words = { device: "computer", provider: "GotPhoto", deviceName: (d) => (d === "p1" ? "Anna's phone" : "a phone") };
const codes = { notRead: 0, unresolved: 0, stale: 0, unreadable: 0 };

describe("the sheet's reasons", () => {
  const cases: [NotReady, string][] = [
    [{ why: "no-login" }, "Sign in to GotPhoto to upload."],
    [{ why: "slot-held", by: "this-scan" }, "Pexa is still scanning this job's photos. Upload once the scan is done."],
    [{ why: "slot-held", by: "this-codes" }, "Pexa is writing codes into this job's photos. Upload once that is done."],
    [{ why: "slot-held", by: "other" }, "Pexa is busy with another job's photos. Upload once that is done."],
    [
      { why: "without-a-password", without: ["Ada Lovelace", "Alan Turing"], several: ["Grace Hopper"] },
      "GotPhoto holds no access code for Ada Lovelace and Alan Turing, and more than one for Grace Hopper, so this job cannot be uploaded.",
    ],
    [
      { why: "without-a-password", without: ["Ada Lovelace"], several: [] },
      "GotPhoto holds no access code for Ada Lovelace, so this job cannot be uploaded.",
    ],
    [
      { why: "without-a-password", without: [], several: ["Ada Lovelace"] },
      "GotPhoto holds more than one access code for Ada Lovelace, so this job cannot be uploaded.",
    ],
    [
      { why: "not-on-the-names", names: ["Ada Lovelace"] },
      "Ada Lovelace is not in this job's names on this computer yet. Update this job, then upload again.",
    ],
    [
      { why: "not-on-the-names", names: ["Ada", "Alan"] },
      "Ada and Alan are not in this job's names on this computer yet. Update this job, then upload again.",
    ],
    [{ why: "unscanned", frames: ["3A/IMG_1.jpg"] }, "IMG_1.jpg was not scanned. Scan the folder again, then upload again."],
    [
      { why: "unscanned", frames: ["3A/IMG_1.jpg", "3A/IMG_2.jpg", "IMG_3.jpg"] },
      "IMG_1.jpg, IMG_2.jpg, and IMG_3.jpg were not scanned. Scan the folder again, then upload again.",
    ],
    [{ why: "login-refused" }, "GotPhoto would not accept this login. Sign out and in again under Account."],
    [{ why: "signed-out" }, "Uploads are paused until you sign in."],
    [{ why: "installing" }, "Pexa is installing an update and will reopen in a moment. Upload once it has."],
    [{ why: "waiting" }, "Uploads are paused for a moment. Close this and try again shortly."],
    [{ why: "unreachable" }, "Pexa could not reach GotPhoto just now. Close this and try again."],
    [{ why: "download-again" }, "This job changed in GotPhoto. Download it again, then upload."],
    [{ why: "try-later" }, "GotPhoto could not accept this job right now. Close this and try again later."],
    [{ why: "not-kept" }, "Pexa could not save that, so nothing changed. Diagnostics has the info to send to the support team."],
    [
      { why: "album-for-everyone", albums: ["Staff"] },
      "Staff is an album for everyone in GotPhoto, so a person's photos there would be offered to every customer. Rename it in GotPhoto or choose other albums.",
    ],
    [
      { why: "album-for-everyone", albums: ["Staff", "All"] },
      "Staff and All are albums for everyone in GotPhoto, so a person's photos there would be offered to every customer. Rename them in GotPhoto or choose other albums.",
    ],
    [
      { why: "album-for-everyone", albums: ["A", "B", "C"] },
      "A, B, and C are albums for everyone in GotPhoto, so a person's photos there would be offered to every customer. Rename them in GotPhoto or choose other albums.",
    ],
    [{ why: "changed" }, "This job changed while you were looking. Check it again before uploading."],
    [
      { why: "fault" },
      "Pexa could not prepare this upload. Close this and try again, and if it keeps happening, Diagnostics has the info to send to the support team.",
    ],
  ];
  it.each(cases)("%j", (n, sentence) => expect(notReadySentence(n, w)).toBe(sentence));

  const blocked: [string, CommitBlockerDto[], string][] = [
    [
      "three blockers in their order, separated by single spaces",
      [
        { blocker: "over-subject-ceiling", frame: "3A/IMG_9.jpg", named: 60, ceiling: 50 },
        { blocker: "unbound-walk-up", device: "p1", seq: 4 },
        { blocker: "integrity", finding: { finding: "missing-session-end", device: "p1" } },
      ],
      "\u2068IMG_9.jpg\u2069 has 60 names. Pexa uploads a photo with up to 50 names, so nothing can be uploaded. " +
        "A walk-up created on Anna's phone is not in GotPhoto's records yet, so nothing can be uploaded until they are. " +
        "The log from Anna's phone cannot be trusted here: its recording was never stopped. " +
        "On Anna's phone, open the job, start recording again, then tap Done with this job.",
    ],
    [
      "two phones nobody owns, told apart by the end of their ids",
      [
        { blocker: "unbound-walk-up", device: "device-aaa111", seq: 7 },
        { blocker: "integrity", finding: { finding: "seq-gap", device: "device-bbb222", missingFrom: 3, missingThrough: 4 } },
      ],
      "A walk-up created on a phone (\u2026aaa111) is not in GotPhoto's records yet, so nothing can be uploaded until they are. " +
        "The log from a phone (\u2026bbb222) cannot be trusted here: some of its taps have not arrived yet.",
    ],
  ];
  it.each(blocked)("words %s", (_, blockers, sentence) => expect(notReadySentence({ why: "blocked", blockers }, w)).toBe(sentence));
});

describe("a finding's words and the device it is about", () => {
  const finding = (f: unknown) => notReadySentence({ why: "blocked", blockers: [{ blocker: "integrity", finding: f }] } as NotReady, w);
  it.each([
    [{ finding: "seq-gap", device: "p1", missingFrom: 1, missingThrough: 2 }, "Anna's phone", "some of its taps have not arrived yet"],
    [{ finding: "events-after-session-end", device: "p1", endSeq: 1, lastSeq: 2 }, "Anna's phone", "it kept going after its recording stopped"],
    [{ finding: "contested-seq", device: "p1", seq: 1, variants: 2 }, "Anna's phone", "it disagrees with itself"],
    [{ finding: "branched-supersession", target: { device: "p2", seq: 1 }, superseders: [{ device: "p1", seq: 3 }] }, "a phone", "it disagrees with itself"],
    [{ finding: "contested-binding", provisional: { device: "p2", seq: 1 }, subjects: [1, 2] }, "a phone", "it disagrees with itself"],
    [{ finding: "foreign-binding", binder: "p1", provisional: { device: "p2", seq: 1 } }, "Anna's phone", "it disagrees with itself"],
  ])("%j", (f, device, words) => expect(finding(f)).toBe(`The log from ${device} cannot be trusted here: ${words}.`));
});

describe("the reasons a job could not be read", () => {
  const cases: [CommitRefusal, string][] = [
    [{ refusal: "no-login" }, "Sign in to GotPhoto to upload."],
    [{ refusal: "no-folder" }, "This job has no photos yet. Choose the folder they were exported to, then upload."],
    [{ refusal: "not-scanned" }, "Pexa has not scanned this job's photos yet. Upload once the scan is done."],
    [{ refusal: "no-names-for-this-job" }, "This job's names are not on this computer. Download the job again, then upload."],
    [{ refusal: "no-key" }, "This computer could not reach the key its names are kept under. The Diagnostics window has the detail."],
    [{ refusal: "nothing-recorded" }, "The cameras' logs for this job are not on this computer yet, so its photos cannot be matched."],
    [
      { refusal: "codes-not-read", codes: { ...codes, unresolved: 1, notRead: 4 } },
      "This job's access codes are not on this computer yet. Download the job again while connected, then upload.",
    ],
    [
      { refusal: "codes-not-read", codes: { ...codes, notRead: 1 } },
      "Pexa has not read the access codes in 1 photo yet. Scan the photos again, then upload.",
    ],
    [
      { refusal: "codes-not-read", codes: { ...codes, notRead: 2, stale: 3 } },
      "Pexa has not read the access codes in 5 photos yet. Scan the photos again, then upload.",
    ],
    [
      { refusal: "could-not-be-read" },
      "This computer could not read this job's photos or logs. Close this and try again, and if it keeps happening, Diagnostics has the info to send to the support team.",
    ],
    [
      { refusal: "not-calibrated", body: "B7" },
      "Camera B7 was calibrated against two phones, so this job's photos cannot be matched. Change one of those readings, then upload.",
    ],
    [{ refusal: "no-codes" }, "This job's access codes are not on this computer yet. Download the job again while connected, then upload."],
    [{ refusal: "nothing-to-write-into" }, "GotPhoto reads nothing off a photo, so this job cannot be uploaded."],
    [
      { refusal: "without-a-code", without: ["Ada"], several: [] },
      "GotPhoto holds no access code for Ada, so this job cannot be uploaded.",
    ],
    [
      { refusal: "not-jpeg", frames: ["a/1.tif"] },
      "1.tif is not a JPEG, so this job cannot be uploaded. Export the folder again as JPEGs, then upload.",
    ],
    [
      { refusal: "not-jpeg", frames: ["1.tif", "2.tif", "3.tif", "4.tif", "5.tif"] },
      "1.tif, 2.tif, and 3 more are not JPEGs, so this job cannot be uploaded. Export the folder again as JPEGs, then upload.",
    ],
  ];
  it.each(cases)("%j", (r, sentence) => expect(unreadSentence(r, w)).toBe(sentence));

  it("reads a running scan the same as the slot held by this job's scan, and unlike code writing", () => {
    const running = notReadySentence({ why: "unread", refusal: { refusal: "a-scan-is-running" } }, w);
    expect(running).toBe(notReadySentence({ why: "slot-held", by: "this-scan" }, w));
    expect(running).not.toBe(notReadySentence({ why: "slot-held", by: "this-codes" }, w));
  });
});

describe("the survey's progress", () => {
  it("sweeps until the first value, then fills to done over of", () => {
    expect(checkingLine(w)).toBe("Checking GotPhoto for existing albums and photos…");
    expect(progressFill(null)).toBeNull();
    expect(progressFill({ done: 3, of: 10 })).toBeCloseTo(0.3);
    expect(progressFill({ done: 0, of: 0 })).toBe(0);
  });
});
