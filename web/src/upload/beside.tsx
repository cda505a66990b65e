// The places beside the uploads popover that draw from the same reading: the job screen's band of
// photos to fix, the face of its upload button, the jobs list's upload cell, the Diagnostics
// lines, and the answer to a pressed upload notification.
import { useEffect, useRef, useState } from "react";

import type { Say } from "../announcer";
import { commands, events, type JobKey, type JobRow } from "../bindings";
import { spacedDigits } from "../diagnostics/words";
import { todayText } from "../jobs/words";
import { listenWhileLive } from "../listen";
import { fixMenuItems } from "../menus/fixItems";
import type { SymbolName } from "../symbols";
import {
  allFixes,
  fixKey,
  fraction,
  headState,
  isActive,
  leftCount,
  photosText,
  remainingText,
  sizeText,
  toFixOf,
  whenText,
} from "./boardWords";
import type { Board } from "./holder";
import type { PhotosShown, RereadingShown, UploadRow, UploadsShown } from "./shown";
import { FixEntry, MarkAllButton } from "./UploadsBoard";
import { isolated } from "../outside";

// ---- The upload button's face ----

export type Face =
  | { face: "ready"; startable: boolean }
  | { face: "held" }
  | { face: "changes"; count: number }
  | { face: "queued" }
  | { face: "uploading"; done: number; total: number; fraction: number }
  | { face: "stopping" }
  | { face: "stopped" }
  | { face: "uploaded" }
  | { face: "to-fix"; count: number };

export function faceOf(row: UploadRow | null, held: boolean, startable: boolean, changes: number | null): Face {
  const ready: Face = { face: "ready", startable };
  if (row !== null && row.stopping && isActive(row.standing)) return { face: "stopping" };
  const s = row?.standing;
  switch (s?.standing) {
    case "waiting":
      return { face: "queued" };
    case "uploading":
      return { face: "uploading", done: s.finished, total: s.photos, fraction: fraction(s) };
    case "stopped":
    case "unreadable":
      return { face: "stopped" };
    case "ended":
      if (s.toFix.length > 0) return { face: "to-fix", count: s.toFix.length };
      if (held) return { face: "held" };
      if (changes === null) return ready;
      return changes === 0 ? { face: "uploaded" } : { face: "changes", count: changes };
    default:
      if (held) return { face: "held" };
      if (row !== null && changes !== null && changes > 0) return { face: "changes", count: changes };
      return ready;
  }
}

export function faceLabel(face: Face, platform: string): string {
  switch (face.face) {
    case "ready":
    case "held":
      return `Upload to ${platform}…`;
    case "changes":
      return face.count === 1 ? "Upload 1 Change…" : `Upload ${face.count} Changes…`;
    case "queued":
      return "Queued";
    case "uploading":
      return `Uploading ${face.done} of ${face.total}`;
    case "stopping":
      return "Stopping…";
    case "stopped":
      return "Stopped";
    case "uploaded":
      return "Uploaded";
    case "to-fix":
      return face.count === 1 ? "1 Photo to Fix" : `${face.count} Photos to Fix`;
  }
}

// The face's symbol; the uploading face draws the control's progress glyph instead.
export function faceSymbol(face: Face): SymbolName | null {
  switch (face.face) {
    case "ready":
    case "changes":
      return "arrow.up.circle";
    case "held":
    case "stopped":
      return "exclamationmark.triangle.fill";
    case "queued":
      return "clock";
    case "uploading":
      return null;
    case "stopping":
      return "stop.circle";
    case "uploaded":
      return "checkmark.circle";
    case "to-fix":
      return "exclamationmark.circle";
  }
}

// Where a press of the button leads.
export function facePress(face: Face): "sheet" | "explain" | "popover" {
  switch (face.face) {
    case "held":
      return "explain";
    case "queued":
    case "uploading":
    case "stopping":
    case "stopped":
      return "popover";
    default:
      return "sheet";
  }
}

export function faceAccent(face: Face): boolean {
  return (face.face === "ready" && face.startable) || face.face === "changes";
}

// ---- The jobs list's upload cell ----

export type CellKind = "queued" | "running" | "look" | "done" | "stopped" | "fault";
export type Cell = {
  line: { text: string; kind: CellKind; track: { fraction: number; still: boolean } | null } | null;
  meta: string | null;
};

const capitalized = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);
const share = (part: number, whole: number) => (whole === 0 ? 0 : part / whole);

