// The sentences of writing a job's access codes and resetting them: the page words every answer
// of the commit, put-back and readiness commands itself.
import type {
  CommitBlockerDto,
  CommitOutcome,
  CommitReading,
  CommitRefusal,
  CommitStep,
  FindingDto,
  FrameRefusalDto,
  OverCodeLimitDto,
  PhotoSheet,
  RestoreOutcome,
} from "../bindings";
import { buildCards } from "../photos/cards";
import { isolated } from "../outside";
import { cutShortSentences } from "../scan/words";

export type Words = {
  // The word for this machine ("computer").
  device: string;
  // The platform's display name ("GotPhoto").
  provider: string;
  // A phone's name as the page draws it ("Anna's phone", "a phone").
  deviceName: (device: string) => string;
  // An instant as "{time} on {day}" in the operator's local time.
  when?: (ms: number) => string;
};

// The photos still waiting on the job page, for the announced version of an answer.
export type Waiting = { name: number; clock: number; log: number };

export const NOTHING_WAITING: Waiting = { name: 0, clock: 0, log: 0 };

// The photos of a sheet still waiting, as its not-matched pile counts them: the pile's tiles wait
// for a name or group, its uncalibrated cameras' photos for a clock, its held cameras' for a log.
export function waitingOf(sheet: PhotoSheet): Waiting {
  const { pile } = buildCards(sheet);
  const sum = (cameras: { photos: number }[]) => cameras.reduce((n, c) => n + c.photos, 0);
  return { name: pile.tiles.length, clock: sum(pile.uncalibrated), log: sum(pile.held) };
}

// One answer, drawn in the job's message line and announced.
export type Message = {
  drawn: string;
  announced: string;
  warning: boolean;
  details: string[];
  rescan: boolean;
};

const longList = (items: string[]) => new Intl.ListFormat(undefined, { style: "long", type: "conjunction" }).format(items);

export const fileOf = (frame: string) => frame.slice(Math.max(frame.lastIndexOf("/"), frame.lastIndexOf("\\")) + 1);

const withStop = (s: string) => (s.endsWith(".") ? s : `${s}.`);

function defaultWhen(ms: number): string {
  const d = new Date(ms);
  return `${d.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" })} on ${d.toLocaleDateString()}`;
}

export function progressLine(step: CommitStep | null): string {
  if (step === null) return "Preparing…";
  switch (step.step) {
    case "preparing":
      return "Preparing…";
    case "written":
      return `Writing ${step.detail.done} of ${step.detail.of}…`;
    case "put-back":
      return `Resetting ${step.detail.done} of ${step.detail.of}…`;
  }
}

export function frameLine(r: FrameRefusalDto, w: Words): string {
  const file = isolated(fileOf(r.frame));
  switch (r.why.why) {
    case "changed-since":
      return `${file} was likely modified outside Pexa`;
    case "no-way-back":
      return `the copy of ${file}'s metadata is missing, so it was left as it is`;
    case "not-writable":
      return `${file}'s header cannot accept an access code`;
    case "carries-another-code":
      return `${file} carries an access code Pexa cannot remove, so it was left alone`;
    case "not-checked":
      return `${file}'s details could not be read to check for an access code, so it was left alone`;
    case "gone":
      return `${file} is not where it was`;
    case "could-not-be-written":
      return `this ${w.device} could not write ${file}`;
  }
}

function notJpegList(frames: string[]): string {
  const files = frames.map((f) => isolated(fileOf(f)));
  if (files.length > 3) return longList([files[0], files[1], `${files.length - 2} more`]);
  return longList(files);
}

