// What the inspector's Photo tab draws of the picked photos: the nearby-tap presses it offers,
// the ruler's geometry, and the label and value rows of its details.
import type { DayDto, FallsDto, FallsEdgeDto, PhotoDto, SubjectRefDto, TapNamesDto } from "../bindings";
import type { Press } from "../names/nearby";
import { durationWords as tapDuration } from "../names/nearby";
import { isolated } from "../outside";
import { filingWords, groupLabel, groupScopeText, offsetWords } from "./words";

// The names of the people on the open list by row key, as the tab looks them up.
export type RowNames = Pick<ReadonlyMap<string, string>, "get" | "has">;

// The presses one photo offers, or none: every nearby tap must be sure, name one listed person;
// a boundary photo needs exactly one filed tap, whose presses confirm and come first.
export function nearbyOffer(picked: PhotoDto[], names: RowNames): Press[] {
  if (picked.length !== 1) return [];
  const p = picked[0];
  if (p.moved !== null || p.correctedAtMs === null || p.nearby.length === 0) return [];
  if (p.status !== "undecided" && p.status !== "boundary" && p.status !== "before-first-tap") return [];
  const presses: (Press & { filed: boolean })[] = [];
  for (const tap of p.nearby) {
    if (tap.doubtful || tap.names.names !== "named" || tap.names.subjects.length !== 1) return [];
    const key = tap.names.subjects[0].key;
    const name = key === null ? undefined : names.get(key);
    if (key === null || name === undefined) return [];
    presses.push({ key, name, offsetMs: tap.atMs - p.correctedAtMs, confirm: false, filed: tap.filed });
  }
  if (p.status !== "boundary") return presses.map(({ filed: _, ...press }) => press);
  const filed = presses.filter((x) => x.filed);
  if (filed.length !== 1) return [];
  const confirmKey = filed[0].key;
  const first = presses.filter((x) => x.key === confirmKey).map(({ filed: _, ...x }) => ({ ...x, confirm: true }));
  const rest = presses.filter((x) => x.key !== confirmKey).map(({ filed: _, ...x }) => x);
  return [...first, ...rest];
}

// Names joined as the locale's list with "and".
const conjunction = (names: string[]) => new Intl.ListFormat(undefined, { type: "conjunction" }).format(names);

// Names joined as the locale's list with "and"; beyond three, the first two and "{n} more".
export const listOf = (names: string[]) =>
  new Intl.ListFormat(undefined, { style: "long", type: "conjunction" }).format(names.length > 3 ? [...names.slice(0, 2), `${names.length - 2} more`] : names);

export type Ruler = {
  span: number;
  from: number;
  to: number;
  dot: number;
  before: number;
  after: number | null;
  band: number;
  // Where the band that ends at the after mark begins, where the after edge is a tap.
  nextBand: number | null;
};

// Positions in milliseconds from the tap; the before edge stands at half the span before it.
export function rulerOf(falls: FallsDto, correctedAtMs: number): Ruler {
  const d = correctedAtMs - falls.tap.atMs;
  const afterAt = falls.after.atMs;
  const ahead = Math.max(0, d);
  const span = Math.max(1, afterAt !== null ? afterAt - falls.tap.atMs : ahead + Math.max(0.4 * ahead, 10_000));
  const dot = Math.min(Math.max(d, -span / 2), 1.5 * span);
  const noAfter = falls.after.edge === "session" && falls.after.atMs === null;
  return {
    span,
    from: -span / 2 - 0.06 * span,
    to: Math.max(span, dot) + 0.06 * span,
    dot,
    before: -span / 2,
    after: noAfter ? null : span,
    band: Math.min(falls.bandMs, span),
    nextBand: falls.after.edge === "tap" ? span - Math.min(falls.bandMs, span) : null,
  };
}