export function cellOf(reading: UploadsShown | null, job: JobKey, device: string, platform: string, nowMs: number): Cell | null {
  if (reading === null) return null;
  let previous: UploadRow | null = null;
  for (const row of reading.rows) {
    if (row.job === job) return cellOfRow(row, previous, headState(reading), device, platform, nowMs);
    if (isActive(row.standing)) previous = row;
  }
  return null;
}

function cellOfRow(
  row: UploadRow,
  previous: UploadRow | null,
  head: ReturnType<typeof headState>,
  device: string,
  platform: string,
  nowMs: number,
): Cell | null {
  const s = row.standing;
  const stoppedHere = { line: null, meta: `On this ${device} · upload stopped` };
  switch (s.standing) {
    case "waiting": {
      if (previous === null && head === "paused") return { line: null, meta: `On this ${device} · upload paused` };
      if (previous === null && head === "stopped")
        return s.photos === null
          ? stoppedHere
          : {
              line: { text: `Stopped at ${s.uploaded} of ${s.photos}`, kind: "fault", track: { fraction: share(s.uploaded, s.photos), still: true } },
              meta: "Picks up where it left off",
            };
      const text = previous !== null && previous.standing.standing === "waiting" ? `Queued after ${isolated(previous.name)}` : "Up next";
      const meta = s.photos === null ? null : s.bytes === null ? photosText(s.photos) : `${photosText(s.photos)} · ${sizeText(s.bytes)}`;
      return { line: { text, kind: "queued", track: null }, meta };
    }
    case "uploading": {
      const left = remainingText(s);
      return {
        line: { text: `Uploading ${s.finished} of ${s.photos}`, kind: "running", track: { fraction: fraction(s), still: false } },
        meta: left ? capitalized(left) : null,
      };
    }
    case "ended": {
      const g = leftCount(s);
      const f = s.toFix.length;
      const when = whenText(s.atMs, nowMs);
      const counted =
        s.photos.confirmed === null ? `Uploaded ${when}` : `Uploaded ${Math.max(0, s.photos.confirmed - g)} of ${s.photos.confirmed} · ${when}`;
      if (g > 0 && f > 0) return { line: { text: `${g} did not upload · ${f} to fix in ${platform}`, kind: "look", track: null }, meta: counted };
      if (f > 0) return { line: { text: `${f} to fix in ${platform}`, kind: "look", track: null }, meta: `Uploaded ${when}` };
      if (g > 0) return { line: { text: `${g} did not upload`, kind: "look", track: null }, meta: counted };
      return { line: { text: `Uploaded ${when}`, kind: "done", track: null }, meta: null };
    }
    case "discarded":
    case "interrupted":
      if (s.photos.confirmed === null) return stoppedHere;
      return {
        line: {
          text: `Stopped at ${s.photos.uploaded} of ${s.photos.confirmed}`,
          kind: "stopped",
          track: { fraction: share(s.photos.uploaded, s.photos.confirmed), still: true },
        },
        meta: "Picks up where it left off",
      };
    case "stopped":
      return stoppedHere;
    case "unreadable":
      return null;
  }
}

// The cell as the jobs list draws it under a row.
export function UploadCell({ cell }: { cell: Cell }) {
  return (
    <div className="upload-cell">
      {cell.line ? (
        <div className={`upload-cell-line ${cell.line.kind}`}>
          {cell.line.text}
          {cell.line.track ? (
            <span className={cell.line.track.still ? "upload-meter" : "upload-meter moving"} role="presentation">
              <i style={{ width: `${(Math.min(1, Math.max(0, cell.line.track.fraction)) * 100).toFixed(1)}%` }} />
            </span>
          ) : null}
        </div>
      ) : null}
      {cell.meta ? <div className="upload-cell-meta">{cell.meta}</div> : null}
    </div>
  );
}

// ---- The job screen's band of photos to fix ----

// The band waits for the job screen's names reading, and stays away while that reading is refused.
export function namesLetBandIn(names: { refusal: unknown } | null): boolean {
  return names !== null && names.refusal === null;
}

// Whether the band shows for the row: fixes to do, or none left on the band's own job with some done.
export function bandShown(row: UploadRow | null, remembered: JobKey | null): boolean {
  if (row === null) return false;
  if (toFixOf(row.standing).length > 0) return true;
  return remembered === row.job && allFixes(row.standing).length > 0;
}

export function bandTally(row: UploadRow): string {
  const left = toFixOf(row.standing).length;
  const all = allFixes(row.standing).length;
  if (left === 0) return "All fixed";
  if (left === all) return photosText(left);
  return `${left} of ${all} left`;
}

