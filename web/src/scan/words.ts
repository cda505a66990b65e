// Every sentence of the scan controls, as functions of what the native side answered, and the
// scan band derived from the followed scan and the job's scan state.
import type {
  BodyCountDto,
  Canceling,
  Paused,
  PhotoRefDto,
  ScanStateDto,
  ScanStep,
  Scanned,
} from "../bindings";
import { whenWords } from "../jobs/words";
import { isolated } from "../outside";

export type Said = { text: string; fault: boolean };

const count = (n: number, one: string, many: string) => (n === 1 ? `1 ${one}` : `${n} ${many}`);
export const photosCount = (n: number) => count(n, "photo", "photos");
export const camerasCount = (n: number) => count(n, "camera", "cameras");

const couldNotGoBack = (device: string) =>
  `This ${device} could not return the job to its last finished scan, so it stays paused. The Diagnostics window has the detail.`;
const couldNotBeRemoved = (device: string) =>
  `This ${device} could not remove what the scan had read, so it stays paused. The Diagnostics window has the detail.`;
const canceled: Said = { text: "Scan canceled. This job has no folder now.", fault: false };
const canceledAndKept: Said = { text: "Scan canceled. This job keeps its photos.", fault: false };
const notScanning: Said = { text: "Nothing is being scanned.", fault: false };
const anotherJobs: Said = { text: "The scan running is another job's.", fault: false };

// Names set in a sentence: the first five, then how many more.
function named(names: string[]): string {
  const shown = names.slice(0, 5).map(isolated);
  const more = names.length - shown.length;
  return more > 0 ? `${shown.join(", ")} and ${more} more` : shown.join(", ");
}

// What a run said of the photos a write cut short on a card (a rename over the photo is several
// writes there, and a power cut or a pulled card can stop it half-way): those put back in place
// from the copy left beside them, those that codes were written into that are missing, and those
// left beside a copy holding their very bytes, which may share their data on the card.
export function cutShortSentences(recovered: string[], missing: string[], sharing: string[] = []): string[] {
  const out: string[] = [];
  if (recovered.length === 1) out.push(`${named(recovered)} was put back in place from the copy a cut-short write left beside it.`);
  else if (recovered.length > 1)
    out.push(`${recovered.length} photos were put back in place from the copies a cut-short write left beside them: ${named(recovered)}.`);
  if (missing.length === 1) out.push(`${named(missing)}, which codes were written into, is missing from its folder.`);
  else if (missing.length > 1)
    out.push(`${missing.length} photos that codes were written into are missing from their folders: ${named(missing)}.`);
  if (sharing.length === 1)
    out.push(
      `${named(sharing)} and the copy a cut-short write left beside it may share their data on the card, so Pexa leaves both as they are. Have the card checked on a computer, then remove the copy.`,
    );
  else if (sharing.length > 1)
    out.push(
      `${sharing.length} photos and the copies a cut-short write left beside them may share their data on the card, so Pexa leaves them as they are: ${named(sharing)}. Have the card checked on a computer, then remove the copies.`,
    );
  return out;
}

// The words of a scan's outcome; null for a pause, which says nothing.
export function scannedWords(s: Scanned, device: string): Said | null {
  switch (s.outcome) {
    case "finished": {
      const cut = cutShortSentences(s.detail.recovered, s.detail.missing, s.detail.sharing);
      return {
        text: [`Scanned ${photosCount(s.detail.photos)} from ${camerasCount(s.detail.bodies.length)}.`, ...cut].join(" "),
        fault: s.detail.missing.length > 0 || s.detail.sharing.length > 0,
      };
    }
    case "paused":
      return null;
    case "canceled":
      return canceled;
    case "canceled-and-kept":
      return canceledAndKept;
    case "could-not-go-back":
      return { text: couldNotGoBack(device), fault: true };
    case "could-not-be-removed":
      return { text: couldNotBeRemoved(device), fault: true };
    case "refused":
      switch (s.detail.refusal) {
        case "no-login":
          return { text: "Nobody is signed in.", fault: true };
        case "no-folder":
          return { text: "This job has no folder to scan yet.", fault: true };
        case "folder-not-there":
          return { text: "The folder is not where it was. What was scanned is kept; put the drive back and continue.", fault: true };
        case "a-scan-is-running":
          return { text: `Another job's photos are being scanned. One scan at a time on this ${device}.`, fault: true };
        case "could-not-be-kept":
          return {
            text: `This ${device} could not keep what it read: ${s.detail.why}. The Diagnostics window has the detail.`,
            fault: true,
          };
      }
  }
}

