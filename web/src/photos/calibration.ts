// What the calibration panel draws of a sheet's calibration view: each body row's lead, basis
// and acts, how many readings need a look, the heading's tally, the phones offered for a typed
// time, and the read sheet's preview of a typed time.
import type { BodyRowDto, PassDto, PhotoRefDto, PhotoSheet } from "../bindings";
import { isolated } from "../outside";
import { readsCode } from "./cards";
import { cameraRunsWords, durationWords, offsetWords } from "./words";

export type Act = "try" | "read" | "change" | "pick" | "dismiss";
// `plainLead`: a row that needs a look keeps its lead's usual colour all the same (a found offset
// with a second photo that did not read).
export type RowView = { lead: string; basis: string; acts: Act[]; look: boolean; plainLead: boolean };
export type RowFacts = { byCode: boolean; held: (session: string) => boolean; hhmm: (ms: number) => string };

// The bodies filed by code: some photo "tagged", none corrected or uncalibrated.
export function bodiesFiledByCode(sheet: PhotoSheet): Set<string> {
  const tagged = new Set<string>();
  const not = new Set<string>();
  for (const p of sheet.photos.photos) {
    if (p.status === null) continue;
    if (p.correctedAtMs !== null || p.status === "uncalibrated") not.add(p.body);
    else if (p.status === "tagged") tagged.add(p.body);
  }
  return new Set([...tagged].filter((b) => !not.has(b)));
}

export function rowFiledByCode(row: BodyRowDto, byCode: Set<string>): boolean {
  const o = row.outcome.outcome;
  return byCode.has(row.body) && row.designated.length === 0 && (o === "none-decoded" || o === "nothing-shot-nearby" || o === "no-pass-on-this-phone");
}

export function standingPhotos(row: BodyRowDto): PhotoRefDto[] {
  const o = row.outcome;
  const own = o.outcome === "found" || o.outcome === "contradicted" ? o.detail.photos : o.outcome === "foreign-code" ? [o.detail.photo] : [];
  return [...own, ...row.designated];
}

export function rowView(row: BodyRowDto, f: RowFacts): RowView {
  const o = row.outcome;
  const plain = (lead: string, basis: string, acts: Act[], look: boolean): RowView => ({ lead, basis, acts, look, plainLead: false });
  if (f.byCode)
    return plain("Filed by access code", "Its photos are filed by their access codes. A reading would check them against the taps.", ["pick"], false);
  switch (o.outcome) {
    case "found": {
      const d = o.detail;
      const n = d.photos.length;
      const window = durationWords(d.windowMs);
      const basis = [n === 1 ? `1 photo · within ${window}` : `${n} photos agree within ${window}`];
      if (d.secondUndecoded) basis.push("a second photo did not read");
      if (d.typed) basis.push("typed by eye");
      return {
        lead: `${offsetWords(d.offsetMs)} ${cameraRunsWords(d.offsetMs)}`,
        basis: basis.join(" · "),
        acts: [...(d.secondUndecoded ? (["try"] as Act[]) : []), "read", "change"],
        look: d.secondUndecoded !== null,
        plainLead: true,
      };
    }
    case "contradicted": {
      const n = o.detail.photos.length;
      return plain("The photos of the screen disagree", `${n} photos of the screen were read, and their readings cannot ${n === 2 ? "both" : "all"} be right. Choose the one to trust.`, ["read", "change"], true);
    }
    case "foreign-code":
      return f.held(o.detail.session)
        ? plain("A screen of a phone whose log has not arrived", "This camera's photos are not filed by their access codes alone until that log arrives. Dismiss it only if that phone tapped nothing for this job.", ["dismiss", "read"], false)
        : plain("A screen of a phone whose log has not arrived", "Dismissed, so this camera's photos are filed by their access codes.", ["read"], false);
  }
  if (row.designated.length > 0) {
    const n = row.designated.length;
    return plain(
      "Screen photo named, no reading yet",
      n === 1
        ? "1 photo of the screen is named and none could be read. Read the time off the screen, or choose different photos."
        : `${n} photos of the screen are named and none could be read. Read the time off the screen, or choose different photos.`,
      ["read", "change"],
      true,
    );
  }
  switch (o.outcome) {
    case "none-decoded": {
      const { lookedAt, fromMs, toMs } = o.detail;
      const from = f.hhmm(fromMs);
      const to = f.hhmm(toMs);
      const basis =
        lookedAt === 0
          ? `This camera took no photos between ${from} and ${to}.`
          : lookedAt === 1
            ? `Looked at the one photo this camera took between ${from} and ${to}. It shows no code.`
            : `Looked at the ${lookedAt} photos this camera took between ${from} and ${to}. None shows a code.`;
      return plain("No photo of the screen found", basis, ["pick"], true);
    }
    case "nothing-shot-nearby":
      return plain("No photos near this pass", "This camera took nothing around the time of the pass. If the screen was photographed at another time, pick that photo.", ["pick"], false);
    case "no-pass-on-this-phone": {
      const n = o.detail.photos;
      return plain(
        "Not calibrated for this day",
        `${n === 1 ? "1 photo from this camera cannot be matched until it is." : `${n} photos from this camera cannot be matched until it is.`} If the screen was photographed without a pass being marked, pick that photo.`,
        ["pick"],
        true,
      );
    }
  }
}