// A tap edge's name: every listed person (each isolated), "{n} more" for those the list does not
// name, or what became of the tap.
export function tapName(names: RowNames, t: { names: TapNamesDto }): { text: string; listed: boolean } {
  switch (t.names.names) {
    case "named": {
      const listed = t.names.subjects.map((s) => (s.key === null ? undefined : names.get(s.key))).filter((n): n is string => n !== undefined).map(isolated);
      const rest = t.names.subjects.length - listed.length;
      if (listed.length === 0) return { text: "Not on this list", listed: false };
      return { text: conjunction(rest > 0 ? [...listed, `${rest} more`] : listed), listed: rest === 0 };
    }
    case "undone":
      return { text: "Undone", listed: false };
    case "unsettled":
      return { text: "Conflicting edits", listed: false };
    case "group":
      return { text: t.names.group.reading === "resolved" ? groupLabel(t.names.group) : "Group photo", listed: false };
  }
}

// How one edge of the ruler is spoken: whom its tap names or what it is, then when it was.
function spokenEdge(names: RowNames, edge: FallsEdgeDto, after: boolean, time: (ms: number) => string): string {
  let who: string;
  if (edge.edge === "session") who = !after ? "recording started" : edge.atMs === null ? "no later tap" : "recording stopped";
  else if (edge.names.names === "undone") who = "an undone tap";
  else if (edge.names.names === "unsettled") who = "a tap with conflicting edits";
  else if (edge.names.names === "group") who = edge.names.group.reading === "resolved" ? `Group photo, ${groupLabel(edge.names.group)}` : "Group photo";
  else {
    const named = tapName(names, edge);
    who = named.text === "Not on this list" ? "somebody not on this list" : named.text;
  }
  return edge.atMs === null ? who : `${who} at ${time(edge.atMs)}`;
}

// The ruler's spoken label: the distance, then the edges before, at and after the photo with their
// times, then the app's restarts where there were any.
export function rulerLabel(falls: FallsDto, names: RowNames, distance: string, time: (ms: number) => string): string {
  const before = spokenEdge(names, falls.before, false, time);
  const tap = spokenEdge(names, { edge: "tap", ...falls.tap }, false, time);
  const after = spokenEdge(names, falls.after, true, time);
  const restarted = restartWords(falls, time);
  return `Taken ${distance.charAt(0).toLowerCase()}${distance.slice(1)}. ${before.charAt(0).toUpperCase()}${before.slice(1)}, then ${tap}, then ${after}.${restarted === null ? "" : ` ${restarted}`}`;
}

// The note under the ruler where the phone's app restarted; null where it did not.
export function restartWords(falls: FallsDto, time: (ms: number) => string): string | null {
  return falls.resumes.length > 0 ? `Pexa restarted on the phone at ${listOf(falls.resumes.map(time))}, so a tap may be missing.` : null;
}

// Where a position falls along the ruler, in percent.
export const along = (r: Ruler, at: number) => ((at - r.from) / (r.to - r.from)) * 100;

export function orientationWords(orientation: number): string {
  switch (orientation) {
    case 2:
    case 4:
      return "Landscape (mirrored)";
    case 5:
    case 7:
      return "Portrait (mirrored)";
    case 6:
    case 8:
      return "Portrait";
    default:
      return "Landscape";
  }
}

export function sizeWords(p: Pick<PhotoDto, "width" | "height" | "orientation">): string | null {
  if (p.width === null || p.height === null) return null;
  const swap = p.orientation >= 5 && p.orientation <= 8;
  return swap ? `${p.height} × ${p.width}` : `${p.width} × ${p.height}`;
}

// The first photo's value where every photo has the same, else undefined.
function shared<T>(photos: PhotoDto[], of: (p: PhotoDto) => T): T | undefined {
  const first = of(photos[0]);
  const key = JSON.stringify(first);
  return photos.every((p) => JSON.stringify(of(p)) === key) ? first : undefined;
}

// A row's value as words; `people`, where the row names people the list holds, drawn as the meta
// line draws them instead; `soft` for words drawn plain and soft.
export type Detail = { label: string; value: string; note?: string; people?: SubjectRefDto[]; soft?: true };

export type DetailFacts = {
  time: (ms: number) => string;
  day: (ms: number) => string;
  nameOf: (ref: SubjectRefDto) => string | null;
  // An act's instant in the operator's own zone: the time alone today, else the date and the time.
  when?: (ms: number) => string;
};