// The refusal's sentence after a press ("Nothing was written." or "Nothing was reset." before it).
export function refusalAfterPress(r: CommitRefusal, w: Words): string {
  switch (r.refusal) {
    case "no-login":
      return "Nobody is signed in";
    case "no-folder":
      return "None yet";
    case "not-scanned":
      return "Checked once the photos are scanned";
    case "a-scan-is-running":
      return "Checked once this scan finishes";
    case "no-names-for-this-job":
      return `This job's names are not on this ${w.device}`;
    case "no-key":
      return `This ${w.device} could not reach the key its names are kept under. The Diagnostics window has the detail.`;
    case "nothing-recorded":
      return `The cameras' logs for this job are not on this ${w.device} yet`;
    case "codes-not-read": {
      if (r.codes.unresolved > 0)
        return `This job's access codes are not on this ${w.device} yet. Download the job again while connected.`;
      const n = r.codes.notRead + r.codes.stale;
      return n === 1
        ? "1 photo's access code is not read yet. Scan the photos again to read it."
        : `${n} photos' access codes are not read yet. Scan the photos again to read them.`;
    }
    case "could-not-be-read":
      return `This ${w.device} could not read this job's photos or logs`;
    case "not-calibrated":
      return `Camera ${r.body} is calibrated against two phones, so this job cannot be matched`;
    case "no-codes":
      return `This job's access codes are not on this ${w.device} yet. Download the job again while connected.`;
    case "nothing-to-write-into":
      return `${w.provider} reads nothing off a photo, so there is nothing to write into them.`;
    case "without-a-code": {
      const [without, several] = [r.without.map(isolated), r.several.map(isolated)];
      if (without.length > 0 && several.length > 0)
        return `${w.provider} holds no access code for ${longList(without)}, and more than one for ${longList(several)}, so this job cannot be written.`;
      if (without.length > 0) return `${w.provider} holds no access code for ${longList(without)}, so this job cannot be written.`;
      return `${w.provider} holds more than one access code for ${longList(several)}, so this job cannot be written.`;
    }
    case "not-jpeg":
      return r.frames.length === 1
        ? `${notJpegList(r.frames)} is not a JPEG, so a code cannot be written into it`
        : `${notJpegList(r.frames)} are not JPEGs, so a code cannot be written into them`;
  }
}

// The reason shown under the disabled write control for a refused reading.
export function refusalUnderControl(r: CommitRefusal, w: Words): string {
  switch (r.refusal) {
    case "no-login":
      return `Sign in to ${w.provider} first`;
    case "no-folder":
      return "Choose this job's photo folder first";
    case "not-scanned":
      return "Scan this job's photos first";
    case "a-scan-is-running":
      return "Waiting for the scan to finish";
    case "no-names-for-this-job":
      return "Download this job again first";
    case "no-key":
      return `This ${w.device} could not reach the key for the names`;
    case "nothing-recorded":
      return `The cameras' logs are not on this ${w.device} yet`;
    case "codes-not-read":
      return r.codes.unresolved > 0 ? "Download this job again while connected" : "Scan this job's photos again first";
    case "could-not-be-read":
      return `This ${w.device} could not read the photos or logs`;
    case "not-calibrated":
      return `Camera ${r.body} is calibrated against two phones`;
    case "no-codes":
      return "Download this job again while connected";
    case "nothing-to-write-into":
      return `${w.provider} reads nothing off a photo`;
    case "without-a-code":
      return "Not everyone has exactly one access code";
    case "not-jpeg":
      return "Only JPEG photos can carry codes";
  }
}

// A phone's name from its owner's: "{owner}'s phone", or "a phone" when the page does not know
// whose it is.
export const phoneName = (owner: string | null | undefined) => (owner ? `${isolated(owner)}'s phone` : "a phone");

// Whose each phone of a job's photo sheet is, by device: the owner its calibration passes or its
// photos name (a name wins over none).
export function phoneOwners(sheet: PhotoSheet): Map<string, string | null> {
  const out = new Map<string, string | null>();
  const note = (device: string | null, phone: string | null) => {
    if (device !== null && (out.get(device) ?? null) === null) out.set(device, phone);
  };
  for (const d of sheet.calibration.days) for (const p of d.passes) note(p.device, p.phone);
  for (const p of sheet.photos.photos) note(p.device, p.phone);
  return out;
}

// The device a blocker names.
function deviceOf(b: CommitBlockerDto): string | null {
  switch (b.blocker) {
    case "unbound-walk-up":
      return b.device;
    case "over-subject-ceiling":
      return null;
    case "integrity":
      return findingDevice(b.finding);
  }
}

// `name` over the devices the blockers name, where two devices that would get the same name
// each also show the last six characters of their id.
export function distinctNames(name: (device: string) => string, blockers: CommitBlockerDto[]): (device: string) => string {
  const devices = new Set(blockers.map(deviceOf).filter((d): d is string => d !== null));
  const named = new Map<string, Set<string>>();
  for (const d of devices) named.set(name(d), (named.get(name(d)) ?? new Set()).add(d));
  return (device) => {
    const base = name(device);
    return (named.get(base)?.size ?? 0) > 1 ? `${base} (…${device.slice(-6)})` : base;
  };
}