export function pausedWords(p: Paused): Said | null {
  switch (p.outcome) {
    case "asked":
      return null;
    case "not-scanning":
      return notScanning;
    case "another-jobs":
      return anotherJobs;
  }
}

// The words of a cancel's answer; null where nothing is said or the upload-left question is asked.
export function cancelingWords(c: Canceling, device: string): Said | null {
  switch (c.outcome) {
    case "asked":
    case "the-upload-left-work":
      return null;
    case "canceled":
      return canceled;
    case "canceled-and-kept":
      return canceledAndKept;
    case "not-scanning":
      return notScanning;
    case "another-jobs":
      return anotherJobs;
    case "photos-still-carry-codes":
      return { text: "The photos in this folder still carry access codes. Reset them before canceling.", fault: true };
    case "an-upload-is-in-progress":
      return { text: "This job is still uploading. Try again once it is done.", fault: true };
    case "the-upload-record-will-not-read":
      return {
        text: "This job's upload record could not be read. Diagnostics has the info to send to the support team.",
        fault: true,
      };
    case "unchanged":
      return { text: "That job is unchanged. Try again.", fault: true };
    case "only-continues":
      return { text: "This scan cannot be canceled. Continue it to finish.", fault: true };
    case "could-not-go-back":
      return { text: couldNotGoBack(device), fault: true };
    case "could-not-be-removed":
      return { text: couldNotBeRemoved(device), fault: true };
  }
}

// The scan this page follows.
export type Running = {
  job: number;
  step: ScanStep["step"];
  of: number | null;
  done: number;
  bodies: BodyCountDto[];
  recent: PhotoRefDto[];
  standing: ScanStateDto | null;
};

export function startRunning(job: number, standing: ScanStateDto | null): Running {
  return { job, step: "counting", of: null, done: 0, bodies: [], recent: [], standing };
}

// One progress message folded into the followed scan; another job's message changes nothing.
// A scan reads every photo twice, first its capture details and then its tile: `done` counts the
// photos through both, as the tile pass reports them, so that the count and the bar rise once over
// the whole scan rather than filling for the first pass and starting again for the second. The
// reading pass's own progress shows in the cameras and their counts.
export function foldStep(r: Running, job: number, s: ScanStep): Running {
  if (r.job !== job) return r;
  switch (s.step) {
    case "counting":
    case "pausing":
    case "canceling":
      return { ...r, step: s.step };
    case "found":
      return { ...r, step: s.step, of: s.detail.photos };
    case "read":
      return { ...r, step: s.step, of: s.detail.of, bodies: s.detail.bodies };
    case "thumbnailed":
      return { ...r, step: s.step, of: s.detail.of, done: s.detail.done, recent: s.detail.recent };
  }
}

export type Band =
  | { band: "no-folder" }
  | { band: "bound"; folder: string | null }
  | {
      band: "scanning";
      step: ScanStep["step"];
      done: number;
      of: number | null;
      bodies: BodyCountDto[];
      recent: PhotoRefDto[];
      kept: boolean;
      cancelable: boolean;
      cancelTakesOff: number;
    }
  | {
      band: "paused";
      done: number;
      of: number | null;
      bodies: BodyCountDto[];
      interrupted: boolean;
      kept: boolean;
      cancelable: boolean;
      cancelTakesOff: number;
    }
  | { band: "rest"; photos: number; bodies: number; finishedAtMs: number };

export function bandOf(job: number, running: Running | null, state: ScanStateDto | null): Band {
  if (running && running.job === job) {
    const from = running.standing ?? state;
    return {
      band: "scanning",
      step: running.step,
      done: running.done,
      of: running.of,
      bodies: running.bodies,
      recent: running.recent,
      kept: from?.kept ?? false,
      cancelable: from?.cancelable ?? true,
      cancelTakesOff: from?.cancelTakesOff ?? 0,
    };
  }
  if (!state) return { band: "no-folder" };
  const s = state.state;
  switch (s.phase) {
    case "no-folder":
      return { band: "no-folder" };
    case "bound":
      return { band: "bound", folder: state.folder };
    case "scanning":
    case "paused":
    case "interrupted":
      return {
        band: "paused",
        done: s.detail.done,
        of: s.detail.of,
        bodies: state.bodies,
        interrupted: s.phase === "interrupted",
        kept: state.kept,
        cancelable: state.cancelable,
        cancelTakesOff: state.cancelTakesOff,
      };
    case "scanned":
      return { band: "rest", photos: s.detail.photos, bodies: s.detail.bodies, finishedAtMs: s.detail.finishedAtMs };
  }
}