// A group as the rows name it: its label with " · " and its scope text where there is one.
function groupText(g: PhotoDto["group"]): string | null {
  if (g === null) return null;
  if (g.reading === "not-read") return "Group photo";
  if (g.reading !== "resolved") return null;
  const scope = groupScopeText(g);
  return scope === null ? groupLabel(g) : `${groupLabel(g)} · ${scope}`;
}

// A group as a note names it beside people: its label alone, "Group photo" where it was not read.
function groupName(g: NonNullable<PhotoDto["group"]>): string {
  return g.reading === "resolved" ? groupLabel(g) : "Group photo";
}

// "Assigned to" and "Matched to" with the standing decision's notes, where a decision stands or
// several photos are picked and their filings (what they are assigned to and what they are
// matched to) are alike.
function decisionRows(photos: PhotoDto[], f: DetailFacts): Detail[] {
  if (photos.every((p) => p.status === "calibration-frame")) return [];
  if (photos.length === 1 && photos[0].moved === null) return [];
  if (shared(photos, (p) => [p.subjects, p.group, p.matched, p.matchedGroup]) === undefined) return [];
  const p = photos[0];
  const when = f.when ?? f.time;
  const out: Detail[] = [];
  const assigned =
    groupText(p.group) ?? (p.subjects.length > 0 ? namesOf(p.subjects, f.nameOf, "") : photos.every((x) => x.moved !== null) ? "Name removed" : (filingWords(p) ?? ""));
  const move = shared(photos, (x) => x.moved);
  let note: string | undefined;
  if (move !== undefined && move !== null) {
    const from = [...noteNames(move.from, f.nameOf), ...(move.fromGroup !== null ? [groupName(move.fromGroup)] : [])];
    note = move.confirmed
      ? `Confirmed at ${when(move.atMs)}`
      : from.length > 0
        ? `Moved from ${conjunction(from)}, ${when(move.atMs)}`
        : `Moved here at ${when(move.atMs)}; it was matched to no one`;
  }
  out.push({ label: "Assigned to", value: assigned, ...(note ? { note } : {}) });
  const matched = groupText(p.matchedGroup) ?? namesOf(p.matched, f.nameOf, "no one");
  const changed = photos.filter((x) => x.moved?.changedSince);
  const changedNote =
    changed.length === 0
      ? undefined
      : `The match has changed since ${changed.every((x) => x.moved!.confirmed) ? "you confirmed it" : "the move"}: it now says ${p.matchedGroup !== null ? groupName(p.matchedGroup) : (p.matched.length > 0 ? conjunction(noteNames(p.matched, f.nameOf)) : "no one")}.`;
  out.push({ label: "Matched to", value: matched, ...(changedNote ? { note: changedNote } : {}) });
  return out;
}


function range(values: number[], time: (ms: number) => string): string {
  const lo = time(Math.min(...values));
  const hi = time(Math.max(...values));
  return lo === hi ? lo : `${lo} to ${hi}`;
}

const phoneWords = (phone: string | null) => (phone === null ? "a phone" : `${isolated(phone)}'s phone`);

// The people a note names: each listed person's name, and the people the list does not name said
// once as somebody it does not name, beside them.
function noteNames(refs: SubjectRefDto[], nameOf: DetailFacts["nameOf"]): string[] {
  const names = refs.map(nameOf).filter((n): n is string => n !== null).map(isolated);
  if (names.length < refs.length) names.push("Assigned to somebody this list does not name");
  return names;
}

export function namesOf(refs: SubjectRefDto[], nameOf: DetailFacts["nameOf"], empty: string): string {
  if (refs.length === 0) return empty;
  const names = refs.map(nameOf).filter((n): n is string => n !== null).map(isolated);
  return names.length === 0 ? "Assigned to somebody this list does not name" : conjunction(names);
}

