// What the names page decides itself: the page's own filters, the order it draws rows in, and
// which answer of the requests it numbered it applies.
import type { FlagKindDto, SubjectRowDto, SubjectsView } from "../bindings";
import type { Absence, Completion } from "./words";

export type PageFilters = { completion: Completion; absence: Absence; marks: FlagKindDto[] };

// The filters that can apply to this view: completion needs counted taps; absence needs them
// too, or, for "absent", a mark somewhere; the marks filter needs marks to be known.
export function effectiveFilters(view: SubjectsView, f: PageFilters): PageFilters {
  const counted = view.journals.state === "read";
  const marksKnown = counted || [...view.rows, ...view.elsewhere].some((r) => r.flags.length > 0);
  return {
    completion: counted ? f.completion : "everyone",
    absence: counted || (marksKnown && f.absence === "absent") ? f.absence : "everyone",
    marks: marksKnown ? f.marks : [],
  };
}

export function keepRow(row: SubjectRowDto, f: PageFilters): boolean {
  if (f.completion === "done" && row.taps === 0) return false;
  if (f.completion === "not-done" && row.taps > 0) return false;
  const absent = row.flags.includes("absent");
  if (f.absence === "absent" && !absent) return false;
  if (f.absence === "present" && absent) return false;
  if (f.marks.length > 0 && !f.marks.some((k) => row.flags.includes(k))) return false;
  return true;
}

const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

// Rank first where both have one, then the sort key as the locale collates it, then the row key.
export function pageOrder(a: SubjectRowDto, b: SubjectRowDto): number {
  if (a.rank !== null && b.rank !== null && a.rank !== b.rank) return a.rank - b.rank;
  return byKey(collator.compare(a.sortKey, b.sortKey), a, b);
}

const byKey = (byName: number, a: SubjectRowDto, b: SubjectRowDto) => (byName !== 0 ? byName : a.key < b.key ? -1 : a.key > b.key ? 1 : 0);

// Each sort key's place among the sort keys collated so far (keys the collation holds equal share
// one), so that the names of a job, sorted again at every answer, are collated once while the
// answers hold no name not seen: a locale comparison costs a good deal more than comparing two
// numbers, 20,000 times an answer. The keys of the names shown and of those elsewhere are
// collated together; past a season's names the keys of earlier jobs are let go.
let places = new Map<string, number>();
const KEPT_KEYS = 50_000;

function placesFor(rows: SubjectRowDto[]): Map<string, number> {
  if (rows.every((r) => places.has(r.sortKey))) return places;
  const known = places.size + rows.length > KEPT_KEYS ? [] : places.keys();
  const keys = [...new Set([...known, ...rows.map((r) => r.sortKey)])].sort(collator.compare);
  const next = new Map<string, number>();
  let place = 0;
  keys.forEach((k, i) => {
    if (i > 0 && collator.compare(keys[i - 1], k) !== 0) place = i;
    next.set(k, place);
  });
  places = next;
  return places;
}

// The rows the filters keep, in page order.
export function shownRows(rows: SubjectRowDto[], f: PageFilters): SubjectRowDto[] {
  const kept = rows.filter((r) => keepRow(r, f));
  const at = placesFor(kept);
  return kept.sort((a, b) => {
    if (a.rank !== null && b.rank !== null && a.rank !== b.rank) return a.rank - b.rank;
    return byKey(at.get(a.sortKey)! - at.get(b.sortKey)!, a, b);
  });
}

