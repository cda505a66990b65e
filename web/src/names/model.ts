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
  const byName = collator.compare(a.sortKey, b.sortKey);
  if (byName !== 0) return byName;
  return a.key < b.key ? -1 : a.key > b.key ? 1 : 0;
}

export function shownRows(rows: SubjectRowDto[], f: PageFilters): SubjectRowDto[] {
  return rows.filter((r) => keepRow(r, f)).sort(pageOrder);
}