// The details rows, in their order, for the picked photos (at least one).
export function detailRows(photos: PhotoDto[], f: DetailFacts): Detail[] {
  const out: Detail[] = decisionRows(photos, f);
  const one = photos.length === 1 ? photos[0] : null;
  const model = shared(photos, (p) => p.model);
  const body = shared(photos, (p) => p.body);
  // A body that stamps no serial is known by its model already ("{model} (no serial)").
  if (model !== undefined && body !== undefined)
    out.push({ label: "Camera", value: body === model || body === `${model} (no serial)` ? body : `${isolated(model)} ${isolated(body)}` });
  const day = shared(photos, (p) => f.day(p.shotAtMs));
  out.push({ label: "Camera's clock", value: range(photos.map((p) => p.shotAtMs), f.time), ...(day !== undefined ? { note: day } : {}) });
  const foreign = photos.some((p) => p.foreignScreen !== null);
  const corrected = photos.filter((p) => p.correctedAtMs !== null);
  if (!foreign) {
    if (corrected.length === 0)
      out.push({ label: "Corrected", value: shared(photos, (p) => p.status) === "tagged" ? "Not needed" : "Not corrected: this camera has no calibration for this day" });
    else if (corrected.length === photos.length) {
      const offset = shared(photos, (p) => p.offsetMs);
      out.push({
        label: "Corrected",
        value: range(corrected.map((p) => p.correctedAtMs!), f.time),
        ...(offset !== undefined && offset !== null ? { note: `after ${offsetWords(offset)}` } : {}),
      });
    }
  }
  if (one?.calibration) out.push({ label: "Screen showed", value: f.time(one.calibration.shownMs), note: `on ${phoneWords(one.calibration.phone)}` });
  const tap = shared(photos, (p) => p.tapAtMs);
  if (tap !== undefined && tap !== null && corrected.length === photos.length) {
    let note: string | undefined;
    if (one) {
      const d = tap - one.correctedAtMs!;
      note = Math.round(Math.abs(d) / 100) === 0 ? "at the same instant as the photo" : `${tapDuration(d)} ${d < 0 ? "before" : "after"} the photo`;
    }
    out.push({ label: "Tap", value: f.time(tap), ...(note ? { note } : {}) });
  }
  if (shared(photos, (p) => p.status) === "tagged")
    out.push({ label: "Filed by", value: "The access code in the photo", soft: true, ...(one?.tapAtMs != null && one.correctedAtMs !== null ? { note: "Too close to a tap to tell by time" } : {}) });
  if (one && one.status === "tag-disagrees" && one.group === null) {
    const code = one.tagged?.tagged === "subjects" ? one.tagged.subjects : [];
    for (const [label, refs, empty] of [["Its tap", one.tapped, "Too close to a tap to tell"], ["Its access code", code, "no one"]] as const) {
      const value = namesOf(refs, f.nameOf, empty);
      const named = refs.some((r) => f.nameOf(r) !== null);
      out.push({ label, value, ...(named ? { people: refs } : {}) });
    }
  }
  const device = shared(photos, (p) => p.device);
  if (device !== undefined && device !== null) out.push({ label: "Phone", value: phoneWords(photos[0].phone) });
  const orientation = shared(photos, (p) => p.orientation);
  if (orientation !== undefined) out.push({ label: "Orientation", value: orientationWords(orientation) });
  const size = shared(photos, sizeWords);
  if (size !== undefined && size !== null) out.push({ label: "Size", value: size });
  return out;
}


// The pass the picked photos are corrected by: for each, among the passes that found its camera's
// offset to be the very offset the photo was corrected by, the one nearest its corrected instant
// (the earlier where two are as near); null unless every photo is corrected and they all share
// that pass.
export function correctingPass(picked: PhotoDto[], days: DayDto[]): number | null {
  const passes = days.flatMap((d) => d.passes);
  let shared: { device: string; atMs: number } | null = null;
  for (const p of picked) {
    const at = p.correctedAtMs;
    if (at === null) return null;
    let nearest: { device: string; atMs: number } | null = null;
    for (const pass of passes) {
      if (!pass.bodies.some((b) => b.body === p.body && b.outcome.outcome === "found" && b.outcome.detail.offsetMs === p.offsetMs)) continue;
      const d = Math.abs(pass.atMs - at);
      const n = nearest === null ? Infinity : Math.abs(nearest.atMs - at);
      if (d < n || (d === n && pass.atMs < nearest!.atMs)) nearest = pass;
    }
    if (nearest === null || (shared !== null && (shared.device !== nearest.device || shared.atMs !== nearest.atMs))) return null;
    shared = nearest;
  }
  return shared?.atMs ?? null;
}