// The device a finding concerns.
function findingDevice(f: FindingDto): string {
  switch (f.finding) {
    case "branched-supersession":
      return f.target.device;
    case "contested-binding":
      return f.provisional.device;
    case "foreign-binding":
      return f.binder;
    default:
      return f.device;
  }
}

function findingSentence(f: FindingDto, w: Words): string[] {
  const notArrived = "some of its taps have not arrived yet";
  const disagrees = "it disagrees with itself";
  let clause: string;
  switch (f.finding) {
    case "seq-gap":
    case "truncated-session":
    case "dangling-supersession":
      clause = notArrived;
      break;
    case "missing-session-end":
      clause = "its recording was never stopped";
      break;
    case "events-after-session-end":
      clause = "it kept going after its recording stopped";
      break;
    default:
      clause = disagrees;
  }
  const name = w.deviceName(findingDevice(f));
  const out = [`The log from ${name} cannot be trusted here: ${clause}.`];
  if (f.finding === "missing-session-end")
    out.push(`On ${name}, open the job, start recording again, then tap Done with this job.`);
  return out;
}

// A blocker's sentences, with the verb "written" after a press and "uploaded" elsewhere.
export function blockerSentences(b: CommitBlockerDto, w: Words, verb: "written" | "uploaded"): string[] {
  switch (b.blocker) {
    case "unbound-walk-up":
      return [
        `A walk-up created on ${w.deviceName(b.device)} is not in ${w.provider}'s records yet, so nothing can be ${verb} until they are.`,
      ];
    case "over-subject-ceiling":
      return [
        `${isolated(fileOf(b.frame))} has ${b.named} names. Pexa uploads a photo with up to ${b.ceiling} names, so nothing can be uploaded.`,
      ];
    case "integrity":
      return findingSentence(b.finding, w);
  }
}

// Every blocker's sentences in order, phones that would share a name told apart.
export function blockersSentences(blockers: CommitBlockerDto[], w: Words, verb: "written" | "uploaded"): string[] {
  const named = { ...w, deviceName: distinctNames(w.deviceName, blockers) };
  return blockers.flatMap((b) => blockerSentences(b, named, verb));
}

// The title of the sheet that says why a job with blockers cannot be uploaded.
export const notReadyTitle = (job: string) => `${isolated(job)} is not ready to upload`;

// The over-limit block: its title, its sentences and one line per photo.
export function overLimitBlock(o: OverCodeLimitDto): { title: string; sentences: string[]; lines: string[] } {
  const one = o.photos.length === 1;
  const sentences = [
    one
      ? `This photo has more than ${o.limit} names, the limit for writing access codes. Its names are kept.`
      : `These photos have more than ${o.limit} names, the limit for writing access codes. Their names are kept.`,
  ];
  if (o.uploadCovers)
    sentences.push(one ? "Upload this photo directly to include everyone." : "Upload these photos directly to include everyone.");
  if (o.earlier > 0) sentences.push(`The access codes written into ${which(o)} earlier will be removed.`);
  return {
    title: "Too many names to write access codes",
    sentences,
    lines: o.photos.map((p) => `${isolated(fileOf(p.frame))}, ${p.named} names`),
  };
}

function which(o: OverCodeLimitDto): string {
  if (o.photos.length === 1) return "it";
  if (o.earlier === o.photos.length) return "them";
  return `${o.earlier} of them`;
}

// The sentences of the photos that wait for a camera's clock and for a phone's log, after the
// sentence of those that wait for a name or group, where there is one.
export function clockAndLogSentences(waiting: Waiting): string[] {
  const out: string[] = [];
  const more = (n: number, earlier: boolean) => (earlier ? `${n} more` : n === 1 ? "1 photo" : `${n} photos`);
  const verb = (n: number) => (n === 1 ? "waits" : "wait");
  if (waiting.clock > 0)
    out.push(`${more(waiting.clock, waiting.name > 0)} ${verb(waiting.clock)} for a camera's clock to be calibrated.`);
  if (waiting.log > 0)
    out.push(`${more(waiting.log, waiting.name > 0 || waiting.clock > 0)} ${verb(waiting.log)} for a phone's log.`);
  return out;
}