// Looks needed: the view's attention less the (day, body) pairs whose rows that day are all filed
// by code; never below 0.
export function looksNeeded(sheet: PhotoSheet, byCode: Set<string>): number {
  let settled = 0;
  for (const day of sheet.calibration.days) {
    const rows = new Map<string, boolean>();
    for (const pass of day.passes) for (const row of pass.bodies) rows.set(row.body, (rows.get(row.body) ?? true) && rowFiledByCode(row, byCode));
    for (const all of rows.values()) if (all) settled += 1;
  }
  return Math.max(0, sheet.calibration.attention - settled);
}

const plural = (n: number, one: string, many: string) => (n === 1 ? `1 ${one}` : `${n} ${many}`);

// The passes made: those where some body's phone has a pass, over the view's days.
function passesOn(sheet: PhotoSheet): string | null {
  const days = sheet.calibration.days;
  const passes = days.flatMap((d) => d.passes).filter((p) => !p.bodies.every((b) => b.outcome.outcome === "no-pass-on-this-phone")).length;
  return passes === 0 ? null : `${plural(passes, "pass", "passes")} on ${plural(days.length, "day", "days")}`;
}

const looksWords = (looks: number) => (looks === 1 ? "1 reading needs a look" : `${looks} readings need a look`);

export function headingTally(sheet: PhotoSheet, looks: number): { tally: string; attention: string | null } {
  const days = sheet.calibration.days;
  const dayWords = plural(days.length, "day", "days");
  if (looks > 0) return { tally: passesOn(sheet) ?? `0 passes on ${dayWords}`, attention: looksWords(looks) };
  const cameras = new Set(days.flatMap((d) => d.passes.flatMap((p) => p.bodies.map((b) => b.body)))).size;
  return { tally: `${plural(cameras, "camera", "cameras")} on ${dayWords}, all calibrated`, attention: null };
}

// The job tab's Clocks row once the photos are scanned: with no pass, why none is needed or that
// none was made; otherwise whether every reading is settled (`look` false) or how many need a look,
// and the passes over the days.
export type ClocksWords = { text: string; look: boolean; passes: string | null };

export function clocksWords(sheet: PhotoSheet): ClocksWords {
  const passes = passesOn(sheet);
  if (passes === null) {
    const byCode = sheet.photos.journals.journals === "nothing-here" && sheet.photos.photos.some(readsCode);
    return { text: byCode ? "Not needed: filed by access code" : "No calibration pass in the cameras' logs yet", look: false, passes: null };
  }
  const looks = looksNeeded(sheet, bodiesFiledByCode(sheet));
  return { text: looks === 0 ? "All calibrated" : looksWords(looks), look: looks > 0, passes };
}

// One phone per device, labelled by its first pass; alike labels get the device's last six.
export function phonesOffered(sheet: PhotoSheet): { device: string; label: string }[] {
  const seen = new Map<string, string>();
  const passes: PassDto[] = sheet.calibration.days.flatMap((d) => d.passes);
  for (const p of passes)
    if (!seen.has(p.device)) seen.set(p.device, p.phone !== null ? `${isolated(p.phone)}'s phone` : `A phone not named in this job (…${p.device.slice(-6)})`);
  const counts = new Map<string, number>();
  for (const label of seen.values()) counts.set(label, (counts.get(label) ?? 0) + 1);
  return [...seen].map(([device, label]) => ({ device, label: (counts.get(label) ?? 0) > 1 ? `${label} (…${device.slice(-6)})` : label }));
}

const TIME = /^(\d{2}):(\d{2})(?::(\d{2}))?$/;

// A typed time in the page's sense, as "HH:MM:SS"; null otherwise.
export function typedTime(text: string): string | null {
  const m = TIME.exec(text.trim());
  if (!m) return null;
  const [h, min, s] = [Number(m[1]), Number(m[2]), Number(m[3] ?? "0")];
  if (h > 23 || min > 59 || s > 59) return null;
  return `${m[1]}:${m[2]}:${m[3] ?? "00"}`;
}

// The read sheet's preview: the typed wall-clock time on the shutter's UTC date, moved a day
// when more than 12 hours away, against the camera's clock.
export function previewWords(typed: string, shotAtMs: number): string | null {
  const time = typedTime(typed);
  if (time === null) return null;
  const [h, m, s] = time.split(":").map(Number);
  const day = new Date(shotAtMs);
  let at = Date.UTC(day.getUTCFullYear(), day.getUTCMonth(), day.getUTCDate(), h, m, s);
  if (at - shotAtMs > 43_200_000) at -= 86_400_000;
  else if (shotAtMs - at > 43_200_000) at += 86_400_000;
  const offset = at - shotAtMs;
  const tenths = Math.round(offset / 100);
  const what =
    tenths === 0
      ? "nothing from this camera on this day would be moved."
      : `every photo from this camera on this day would be moved ${durationWords(offset)} ${tenths < 0 ? "earlier" : "later"}.`;
  return `${cameraRunsWords(offset)}: ${what}`;
}

// Where a key moves focus along a line of `count` cells from `at`: a step back or on (held at the
// ends), or to the first or last; null for any other key.
export function stepAlong(key: string, at: number, count: number, back: readonly string[], on: readonly string[]): number | null {
  if (count === 0) return null;
  if (key === "Home") return 0;
  if (key === "End") return count - 1;
  if (back.includes(key)) return Math.max(0, at - 1);
  if (on.includes(key)) return Math.min(count - 1, at + 1);
  return null;
}
