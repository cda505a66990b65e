// What the upload sheet draws from a survey: the scheme names and the choice among them, the
// summary, refusal lines and notes, the album tables and their lines, the tiles, the storage bar,
// the footer and the act, and what a press's answer makes of the sheet. Pure functions of the
// survey and of what the sheet keeps.
import { clockAndLogSentences, fileOf, type Waiting, type Words } from "../commit/words";
import type { AheadShown, AlbumShown, FrameShown, GroupPhotosShown, PersonShown, PhotoShown, SchemeShown, SurveyShown, UploadPressed } from "../bindings";
import { listWords, notReadySentence, type NotReady } from "./sheetWords";
import type { SymbolName } from "../symbols";

const NBSP = "\u00a0";

// Bytes as gigabytes: tenths of a gigabyte, the decimal kept unless it is whole.
export function gb(bytes: number): string {
  const n = Math.round(bytes / 100_000_000);
  return `${n % 10 === 0 ? String(n / 10) : (n / 10).toFixed(1)}${NBSP}GB`;
}

export const photosWord = (n: number) => (n === 1 ? "1 photo" : `${n} photos`);

export const title = (job: string, w: Words) => `Upload ${job} to ${w.provider}?`;
export const refreshLabel = (w: Words) => `Refresh from ${w.provider}`;

export function schemeName(fields: string[]): string {
  return fields.length === 0 ? "One album" : `By ${fields.map((f) => f.toLowerCase()).join(" and ")}`;
}

// The scheme a reading opens on: the one whose fields equal those chosen before, else "opensOn".
export function chooseScheme(survey: SurveyShown, before: string[] | null): number {
  if (before !== null) {
    const same = survey.schemes.findIndex((s) => s.fields.length === before.length && s.fields.every((f, i) => f === before[i]));
    if (same >= 0) return same;
  }
  return Math.min(survey.opensOn, Math.max(survey.schemes.length - 1, 0));
}

// The lines under the title: what is sent, what is to delete by hand, what is there already.
export function summary(survey: SurveyShown, s: SchemeShown, w: Words): string[] {
  if (survey.photos === 0) return [];
  const pieces = [
    s.toUpload > 0 ? `${photosWord(s.toUpload)} to upload` : null,
    s.toUpdate > 0 ? `${s.toUpdate} to update` : null,
    s.toSend > 0 ? gb(s.toSend) : null,
  ].filter((p): p is string => p !== null);
  const lines = pieces.length > 0 ? [pieces.join(" · ")] : [];
  if (s.toDelete === 1) lines.push(`1 photo to delete in ${w.provider}, then upload again to put it in its new album`);
  else if (s.toDelete > 1)
    lines.push(`${s.toDelete} photos to delete in ${w.provider}, then upload again to put them in their new albums`);
  if (s.already > 0) lines.push(`${s.already} already in ${w.provider}`);
  return lines;
}

// The refusal lines of the chosen scheme, and the caution of a selling job.
export function refusalLines(survey: SurveyShown, s: SchemeShown, w: Words): string[] {
  if (survey.photos === 0) return [];
  const p = w.provider;
  const lines: string[] = [];
  if (!s.fits && !survey.storage.unlimited)
    lines.push(
      `Needs ${gb(s.toSend)}, and ${gb(survey.storage.free)} is free. Make room in ${p}, then upload again. Deleted albums use space until ${p}'s trash is emptied.`,
    );
  if (s.intoEveryone.length > 0) lines.push(notReadySentence({ why: "album-for-everyone", albums: s.intoEveryone }, w));
  if (survey.selling) lines.push("This job is selling, so any changes are immediately visible to customers.");
  return lines;
}

// An album whose photos all sit in another album.
const allElsewhere = (a: AlbumShown) => a.photos > 0 && a.elsewhere === a.photos;

// The two tables of the outline, albums in the order received; a table without albums is left out.
export function albumTables(s: SchemeShown): { title: "New albums" | "Existing albums"; albums: AlbumShown[] }[] {
  const fresh = s.albums.filter((a) => !a.existing && !allElsewhere(a));
  const existing = s.albums.filter((a) => a.existing || allElsewhere(a));
  return [
    { title: "New albums" as const, albums: fresh },
    { title: "Existing albums" as const, albums: existing },
  ].filter((t) => t.albums.length > 0);
}