function waitingSentences(waiting: Waiting): string[] {
  const named = waiting.name === 1 ? "1 photo is waiting for a name." : `${waiting.name} photos are waiting for a name.`;
  return [...(waiting.name > 0 ? [named] : []), ...clockAndLogSentences(waiting)];
}

// A disk that takes no writes is said once; each photo's line stays in the details.
function refusedSentences(refused: FrameRefusalDto[], verb: "written" | "reset", rescan: string, readOnly: boolean): string[] {
  if (refused.length === 0) return [];
  const out = [`${refused.length === 1 ? "1 could not be" : `${refused.length} could not be`} ${verb}.`];
  if (readOnly)
    out.push("The disk they are on takes no writes, as a memory card does with its lock switch down: unlock it and try again.");
  if (refused.some((r) => r.why.why === "changed-since")) out.push("Some photos were likely modified outside Pexa.", rescan);
  return out;
}

function message(parts: string[], announcedOnly: string[], warning: boolean, details: string[], rescan: boolean): Message {
  return {
    drawn: parts.join(" "),
    announced: [...parts, ...announcedOnly].join(" "),
    warning,
    details,
    rescan,
  };
}

function refusedMessage(r: CommitRefusal, w: Words, verb: "written" | "reset"): Message {
  const rescan =
    r.refusal === "codes-not-read" && r.codes.unresolved === 0 && r.codes.notRead + r.codes.stale > 0;
  const lead = verb === "written" ? "Nothing was written." : "Nothing was reset.";
  return message([lead, withStop(refusalAfterPress(r, w))], [], true, [], rescan);
}

export function commitMessage(outcome: CommitOutcome, w: Words, waiting: Waiting = NOTHING_WAITING): Message {
  switch (outcome.outcome) {
    case "written": {
      const d = outcome.detail;
      const parts = [
        d.written === 0
          ? "Nothing was written."
          : d.written === 1
            ? "1 photo now carries its access code."
            : `${d.written} photos now carry their access codes.`,
      ];
      if (d.putBack > 0)
        parts.push(
          d.putBack === 1 ? "1 was reset because it is no longer assigned." : `${d.putBack} were reset because they are no longer assigned.`,
        );
      if (d.overCodeLimit !== null) {
        const o = d.overCodeLimit;
        parts.push(
          o.photos.length === 1
            ? `1 photo has more than ${o.limit} names, so no access codes were written into it.`
            : `${o.photos.length} photos have more than ${o.limit} names, so no access codes were written into them.`,
        );
        if (o.earlier > 0) parts.push(`The access codes written into ${which(o)} earlier were removed.`);
      }
      parts.push(...cutShortSentences([], [], d.sharing));
      parts.push(...refusedSentences(d.refused, "written", "Rescan before trying again.", d.readOnly));
      if (d.codesAsOfMs !== null)
        parts.push(
          `The access codes are the ones fetched at ${(w.when ?? defaultWhen)(d.codesAsOfMs)}, because ${w.provider} could not be reached.`,
        );
      return message(
        parts,
        waitingSentences(waiting),
        d.refused.length > 0,
        d.refused.map((r) => frameLine(r, w)),
        d.refused.some((r) => r.why.why === "changed-since"),
      );
    }
    case "blocked":
      return message(
        ["Nothing was written.", ...blockersSentences(outcome.detail.blockers, w, "written")],
        [],
        true,
        [],
        false,
      );
    case "refused":
      return refusedMessage(outcome.detail, w, "written");
  }
}

// The temporaries the run removed (`removedTemporaries`) have no sentence of their own: the count
// stays in the answer, and the message is the photos'.
export function restoreMessage(outcome: RestoreOutcome, w: Words): Message {
  if (outcome.outcome === "refused") return refusedMessage(outcome.detail, w, "reset");
  const d = outcome.detail;
  const parts = [d.restored === 0 ? "Nothing was reset." : d.restored === 1 ? "Reset 1 photo." : `Reset ${d.restored} photos.`];
  parts.push(...cutShortSentences(d.recovered, [], d.sharing));
  parts.push(...refusedSentences(d.refused, "reset", "Rescan to accept their current state.", d.readOnly));
  return message(
    parts,
    [],
    d.refused.length > 0,
    d.refused.map((r) => frameLine(r, w)),
    d.refused.some((r) => r.why.why === "changed-since"),
  );
}