// The last component of a folder's path, trailing separators dropped.
export function folderName(folder: string | null): string {
  if (!folder) return "";
  const trimmed = folder.replace(/[\\/]+$/, "");
  const parts = trimmed.split(/[\\/]/);
  return parts[parts.length - 1] ?? "";
}

export function boundText(folder: string | null): string {
  const name = folderName(folder);
  return name === ""
    ? "The photos have not been read yet. Nothing is moved or copied."
    : `The photos in \u201c${name}\u201d have not been read yet. Nothing is moved or copied.`;
}

export function scanningCount(done: number, of: number | null): string {
  return of === null ? "" : `${done} of ${of}`;
}

export function pausedCount(done: number, of: number | null): string {
  return of === null ? `\u00b7 ${photosCount(done)} read` : `\u00b7 ${done} of ${of} ${of === 1 ? "photo" : "photos"}`;
}

// The line under the bar: a scanning band counts cameras once one was read; a paused band always
// does, with what is left where the total is known.
export function detailLine(band: "scanning" | "paused", bodies: number, done: number, of: number | null): string {
  if (band === "scanning") return bodies === 0 ? "" : camerasCount(bodies);
  const cameras = camerasCount(bodies);
  if (of === null) return cameras;
  return `${cameras} \u00b7 ${Math.max(0, of - done)} still to scan`;
}

export function bodyRowCount(photos: number): string {
  return `${photosCount(photos)} read`;
}

// The filled share of the meter, in per cent.
export function meterWidth(done: number, of: number | null): number {
  if (of === null || of === 0) return 0;
  return Math.min(100, (100 * done) / of);
}

// Pause and Cancel take no press while the scan is already stopping.
export function stopInert(step: ScanStep["step"]): boolean {
  return step === "pausing" || step === "canceling";
}

export const cancelTitle = "Cancel scanning this folder?";

// The cancel question's text, for a scanning or paused band (any other as not kept with 0 photos).
export function cancelBody(band: Band): string {
  const stopping = band.band === "scanning" || band.band === "paused" ? band : null;
  if (stopping?.kept) {
    const off = stopping.cancelTakesOff;
    const folders =
      off === 0
        ? ""
        : off === 1
          ? " The folder added since then comes off the job."
          : ` The ${off} folders added since then come off the job.`;
    return `The job goes back to its last finished scan, with its photos and work kept.${folders} The photos themselves are not touched.`;
  }
  const done = stopping?.done ?? 0;
  const scanned = done === 1 ? "The 1 photo scanned so far is" : `The ${done} photos scanned so far are`;
  return `${scanned} thrown away and the job goes back to having no folder. The photos themselves are not touched.`;
}

// The inspector's Photos row: its text, or null where the job has no folder.
export function photosRowText(band: Band, nowMs: number): string | null {
  switch (band.band) {
    case "no-folder":
      return null;
    case "bound":
      return "Not scanned yet";
    case "scanning":
      return band.of === null ? "Scanning…" : `Scanning… ${scanningCount(band.done, band.of)}`;
    case "paused":
      return `Paused ${pausedCount(band.done, band.of)}`;
    case "rest":
      return `${band.photos} · scanned ${whenWords(band.finishedAtMs, nowMs)}`;
  }
}

// The inspector's Cameras row: the bodies known, or null before any photo was read.
export function camerasRowCount(band: Band): number | null {
  if (band.band === "scanning" || band.band === "paused") return band.bodies.length;
  if (band.band === "rest") return band.bodies;
  return null;
}

// The inspector's Clocks row while no calibration can be shown yet; null once it can.
export function clocksRowText(band: Band): string | null {
  switch (band.band) {
    case "no-folder":
      return "Nothing to calibrate until there are photos";
    case "scanning":
      return "Scanning…";
    case "bound":
    case "paused":
      return "Looked for once the photos are scanned";
    case "rest":
      return null;
  }
}