// The band follows the row only while `namesIn` (see `namesLetBandIn`).
export function FixBand({ row, board, say, namesIn }: { row: UploadRow | null; board: Board; say: Say; namesIn: boolean }) {
  const [remembered, setRemembered] = useState<JobKey | null>(null);
  const job = row?.job ?? null;
  const hasToDo = namesIn && row !== null && toFixOf(row.standing).length > 0;
  useEffect(() => {
    if (hasToDo && job !== null) setRemembered(job);
  }, [hasToDo, job]);
  // Fixes ticked here, and whether with the keyboard, until a reading shows them done.
  const ticked = useRef(new Map<string, { name: string; keyboard: boolean }>());
  const boxes = useRef(new Map<string, HTMLInputElement>());
  const title = useRef<HTMLElement>(null);
  const platform = board.platform;

  useEffect(() => {
    if (row === null) return;
    const fixes = allFixes(row.standing);
    const done = fixes.filter((f) => f.done && ticked.current.has(fixKey(row.job, f.fix)));
    if (done.length === 0) return;
    let keyboard = false;
    let lastIndex = -1;
    for (const d of done) {
      const key = fixKey(row.job, d.fix);
      const tick = ticked.current.get(key)!;
      ticked.current.delete(key);
      say(`${isolated(tick.name)} fixed`, false);
      keyboard ||= tick.keyboard;
      lastIndex = Math.max(lastIndex, fixes.indexOf(d));
    }
    if (!keyboard || !(document.activeElement === null || document.activeElement === document.body)) return;
    for (let step = 1; step <= fixes.length; step++) {
      const next = fixes[(lastIndex + step) % fixes.length]!;
      if (next.done) continue;
      const box = boxes.current.get(fixKey(row.job, next.fix));
      if (box) {
        box.focus();
        return;
      }
    }
    title.current?.focus();
  }, [row, say]);

  if (!namesIn || row === null || !bandShown(row, remembered)) return null;
  const fixes = allFixes(row.standing);
  return (
    <details className="fix-band" open>
      <summary ref={title} tabIndex={0}>
        {`To fix in ${platform}`} <span className="tally">{bandTally(row)}</span>
      </summary>
      <MarkAllButton row={row} board={board} />
      {fixes.map(({ fix, done }) => (
        <FixEntry
          key={`${fix.frame}:${fix.photo}`}
          job={row.job}
          fix={fix}
          done={done}
          platform={platform}
          items={fixMenuItems()}
          ticking={board.ticking}
          checkboxRef={(element) => {
            const key = fixKey(row.job, fix);
            if (element) {
              element.tabIndex = 0;
              boxes.current.set(key, element);
            } else boxes.current.delete(key);
          }}
          onTick={(f, keyboard) => {
            ticked.current.set(fixKey(row.job, f), { name: f.name, keyboard });
            void board.markOne(row.job, f).then((taken) => {
              if (!taken) ticked.current.delete(fixKey(row.job, f));
            });
          }}
        />
      ))}
      <button className="secondary" onClick={() => void commands.showJobInProvider(row.job).catch(() => {})}>
        {`Show in ${platform}`}
      </button>
    </details>
  );
}

// ---- Diagnostics ----

const NBSP = "\u00a0";

// Seconds to one decimal (kept only when not whole), after whole minutes from 60 seconds up.
export function durationText(ms: number): string {
  const tenths = Math.floor((Math.max(0, ms) + 50) / 100);
  const minutes = Math.floor(tenths / 600);
  const rest = tenths % 600;
  const seconds = rest % 10 === 0 ? `${rest / 10}` : `${Math.floor(rest / 10)}.${rest % 10}`;
  return `${minutes > 0 ? `${minutes}${NBSP}min ` : ""}${seconds}${NBSP}s`;
}

const REREAD: Record<RereadingShown, string> = {
  refreshed: "beside the uploads, nothing new",
  "ours-changed": "beside the uploads, a photo this upload sent had changed",
  "others-changed": "beside the uploads, another photo there had changed",
  disagreed: "beside the uploads, its two reads disagreed",
  faulted: "beside the uploads, a read did not answer",
  waited: "with its photos waiting, then they went on",
  unsettled: "with its photos waiting for the next round",
};

// A job's line names the job, spoken digit by digit as the sheet's other ids are.
export type DiagnosticsLine = { name: string; value: string; spokenName?: string; setAside?: JobKey };