// When a command call fails without an answer.
export const commitFailed = (w: Words) =>
  `This ${w.device} could not finish writing the photos. Check them before writing again; the Diagnostics window has the detail.`;
export const restoreFailed = (w: Words) =>
  `This ${w.device} could not finish resetting the photos. The Diagnostics window has the detail.`;

// What the job page knows beside the readiness when it draws the write control.
export type ControlState = {
  // The readiness ask failed outright.
  askFailed: boolean;
  // A commit or put-back of another job runs in this window.
  otherRunning: "commit" | "reset" | null;
  // The job's scan: no folder, bound or paused and not scanned, scanning, or at rest.
  scan: "no-folder" | "not-scanned" | "scanning" | "scanned";
};

// The first reason the write control is disabled, or null when it is enabled.
export function disabledReason(reading: CommitReading | null, state: ControlState, w: Words): string | null {
  // A failed ask counts only while the photos are at rest: otherwise the scan state says more.
  if (state.askFailed && state.otherRunning === null && state.scan === "scanned")
    return `This ${w.device} could not check what a commit would write.`;
  if (state.otherRunning === "commit") return "Another job's photos are being written";
  if (state.otherRunning === "reset") return "Another job's photos are being reset";
  if (state.scan === "no-folder") return refusalUnderControl({ refusal: "no-folder" }, w);
  if (state.scan === "not-scanned") return refusalUnderControl({ refusal: "not-scanned" }, w);
  if (state.scan === "scanning") return refusalUnderControl({ refusal: "a-scan-is-running" }, w);
  if (reading === null) return null;
  if (reading.reading.status === "refused") return refusalUnderControl(reading.reading.detail, w);
  if (reading.reading.detail.notJpeg.length > 0) return "Only JPEG photos can carry codes";
  return null;
}

// Whether writing is offered, and whether the press opens the over-limit sheet instead. Photos
// that are not JPEG hold back a write, but not the sheet that lists the photos over the limit
// when there is nothing to write.
export function writeOffer(reading: CommitReading | null): "write" | "over-limit" | null {
  if (reading === null || reading.reading.status !== "read") return null;
  const r = reading.reading.detail;
  if (r.blockers.length > 0) return null;
  if (r.codeFrames > 0 || r.toReset > 0) return r.notJpeg.length > 0 ? null : "write";
  return r.overCodeLimit !== null ? "over-limit" : null;
}

// Putting photos back is offered only while the photos are at rest and the reading is of them as
// they are now: during a scan the written set may be changing under it.
export const resetOffered = (reading: CommitReading | null, scan: ControlState["scan"]) =>
  scan === "scanned" && reading !== null && reading.committed > 0;

export function commitQuestion(reading: CommitReading, w: Words): { question: string; below: string; confirm: string } {
  const r = reading.reading.status === "read" ? reading.reading.detail : null;
  const codeFrames = r?.codeFrames ?? 0;
  const write = codeFrames > 0;
  const n = write ? codeFrames : (r?.toReset ?? 0);
  return {
    question: `${write ? "Write access codes into" : "Remove access codes from"} ${n} physical ${n === 1 ? "file" : "files"} across the attached folders?`,
    below: `Pexa keeps a copy of each photo's metadata on this ${w.device}, so you can undo the changes.`,
    confirm: write ? "Write Access Codes" : "Remove Access Codes",
  };
}

// The commit question's line on uploading by hand, with the platform's tool for it.
export const manualUploadLine = (tool: string) => `Once the codes are written into the photos, upload manually (e.g. through ${tool}).`;

export function resetQuestion(committed: number): { question: string; below: string; confirm: string } {
  return {
    question: `Reset ${committed === 1 ? "1 photo" : `${committed} photos`} to their previous state?`,
    below: "This will restore the photos to their state before Pexa last wrote access codes into them.",
    confirm: "Reset",
  };
}

export const writeMenuItem = "Write Codes into Photos…";
export const resetMenuItem = "Reset Photos…";
