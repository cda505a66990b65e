// The sentences of the upload sheet's reasons: what the page says for each reason a job is not
// ready to upload, the same whether a survey or a press gave it, and the survey's progress line.
import type { CodeReadinessDto, CommitRefusal, NotReady, SlotHolder, SurveyProgress } from "../bindings";
import { blockersSentences, fileOf, type Words } from "../commit/words";

export type { NotReady, SurveyProgress };

// A list as the reader's language writes one: commas between, "and" before the last.
export const listWords = (items: string[]) =>
  new Intl.ListFormat("en", { style: "long", type: "conjunction" }).format(items);

// Pieces joined by single spaces; a piece that begins with a comma follows the one before it.
export function pieces(...parts: string[]): string {
  return parts.reduce((out, p, i) => (i === 0 ? p : p.startsWith(",") ? out + p : `${out} ${p}`), "");
}

// Album names: two joined by " and ", three or more with ", " and ", and " before the last.
function albumList(names: string[]): string {
  if (names.length <= 2) return names.join(" and ");
  return `${names.slice(0, -1).join(", ")}, and ${names[names.length - 1]}`;
}

const SCAN_RUNNING = "Pexa is still scanning this job's photos. Upload once the scan is done.";

function slotSentence(by: SlotHolder): string {
  switch (by) {
    case "this-scan":
      return SCAN_RUNNING;
    case "this-codes":
      return "Pexa is writing codes into this job's photos. Upload once that is done.";
    case "other":
      return "Pexa is busy with another job's photos. Upload once that is done.";
  }
}

function passwordSentence(w: Words, without: string[], several: string[]): string {
  const end = ", so this job cannot be uploaded.";
  if (without.length > 0 && several.length > 0)
    return pieces(w.provider, "holds no access code for", listWords(without), ", and more than one for", listWords(several), end);
  if (without.length > 0) return pieces(w.provider, "holds no access code for", listWords(without), end);
  return pieces(w.provider, "holds more than one access code for", listWords(several), end);
}

function codesSentence(codes: CodeReadinessDto, w: Words): string {
  if (codes.unresolved > 0)
    return `This job's access codes are not on this ${w.device} yet. Download the job again while connected, then upload.`;
  const k = codes.notRead + codes.stale;
  return pieces("Pexa has not read the access codes in", k === 1 ? "1 photo" : `${k} photos`, "yet. Scan the photos again, then upload.");
}

function notJpegSentence(frames: string[]): string {
  const files = frames.map(fileOf);
  const named = files.length <= 3 ? files : [...files.slice(0, 2), `${files.length - 2} more`];
  return pieces(
    listWords(named),
    files.length === 1
      ? "is not a JPEG, so this job cannot be uploaded. Export the folder again as JPEGs, then upload."
      : "are not JPEGs, so this job cannot be uploaded. Export the folder again as JPEGs, then upload.",
  );
}

// The sentence for a commit refusal that kept the job from being read.
export function unreadSentence(r: CommitRefusal, w: Words): string {
  switch (r.refusal) {
    case "no-login":
      return `Sign in to ${w.provider} to upload.`;
    case "no-folder":
      return "This job has no photos yet. Choose the folder they were exported to, then upload.";
    case "not-scanned":
      return "Pexa has not scanned this job's photos yet. Upload once the scan is done.";
    case "a-scan-is-running":
      return SCAN_RUNNING;
    case "no-names-for-this-job":
      return `This job's names are not on this ${w.device}. Download the job again, then upload.`;
    case "no-key":
      return `This ${w.device} could not reach the key its names are kept under. The Diagnostics window has the detail.`;
    case "nothing-recorded":
      return `The cameras' logs for this job are not on this ${w.device} yet, so its photos cannot be matched.`;
    case "codes-not-read":
      return codesSentence(r.codes, w);
    case "could-not-be-read":
      return `This ${w.device} could not read this job's photos or logs. Close this and try again, and if it keeps happening, Diagnostics has the info to send to the support team.`;
    case "not-calibrated":
      return `Camera ${r.body} was calibrated against two phones, so this job's photos cannot be matched. Change one of those readings, then upload.`;
    case "no-codes":
      return `This job's access codes are not on this ${w.device} yet. Download the job again while connected, then upload.`;
    case "nothing-to-write-into":
      return `${w.provider} reads nothing off a photo, so this job cannot be uploaded.`;
    case "without-a-code":
      return passwordSentence(w, r.without, r.several);
    case "not-jpeg":
      return notJpegSentence(r.frames);
  }
}

// What the page says for a reason the job is not ready to upload.
export function notReadySentence(n: NotReady, w: Words): string {
  switch (n.why) {
    case "no-login":
      return `Sign in to ${w.provider} to upload.`;
    case "unread":
      return unreadSentence(n.refusal, w);
    case "slot-held":
      return slotSentence(n.by);
    case "blocked":
      return blockersSentences(n.blockers, w, "uploaded").join(" ");
    case "without-a-password":
      return passwordSentence(w, n.without, n.several);
    case "not-on-the-names":
      return pieces(
        listWords(n.names),
        n.names.length === 1 ? "is" : "are",
        `not in this job's names on this ${w.device} yet. Update this job, then upload again.`,
      );
    case "unscanned":
      return pieces(
        listWords(n.frames.map(fileOf)),
        n.frames.length === 1 ? "was" : "were",
        "not scanned. Scan the folder again, then upload again.",
      );
    case "login-refused":
      return `${w.provider} would not accept this login. Sign out and in again under Account.`;
    case "signed-out":
      return "Uploads are paused until you sign in.";
    case "installing":
      return "Pexa is installing an update and will reopen in a moment. Upload once it has.";
    case "waiting":
      return "Uploads are paused for a moment. Close this and try again shortly.";
    case "unreachable":
      return `Pexa could not reach ${w.provider} just now. Close this and try again.`;
    case "download-again":
      return `This job changed in ${w.provider}. Download it again, then upload.`;
    case "try-later":
      return `${w.provider} could not accept this job right now. Close this and try again later.`;
    case "not-kept":
      return "Pexa could not save that, so nothing changed. Diagnostics has the info to send to the support team.";
    case "album-for-everyone":
      return n.albums.length === 1
        ? `${albumList(n.albums)} is an album for everyone in ${w.provider}, so a person's photos there would be offered to every customer. Rename it in ${w.provider} or choose other albums.`
        : `${albumList(n.albums)} are albums for everyone in ${w.provider}, so a person's photos there would be offered to every customer. Rename them in ${w.provider} or choose other albums.`;
    case "changed":
      return "This job changed while you were looking. Check it again before uploading.";
    case "fault":
      return "Pexa could not prepare this upload. Close this and try again, and if it keeps happening, Diagnostics has the info to send to the support team.";
  }
}

// The survey's line above its bar, and how far the bar is filled (0 to 1; none: sweeping).
export function checkingLine(w: Words): string {
  return `Checking ${w.provider} for existing albums and photos…`;
}
export function progressFill(p: SurveyProgress | null): number | null {
  return p ? Math.min(p.done / Math.max(p.of, 1), 1) : null;
}