function photosDiagnostics(p: PhotosShown): string {
  return p.confirmed === null ? `${p.uploaded} uploaded` : `${p.uploaded} of ${p.confirmed} uploaded`;
}

function queueText(reading: UploadsShown): string {
  const q = reading.queue;
  switch (q.state) {
    case "idle":
      return "nothing uploading";
    case "running":
      return `uploading job ${q.job}`;
    case "paused":
      switch (q.pause.pause) {
        case "signed-out":
          return "paused, signed out";
        case "renewing":
          return "paused, renewing the login";
        case "installing":
          return "paused, installing an update";
        case "asked-to-wait":
          return `paused, asked to wait ${q.pause.seconds} s`;
        case "not-listed":
          return "paused, its jobs are not in the job list yet";
      }
    // eslint-disable-next-line no-fallthrough
    case "stopped":
      switch (q.stop.stop) {
        case "login-refused":
          return "stopped, the login was refused";
        case "unreachable":
          return "stopped, nothing answered";
        case "not-kept":
          return `stopped, the queue could not be kept: ${q.stop.why}`;
      }
  }
}

function rowDiagnostics(row: UploadRow): string {
  const s = row.standing;
  const more = (n: number, words: string) => (n > 0 ? ` · ${n} ${words}` : "");
  switch (s.standing) {
    case "waiting":
      return s.place === 0 ? "waiting, next" : `waiting, ${s.place} ahead`;
    case "uploading":
      return `uploading, ${s.finished} of ${s.photos} done, ${s.flying.length} going, ${s.failed.length} failed`;
    case "ended":
      return `ended, ${photosDiagnostics(s.photos)}${more(s.toFix.length, "to fix")}${more(s.notUploaded.length, "not uploaded")}${more(s.unconfirmed.length, "unconfirmed")}`;
    case "stopped": {
      const remedy = s.remedy.remedy === "free-space" ? `needs ${s.remedy.needed} bytes, ${s.remedy.free} free` : s.remedy.remedy;
      return `stopped, ${photosDiagnostics(s.photos)} · ${remedy} · ${s.cause.cause}`;
    }
    case "discarded":
      return `stopped by the photographer, ${photosDiagnostics(s.photos)}${more(s.toFix.length, "to fix")}${more(s.failed.length, "not uploaded")}`;
    case "interrupted":
      return `off the queue and not finished, ${photosDiagnostics(s.photos)}`;
    case "unreadable":
      return "the upload record will not read";
  }
}

export function diagnosticsLines(reading: UploadsShown): DiagnosticsLine[] {
  const lines: DiagnosticsLine[] = [{ name: "Queue", value: queueText(reading) }];
  const e = reading.elsewhere;
  if (e)
    lines.push({
      name: "Another login's queue",
      value: `${e.jobs === 1 ? "1 job" : `${e.jobs} jobs`}${e.login === null ? " waiting for another login" : ` waiting for ${isolated(e.login)}`}`,
    });
  const t = reading.started;
  if (t) {
    lines.push({ name: "Last upload's start", value: `job ${t.job}, ${durationText(t.totalMs)} to the first photo` });
    if (t.pressMs !== null) lines.push({ name: "Confirming the upload", value: durationText(t.pressMs) });
    lines.push({ name: "Before starting", value: durationText(t.beforeMs) });
    lines.push({ name: "Making albums", value: durationText(t.makingMs) });
    lines.push({ name: "Listing albums", value: durationText(t.listingMs) });
  }
  for (const r of reading.rereads)
    lines.push({ name: `Album ${r.album} read again`, value: `job ${r.job}, ${durationText(r.atMs)} in, ${REREAD[r.how]}` });
  for (const row of reading.rows)
    lines.push({
      name: `Job ${row.job}`,
      spokenName: `Job ${spacedDigits(row.job)}`,
      value: rowDiagnostics(row),
      ...(row.standing.standing === "unreadable" ? { setAside: row.job } : {}),
    });
  return lines;
}

// ---- A pressed upload notification ----

// Opens the notification's job where the job list holds it; nothing otherwise.
export function useShowUploadedJob(open: (job: JobKey, row: JobRow) => void, enabled: boolean) {
  const opener = useRef(open);
  opener.current = open;
  useEffect(() => {
    if (!enabled) return;
    return listenWhileLive(events.showUploadedJob, ({ payload }) => {
      commands.jobs("", todayText(new Date())).then(
        (view) => {
          const row = view.rows.find((r) => r.id === payload.job);
          if (row) opener.current(payload.job, row);
        },
        () => {},
      );
    });
  }, [enabled]);
}
