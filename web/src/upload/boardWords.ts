// Every sentence the uploads board and the places beside it draw or say, as pure functions of
// the reading: sizes, status lines, remedies, failures, fix lines, the control's label and
// the announcements between two readings.
import type { FixMenuItems } from "../bindings";
import type {
  FailureShown,
  FixShown,
  QueueStopShown,
  RemedyShown,
  RowShown,
  UploadRow,
  UploadingShown,
  UploadsShown,
} from "./shown";
import { isolated } from "../outside";

export type Said = { text: string; fault: boolean };

// The locale sentences use for dates, relative times and lists; undefined is the page's own.
export const boardLocale: { tag: string | undefined } = { tag: undefined };

const NBSP = "\u00a0";

export function photosText(n: number): string {
  return n === 1 ? "1 photo" : `${n} photos`;
}

// Bytes in gigabytes to the nearest tenth, halves rounding up, the tenth left out when it is 0.
export function gbText(bytes: number): string {
  const tenths = Math.floor((Math.max(0, bytes) + 50_000_000) / 100_000_000);
  const whole = Math.floor(tenths / 10);
  const tenth = tenths % 10;
  return `${tenth === 0 ? whole : `${whole}.${tenth}`}${NBSP}GB`;
}

// The GB form from 95,000,000 bytes up, whole megabytes (at least 1) below.
export function sizeText(bytes: number): string {
  if (bytes >= 95_000_000) return gbText(bytes);
  return `${Math.max(1, Math.floor((Math.max(0, bytes) + 500_000) / 1_000_000))}${NBSP}MB`;
}

// People joined as the reader's language joins a list ("A, B, and C" in English), each name
// isolated from the words around it.
export function peopleText(people: string[]): string {
  return new Intl.ListFormat(boardLocale.tag, { style: "long", type: "conjunction" }).format(people.map(isolated));
}

// Album names, each isolated: two with " and ", more with commas and ", and " before the last.
export function albumsText(named: string[]): string {
  const albums = named.map(isolated);
  if (albums.length <= 1) return albums[0] ?? "";
  if (albums.length === 2) return `${albums[0]} and ${albums[1]}`;
  return `${albums.slice(0, -1).join(", ")}, and ${albums[albums.length - 1]}`;
}