export const EVERYONE_LABEL = "Album for everyone with access to this job";

// The line under an album's name.
export function albumLine(a: AlbumShown): string {
  if (allElsewhere(a)) return a.photos === 1 ? "1 photo is in another album" : `All ${a.photos} photos are in another album`;
  if (!a.existing) return "New album";
  const here =
    a.photos > 0 && a.here === a.photos
      ? a.photos === 1
        ? "1 photo already here"
        : `All ${a.photos} photos already here`
      : `${a.here} of ${photosWord(a.photos)} already here`;
  return a.elsewhere > 0 ? `${here} · ${a.elsewhere} in another album` : here;
}

// The line under a person's or the group photos' name.
export function personLine(p: PersonShown | GroupPhotosShown): string {
  if (p.elsewhere !== null) return `In ${p.elsewhere}`;
  if (p.frames.length > 0 && p.frames.every((f) => f.state === "here")) return "Already here";
  return "";
}

const STATE_WORDS: { [K in PhotoShown]: string } = {
  new: "",
  updated: ", updated",
  here: ", already here",
  elsewhere: ", in another album",
  "updated-elsewhere": ", updated, in another album",
};

const BADGES: { [K in PhotoShown]: SymbolName | null } = {
  new: null,
  updated: "arrow.triangle.2.circlepath",
  here: "checkmark",
  elsewhere: "square.stack",
  "updated-elsewhere": "arrow.triangle.2.circlepath",
};

export type Tile = { frame: string; text: string; image: string | null; badge: SymbolName | null };

// The tiles of a person's or group row: the image found in the survey's tiles by frame name.
export function tilesOf(frames: FrameShown[], tiles: Map<string, string>): Tile[] {
  return frames.map((f) => ({
    frame: f.frame,
    text: fileOf(f.frame) + STATE_WORDS[f.state],
    image: tiles.get(f.frame) ?? null,
    badge: BADGES[f.state],
  }));
}

export const tileMap = (survey: SurveyShown) => new Map(survey.tiles.map((t) => [t.frame, t.tile]));

export type Note = { text: string; learnMore?: true };

export const ALBUM_LIMIT_ARTICLE = "album-photo-limit" as const;

// The notes below the outline, in their order. `left`: the uploads board shows that the job's
// last upload left something.
export function notes(survey: SurveyShown, s: SchemeShown, w: Words, waiting: Waiting, left: boolean): Note[] {
  const p = w.provider;
  const out: Note[] = [];
  if (survey.photos === 0) out.push({ text: "There are no photos to upload yet." });
  if (survey.photos > 0 && s.changes === 0)
    out.push({ text: left ? "Uploading again takes up what the last upload left." : `Everything is already in ${p}.` });
  if (s.albums.some((a) => a.individual > 300))
    out.push({
      text: `${p} discourages more than 300 individual photos in an album and says that they might not all show up to customers. Choose albums by group or teacher to stay under it.`,
      learnMore: true,
    });
  if (survey.raws.length === 1) out.push({ text: `A raw photo is not uploaded: ${fileOf(survey.raws[0])}. Export it as JPEG to include it.` });
  else if (survey.raws.length > 1)
    out.push({ text: `Raw photos are not uploaded: ${listWords(survey.raws.map(fileOf))}. Export them as JPEG to include them.` });
  if (survey.photos > 0) {
    const named =
      waiting.name === 0
        ? []
        : [
            waiting.name === 1
              ? "1 photo is not matched. It will wait until you give it a name or group."
              : `${waiting.name} photos are not matched. They will wait until you give them a name or group.`,
          ];
    const all = [...named, ...clockAndLogSentences(waiting)];
    if (all.length > 0) out.push({ text: all.join(" ") });
  }
  const ahead = survey.ahead?.bytes ?? 0;
  if (s.fits && !survey.storage.unlimited && ahead > 0 && s.toSend > Math.max(0, survey.storage.free - ahead))
    out.push({ text: `${gb(ahead)} is queued ahead of this job, so it may not fit when its turn comes.` });
  return out;
}

export type StorageBar = {
  label: string;
  lead: string;
  legend: string[];
  // Widths in percent of the allowed bytes; `ahead` null when not drawn.
  used: number;
  ahead: number | null;
  upload: number;
  over: boolean;
};

const percent = (x: number, of: number) => (of === 0 ? 0 : Math.round(Math.min(Math.max((x / of) * 100, 0), 100) * 100) / 100);

// The storage bar of the chosen scheme; none while nothing changes or the storage is unlimited.
export function storageBar(survey: SurveyShown, s: SchemeShown, w: Words): StorageBar | null {
  if (s.changes === 0 || survey.storage.unlimited) return null;
  const { used: U, allowed: L, free: F } = survey.storage;
  const A = survey.ahead?.bytes ?? 0;
  const S = s.toSend;
  const R = Math.max(0, F - A);
  const aheadLegend = A > 0 ? [`Ahead in the queue ${gb(A)}`] : [];
  const over = S > R || !s.fits;
  const lead = !s.fits
    ? `Needs ${gb(S)}, ${gb(F)} free`
    : A === 0 || S > R
      ? `Uses ${gb(S)} of ${gb(F)} free`
      : `Uses ${gb(S)} of ${gb(R)} free after the jobs ahead`;
  const legend = !s.fits
    ? [`Used ${gb(U)} of ${gb(L)}`, ...aheadLegend, `This upload ${gb(S)}`, `Free ${gb(F)}`]
    : [`Used ${gb(U)}`, ...aheadLegend, `This upload ${gb(S)}`, `Free after ${gb(Math.max(0, R - S))}`];
  const upload = percent(Math.min(S, R), L);
  return {
    label: `${w.provider} storage`,
    lead,
    legend,
    used: percent(U, L),
    ahead: A > 0 ? percent(Math.min(A, F), L) : null,
    upload: over && L > 0 ? Math.max(upload, 1.2) : upload,
    over,
  };
}

export function footerLine(ahead: AheadShown | null): string | null {
  if (!ahead || ahead.jobs === 0) return null;
  return ahead.jobs === 1 ? "Starts after 1 other job." : `Starts after ${ahead.jobs} other jobs.`;
}

// The act's words, or null where the sheet offers no act. `refused`: a refusal of the last press
// is shown; `left`: the job's last upload left something.
export function actLabel(survey: SurveyShown, s: SchemeShown, refused: boolean, left: boolean): string | null {
  if (refused || survey.photos === 0 || (s.changes === 0 && !left) || !s.fits || s.intoEveryone.length > 0) return null;
  const words = (survey.ahead?.jobs ?? 0) > 0 ? "Add to Queue" : "Upload";
  return survey.selling ? `${words}…` : words;
}

export const SELLING_QUESTION = {
  question: "Upload to a job customers can already see?",
  text: "A photo filed under the wrong name is shown to that customer straight away.",
  answer: "Upload",
};

export const CHANGED_LINE = "This job changed while you were looking. Check it again before uploading.";

// What a press's answer makes of the sheet: queued under its number; changed (read again);
// a reason the sheet shows as not ready (and reads again once the slot is let go); or a refusal
// line with no act until the sheet reads again. A call that failed is taken as a fault.
export type PressTurn =
  | { turn: "queued"; press: number }
  | { turn: "changed" }
  | { turn: "not-ready"; reason: NotReady }
  | { turn: "refused"; reason: NotReady };

export function pressTurn(answer: UploadPressed | null): PressTurn {
  if (answer === null) return { turn: "refused", reason: { why: "fault" } };
  if (answer.outcome === "queued") return { turn: "queued", press: answer.detail.press };
  const reason = answer.detail;
  if (reason.why === "changed") return { turn: "changed" };
  if (waitsForTheSlot(reason)) return { turn: "not-ready", reason };
  return { turn: "refused", reason };
}

// A reason the sheet reads again for once the machine's slot is let go.
export function waitsForTheSlot(reason: NotReady): boolean {
  return reason.why === "slot-held" || (reason.why === "unread" && reason.refusal.refusal === "not-scanned");
}