function startOfDay(ms: number): number {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

// "today" on the current local day (or later), "yesterday" the day before, else month and day.
export function dayText(atMs: number, nowMs: number): string {
  const today = startOfDay(nowMs);
  if (atMs >= today) return "today";
  const yesterday = new Date(today);
  yesterday.setDate(yesterday.getDate() - 1);
  if (atMs >= yesterday.getTime()) return "yesterday";
  return new Date(atMs).toLocaleDateString(boardLocale.tag, { month: "short", day: "numeric" });
}

// ‹day›, except that on the current day a relative phrase ("just now", "5 minutes ago").
export function whenText(atMs: number, nowMs: number): string {
  if (atMs < startOfDay(nowMs)) return dayText(atMs, nowMs);
  const seconds = Math.floor((nowMs - atMs) / 1000);
  if (seconds < 60) return "just now";
  const format = new Intl.RelativeTimeFormat(boardLocale.tag, { numeric: "always" });
  if (seconds >= 3_600) return format.format(-Math.floor(seconds / 3_600), "hour");
  return format.format(-Math.floor(seconds / 60), "minute");
}

// The time left of an uploading row, or null where none may be given.
export function remainingText(u: UploadingShown): string | null {
  if (u.toSend === null || u.photoBytes === 0) return null;
  const remaining = u.toSend - u.photoBytes;
  if (remaining <= 0 || u.steadiness === "unread") return null;
  if (u.steadiness === "unsteady" || u.rate <= 0 || remaining / u.rate > 86_400) return "hit some cobwebs on the interweb";
  const seconds = remaining / u.rate;
  const minutes = Math.max(1, Math.ceil(seconds / 60));
  if (minutes < 60) return `about ${minutes === 1 ? "1 minute" : `${minutes} minutes`} left`;
  const hours = Math.max(1, Math.floor(seconds / 3600 + 0.5));
  return `about ${hours === 1 ? "1 hour" : `${hours} hours`} left`;
}

export function remedyText(remedy: RemedyShown, platform: string): string {
  switch (remedy.remedy) {
    case "free-space":
      return `Needs ${gbText(remedy.needed)}, and ${gbText(remedy.free)} is free. Make room in ${platform}, then upload again. Deleted albums use space until ${platform}'s trash is emptied.`;
    case "sign-in-again":
      return `${platform} would not accept this login, so uploading stopped. Sign out and in again under Account.`;
    case "download-again":
      return `This job changed in ${platform}, so uploading stopped. Download it again, then upload again.`;
    case "try-later":
      return `${platform} could not accept this job right now, so uploading stopped. Try again later.`;
    case "contact-support":
      return "Uploading stopped. Diagnostics has the info to send to the support team.";
    case "album-for-everyone":
      return remedy.albums.length === 1
        ? `${albumsText(remedy.albums)} is an album for everyone in ${platform}, so a person's photos there would be offered to every customer. Rename it in ${platform} or choose other albums.`
        : `${albumsText(remedy.albums)} are albums for everyone in ${platform}, so a person's photos there would be offered to every customer. Rename them in ${platform} or choose other albums.`;
  }
}

export function queueStopText(stop: QueueStopShown, platform: string): string {
  switch (stop.stop) {
    case "login-refused":
      return remedyText({ remedy: "sign-in-again" }, platform);
    case "unreachable":
      return `Pexa could not reach ${platform}, so uploading stopped. Try again later.`;
    case "not-kept":
      return "Uploading stopped. Diagnostics has the info to send to the support team.";
  }
}

export function notConfirmedText(platform: string): string {
  return `Pexa could not confirm who it is filed under in ${platform}.`;
}

export function failureText(failure: FailureShown, platform: string): string {
  switch (failure.failure) {
    case "refused":
    case "never-answered":
    case "did-not-settle":
      return `${platform} did not accept this photo.`;
    case "unreadable":
      return "Changed while uploading. Upload again to include it.";
    case "not-sent":
      return failure.refusal === "unreadable"
        ? "Changed while uploading. Upload again to include it."
        : "A code in this photo could not be removed, so it was not uploaded.";
    case "not-filed":
    case "filings-will-not-read":
      return notConfirmedText(platform);
    case "unplaced":
      return `Pexa could not tell where this photo is in ${platform}. Upload again later.`;
  }
}

// A line of a fix: plain pieces and the platform's menu item names, drawn bold.
export type Piece = string | { bold: string };
export type FixLines = { why: string | null; how: Piece[] | null };

function nowWhose(people: string[]): string {
  return people.length === 0 ? "Now nobody's" : `Now ${peopleText(people)}'s`;
}

export function fixLines(fix: FixShown, platform: string, items: FixMenuItems | null): FixLines {
  const k = fix.fix;
  switch (k.fix) {
    case "move":
    case "replace-code": {
      if (k.from === null || k.to === null) return { why: null, how: null };
      const [from, to] = [isolated(k.from), isolated(k.to)];
      const why = `Now ${to}'s, filed under ${from}.`;
      if (items === null) return { why, how: null };
      return {
        why,
        how:
          k.fix === "move"
            ? [`In ${platform}, use `, { bold: items.movePhoto }, ` from ${from} to ${to}.`]
            : [`In ${platform}, use `, { bold: items.addCode }, ` on this photo, with ${to}'s code in place of ${from}'s.`],
      };
    }
    case "maybe-duplicate":
      return { why: "May be a second copy of this photo.", how: [`Check it in ${platform} and delete it if so.`] };
    case "delete": {
      const again = [`Delete it in ${platform}, then upload again.`];
      const w = k.why;
      switch (w.wrong) {
        case "in-another-album":
          return {
            why: w.album !== null && w.belongsIn !== null ? `Now belongs in ${isolated(w.belongsIn)}, uploaded to ${isolated(w.album)}.` : null,
            how: again,
          };
        case "filed-under-somebody-else":
          return {
            why:
              w.filed !== null && w.wanted !== null && w.filed.length > 0
                ? `${nowWhose(w.wanted)}, filed under ${peopleText(w.filed)}.`
                : null,
            how: again,
          };
        case "no-longer-delivered":
          return {
            why: w.group
              ? "Now not matched, uploaded as a group photo."
              : w.filed !== null && w.filed.length > 0
                ? `Now nobody's, filed under ${peopleText(w.filed)}.`
                : null,
            how: [`Delete it in ${platform}.`],
          };
        case "kind-changed": {
          let why: string | null = null;
          if (w.wanted !== null && w.wanted.length > 0) why = `${nowWhose(w.wanted)}, uploaded as a group photo.`;
          else if (w.wanted !== null && w.filed !== null)
            why = w.filed.length === 0 ? "Now a group photo, filed under nobody." : `Now a group photo, filed under ${peopleText(w.filed)}.`;
          return { why, how: again };
        }
      }
    }
  }
}

// A fix is named "Group photo" where its photo is one, unless it is deleted for a change of kind
// or because a group photo is delivered no more.
export function fixIsGroup(fix: FixShown): boolean {
  if (!fix.group) return false;
  if (fix.fix.fix !== "delete") return true;
  const w = fix.fix.why;
  return !(w.wrong === "kind-changed" || (w.wrong === "no-longer-delivered" && w.group));
}

// A photo's file name: the frame's last path component.
export function fileName(frame: string): string {
  const cut = Math.max(frame.lastIndexOf("/"), frame.lastIndexOf("\\"));
  return frame.slice(cut + 1);
}

// Who a photo is: "Group photo", the people as a list, or nothing.
export function whoText(people: string[], group: boolean): string | null {
  if (group) return "Group photo";
  return people.length === 0 ? null : peopleText(people);
}

// ---- Derived facts of a reading ----

export type Head = "paused" | "stopped" | null;

export function ownRows(reading: UploadsShown): UploadRow[] {
  return reading.rows.filter((r) => !r.cleared);
}

export function isActive(s: RowShown): boolean {
  return s.standing === "waiting" || s.standing === "uploading";
}

export function elsewhereRows(reading: UploadsShown): UploadRow[] {
  return reading.elsewhere?.rows ?? [];
}

export function headState(reading: UploadsShown): Head {
  if (ownRows(reading).some((r) => r.standing.standing === "uploading")) return null;
  if (reading.queue.state === "stopped") return "stopped";
  if (reading.queue.state === "paused") return "paused";
  return null;
}

export function fraction(u: UploadingShown): number {
  return u.filled / 1_000_000;
}

export function toFixOf(s: RowShown): FixShown[] {
  return s.standing === "unreadable" ? [] : s.toFix;
}

export function fixedOf(s: RowShown): FixShown[] {
  return s.standing === "unreadable" ? [] : s.fixed;
}

// Not-uploaded plus unconfirmed photos of an ended row.
export function leftCount(s: RowShown): number {
  return s.standing === "ended" ? s.notUploaded.length + s.unconfirmed.length : 0;
}

export function needsLook(row: UploadRow): boolean {
  const s = row.standing;
  switch (s.standing) {
    case "unreadable":
    case "stopped":
    case "interrupted":
      return true;
    case "waiting":
      return s.toFix.length > 0;
    case "uploading":
      return s.toFix.length > 0 || s.failed.length > 0;
    case "ended":
      return s.toFix.length > 0 || leftCount(s) > 0;
    case "discarded":
      return s.toFix.length > 0 || s.failed.length > 0;
  }
}

// ---- Status lines ----

export type Line = { text: string; alert: boolean };
export type Status = { status: Line; second: Line | null };

export function statusOf(row: UploadRow, head: Head, platform: string, nowMs: number): Status {
  const s = row.standing;
  const status = plainStatus(s, head, platform, nowMs);
  if (row.stopping && isActive(s)) return { status: { text: "Stopping…", alert: false }, second: status.second };
  return status;
}

function plainStatus(s: RowShown, head: Head, platform: string, nowMs: number): Status {
  const line = (text: string, alert = false): Line => ({ text, alert });
  switch (s.standing) {
    case "waiting":
      if (head !== null && s.photos !== null)
        return { status: line(`${head === "paused" ? "Paused" : "Stopped"} · ${s.uploaded} of ${s.photos} photos`), second: null };
      return { status: line(s.photos === null ? "Waiting" : `Waiting · ${photosText(s.photos)}`), second: null };
    case "uploading": {
      const left = remainingText(s);
      return {
        status: line(`${s.finished} of ${s.photos} photos${left ? ` · ${left}` : ""}`),
        second: s.failed.length > 0 ? line(`${photosText(s.failed.length)} did not upload`, true) : null,
      };
    }
    case "ended": {
      const m = leftCount(s);
      if (s.toFix.length > 0)
        return {
          status: line(`Uploaded · ${photosText(s.toFix.length)} to fix in ${platform}`, true),
          second: m > 0 ? line(`${photosText(m)} did not upload`, true) : null,
        };
      if (m > 0) return { status: line(`Unfinished · ${photosText(m)} did not upload`, true), second: null };
      return { status: line(`Uploaded and filed · ${photosText(s.photos.uploaded)} · ${dayText(s.atMs, nowMs)}`), second: null };
    }
    case "discarded":
    case "interrupted": {
      const p = s.photos;
      const status = line(
        p.confirmed === null ? `Stopped · ${photosText(p.uploaded)} uploaded` : `Stopped · ${p.uploaded} of ${p.confirmed} photos uploaded`,
      );
      let second: Line | null = null;
      if (s.standing === "discarded") {
        if (s.toFix.length > 0) second = line(`${photosText(s.toFix.length)} to fix in ${platform}`, true);
        else if (s.failed.length > 0) second = line(`${photosText(s.failed.length)} did not upload`, true);
      }
      return { status, second };
    }
    case "stopped":
      if (s.remedy.remedy === "free-space")
        return { status: line(`Not enough room on ${platform}`, true), second: line(remedyText(s.remedy, platform)) };
      return { status: line(remedyText(s.remedy, platform), true), second: null };
    case "unreadable":
      return {
        status: line("This job's upload record could not be read. Diagnostics has the info to send to the support team.", true),
        second: null,
      };
  }
}

// ---- The control ----

export type Shape =
  | { shape: "idle" }
  | { shape: "uploading"; fraction: number }
  | { shape: "paused"; fraction: number }
  | { shape: "stopped"; fraction: number };

// Whether the control shows at all: a reading with at least one own or other login's row.
export function controlShown(reading: UploadsShown | null): boolean {
  return reading !== null && ownRows(reading).length + elsewhereRows(reading).length > 0;
}

export function shapeOf(reading: UploadsShown): Shape {
  const own = ownRows(reading);
  const up = own.find((r) => r.standing.standing === "uploading");
  if (up && up.standing.standing === "uploading") return { shape: "uploading", fraction: fraction(up.standing) };
  const waiting = [...own, ...elsewhereRows(reading)].find((r) => r.standing.standing === "waiting");
  let f = 0;
  if (waiting && waiting.standing.standing === "waiting" && waiting.standing.photos !== null && waiting.standing.photos > 0)
    f = waiting.standing.uploaded / waiting.standing.photos;
  if (reading.queue.state === "stopped") return { shape: "stopped", fraction: f };
  if (waiting && (reading.queue.state === "paused" || elsewhereRows(reading).length > 0)) return { shape: "paused", fraction: f };
  return { shape: "idle" };
}

export function dotShown(reading: UploadsShown): boolean {
  return reading.queue.state === "stopped" || ownRows(reading).some(needsLook);
}

// The rounded percent of the label: 0 without photos, 100 once all are finished, else at most 99.
export function labelPercent(finished: number, photos: number): number {
  if (photos === 0) return 0;
  if (finished >= photos) return 100;
  return Math.min(99, Math.floor((finished * 100 + Math.floor(photos / 2)) / photos));
}

export function elsewhereLogin(reading: UploadsShown): string {
  const login = reading.elsewhere?.login;
  return login == null ? "another login" : isolated(login);
}

export function controlLabel(reading: UploadsShown, platform: string): string {
  const parts: string[] = [];
  const own = ownRows(reading);
  const up = own.find((r) => r.standing.standing === "uploading");
  if (up && up.standing.standing === "uploading") {
    const u = up.standing;
    parts.push(`${isolated(up.name)}, ${labelPercent(u.finished, u.photos)} percent`);
    if (u.failed.length > 0) parts.push(`${photosText(u.failed.length)} did not upload`);
  } else if (reading.queue.state === "stopped") {
    const stop = reading.queue.stop.stop;
    parts.push(
      stop === "login-refused"
        ? `stopped, ${platform} would not accept this login`
        : stop === "unreachable"
          ? `stopped, Pexa could not reach ${platform}`
          : "stopped",
    );
  } else if (shapeOf(reading).shape === "paused") {
    parts.push(elsewhereRows(reading).length > 0 ? `paused until ${elsewhereLogin(reading)} signs in` : "paused");
  } else {
    const waiting = own.find((r) => r.standing.standing === "waiting");
    if (waiting) parts.push(`${isolated(waiting.name)}, waiting`);
  }
  let fixes = 0;
  let failed = 0;
  for (const r of own) {
    const s = r.standing;
    if (s.standing === "stopped") parts.push(`${isolated(r.name)} stopped`);
    if (s.standing === "ended") {
      fixes += s.toFix.length;
      failed += leftCount(s);
    }
    if (s.standing === "discarded") {
      fixes += s.toFix.length;
      failed += s.failed.length;
    }
  }
  if (fixes > 0) parts.push(`${photosText(fixes)} to fix in ${platform}`);
  if (failed > 0) parts.push(`${photosText(failed)} did not upload`);
  if (parts.length === 0) parts.push("done");
  return ["Uploads", ...parts].join(", ");
}

// ---- Announcements between two readings ----

export function announcements(previous: UploadsShown, next: UploadsShown, platform: string, nowMs: number): Said[] {
  const said: Said[] = [];
  for (const row of next.rows) {
    const before = previous.rows.find((r) => r.job === row.job && r.press === row.press);
    if (!before) continue;
    const a = before.standing;
    const b = row.standing;
    if (a.standing === "uploading" && b.standing === "uploading" && b.photos > 0) {
      const tenths = Math.floor((b.finished * 10) / b.photos);
      const was = Math.floor((a.finished * 10) / b.photos);
      if (tenths > was && b.finished < b.photos) said.push({ text: `${isolated(row.name)}, ${tenths * 10} percent`, fault: false });
    }
    if (isActive(a) && !isActive(b)) {
      const end = endSentence(row, platform, nowMs);
      if (end) said.push(end);
    }
  }
  if (next.queue.state === "stopped" && previous.queue.state !== "stopped")
    said.push({ text: queueStopText(next.queue.stop, platform), fault: true });
  return said;
}

function endSentence(row: UploadRow, platform: string, nowMs: number): Said | null {
  const s = row.standing;
  const name = isolated(row.name);
  switch (s.standing) {
    case "ended": {
      const m = leftCount(s);
      if (s.toFix.length > 0) return { text: `${name}. Uploaded. ${photosText(s.toFix.length)} to fix in ${platform}.`, fault: false };
      if (m > 0) return { text: `${name}. ${photosText(m)} did not upload to ${platform}.`, fault: true };
      return { text: `${name}. Uploaded and filed in ${platform}.`, fault: false };
    }
    case "stopped":
      return { text: `${name}. ${remedyText(s.remedy, platform)}`, fault: true };
    case "discarded":
    case "interrupted":
      return { text: `${name}, ${plainStatus(s, null, platform, nowMs).status.text.replace(" · ", ", ")}`, fault: false };
    default:
      return null;
  }
}

// ---- Failures heard in readings, said together a moment after the first ----

export const GATHER_MS = 1000;

type Pending = { name: string; count: number; due: number };

export class FailureGathering {
  readonly #heard = new Map<string, Set<string>>();
  readonly #pending = new Map<string, Pending>();

  // Records the failures of every uploading row; new ones join the row's pending entry, or start
  // one due a moment from now.
  note(reading: UploadsShown, nowMs: number): void {
    for (const row of reading.rows) {
      const s = row.standing;
      if (s.standing !== "uploading") continue;
      const key = `${row.job}:${row.press}`;
      let heard = this.#heard.get(key);
      if (!heard) this.#heard.set(key, (heard = new Set()));
      let fresh = 0;
      for (const f of s.failed) {
        if (heard.has(f.frame)) continue;
        heard.add(f.frame);
        fresh += 1;
      }
      if (fresh === 0) continue;
      const pending = this.#pending.get(key);
      if (pending) pending.count += fresh;
      else this.#pending.set(key, { name: isolated(row.name), count: fresh, due: nowMs + GATHER_MS });
    }
  }

  // The entries due by now, earliest first, taken out.
  due(nowMs: number): Said[] {
    const ready = [...this.#pending.entries()].filter(([, p]) => p.due <= nowMs).sort((a, b) => a[1].due - b[1].due);
    for (const [key] of ready) this.#pending.delete(key);
    return ready.map(([, p]) => ({ text: `${p.name}, ${photosText(p.count)} did not upload`, fault: false }));
  }

  // When the next entry falls due, or null.
  nextDue(): number | null {
    let next: number | null = null;
    for (const p of this.#pending.values()) if (next === null || p.due < next) next = p.due;
    return next;
  }
}

// ---- Stop and mark replies ----

export const NOT_KEPT = "Pexa could not save that, so nothing changed. Diagnostics has the info to send to the support team.";
export const NO_LOGIN = "Uploads are paused until you sign in.";
export const NOT_MARKED_ONE = "Pexa could not mark that photo fixed. Diagnostics has the info to send to the support team.";
export const NOT_MARKED_ALL = "Pexa could not mark those photos fixed. Diagnostics has the info to send to the support team.";

export function fixKey(job: number, fix: { frame: string; photo: string }): string {
  return `${job}:${fix.frame}:${fix.photo}`;
}

// The fixes of the row, to do and done, in the order the ledger listed them.
export function allFixes(s: RowShown): { fix: FixShown; done: boolean }[] {
  return [...toFixOf(s).map((fix) => ({ fix, done: false })), ...fixedOf(s).map((fix) => ({ fix, done: true }))].sort(
    (a, b) => a.fix.listed - b.fix.listed,
  );
}
