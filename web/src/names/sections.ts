// The names list cut into folding sections by the chosen level, and the group photo cards that
// go into them or under "Group Photos", in the order and with the words the page draws.
import type { GroupReadingDto, SectionDto, SectionScopeDto, SubjectRowDto, SubjectsView } from "../bindings";
import { keepRow, pageOrder, type PageFilters } from "./model";
import { isolated } from "../outside";
import { groupLabel } from "../photos/words";

const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

const byCodeUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

// Valued sections first by value, an unassigned scope after the others, named scopes by value,
// then the section key.
export function sectionOrder(a: SectionDto, b: SectionDto): number {
  if ((a.value === null) !== (b.value === null)) return a.value === null ? 1 : -1;
  if (a.value !== null && b.value !== null) {
    const byValue = collator.compare(a.value, b.value);
    if (byValue !== 0) return byValue;
  }
  const unassigned = (s: SectionScopeDto) => s.kind === "unassigned";
  if (unassigned(a.scope) !== unassigned(b.scope)) return unassigned(a.scope) ? 1 : -1;
  if (a.scope.kind === "named" && b.scope.kind === "named") {
    const byScope = collator.compare(a.scope.value, b.scope.value);
    if (byScope !== 0) return byScope;
  }
  return byCodeUnits(a.key, b.key);
}

export function sectionPageKey(groupBy: string, section: SectionDto): string {
  return `${groupBy}\u0000${section.key}`;
}

export function sectionHeading(section: SectionDto, groupBy: string, groupScope: string | null): string {
  const head = section.value === null ? `No ${isolated(groupBy)}` : isolated(section.value);
  if (section.scope.kind === "job" || groupScope === null) return head;
  return `${head} · ${section.scope.kind === "named" ? isolated(section.scope.value) : `No ${isolated(groupScope)}`}`;
}

export function namesWord(n: number): string {
  return `${n} ${n === 1 ? "name" : "names"}`;
}

// A photo of the sheet filed under a group, as the group cards are made from.
export type GroupPhoto = { id: string; group: GroupReadingDto; atMs: number };
// What the job's photo sheet gives the names: photos per card, whether it holds any, and the
// photos filed under groups. Empty until the sheet is read on this page.
export type NamesSheet = { photosOn: (key: string) => number; any: boolean; groupPhotos: GroupPhoto[] };

export type GroupCard = {
  key: string;
  title: string;
  scopeText: string | null;
  label: string;
  field: string;
  value: string;
  photos: GroupPhoto[];
  narrowed: "kept" | "other";
};

export function scopeText(group: GroupReadingDto): string | null {
  if (group.scope.kind === "named") return group.scope.value;
  if (group.scope.kind === "unassigned") return group.scopeField === null ? null : `No ${group.scopeField}`;
  return null;
}

// Accents off (canonical decomposition without combining marks) and in lower case.
export function folded(text: string): string {
  return text.normalize("NFD").replace(/\p{M}/gu, "").toLocaleLowerCase();
}

export type Section = { pageKey: string; heading: string; label: string; rows: SubjectRowDto[]; cards: GroupCard[] };

export type Arranged = {
  sections: Section[] | null;
  // Drawn "kept" cards outside every section, and drawn "other" ones.
  groupCards: GroupCard[];
  otherCards: GroupCard[];
};

// Where each group field first appears among the names' groups: fields are ordered by it.
export function fieldOrder(view: SubjectsView): Map<string, number> {
  const fieldAt = new Map<string, number>();
  view.groups.forEach((g, i) => {
    if (!fieldAt.has(g.group.field)) fieldAt.set(g.group.field, i);
  });
  return fieldAt;
}

// One card per group some photo is filed under, ordered, judged against the narrowing and the
// query, and placed in its section or under the group photos heading.
export function arrange(view: SubjectsView, filters: PageFilters, photos: GroupPhoto[]): Arranged {
  const byKey = new Map<string, GroupPhoto[]>();
  for (const photo of photos) {
    const list = byKey.get(photo.group.key) ?? [];
    list.push(photo);
    byKey.set(photo.group.key, list);
  }
  const fieldAt = fieldOrder(view);
  const verdict = new Map(view.groups.map((g) => [g.group.key, g.narrowed]));
  const cards: (GroupCard & { hidden: boolean })[] = [];
  for (const [key, list] of byKey) {
    const group = list[0].group;
    const title = `${group.dimension}: ${group.value}`;
    const scope = scopeText(group);
    const sorted = [...list].sort((a, b) => a.atMs - b.atMs);
    const narrowed = verdict.get(key) ?? "kept";
    cards.push({
      key, title, scopeText: scope, field: group.field, value: group.value, photos: sorted,
      label: ["Group photo", groupLabel(group), ...(scope === null ? [] : [isolated(scope)]), String(sorted.length)].join(", "),
      narrowed: narrowed === "hidden" ? "kept" : narrowed,
      hidden: narrowed === "hidden",
    });
  }
  cards.sort((a, b) => {
    const fa = fieldAt.get(a.field) ?? Number.MAX_SAFE_INTEGER;
    const fb = fieldAt.get(b.field) ?? Number.MAX_SAFE_INTEGER;
    if (fa !== fb) return fa - fb;
    return collator.compare(a.value, b.value) || collator.compare(a.scopeText ?? "", b.scopeText ?? "") || byCodeUnits(a.key, b.key);
  });

  const query = folded(view.query.trim());
  const matches = (c: GroupCard) => query === "" || folded(c.title).includes(query) || folded(c.scopeText ?? "").includes(query);
  const sectionOf = new Map<string, SectionDto>();
  for (const s of view.sections) for (const g of s.groups) sectionOf.set(g, s);
  const rowByKey = new Map(view.rows.map((r) => [r.key, r]));

  const inSection = new Map<string, GroupCard[]>();
  const groupCards: GroupCard[] = [];
  const otherCards: GroupCard[] = [];
  for (const { hidden, ...card } of cards) {
    if (hidden) continue;
    const section = view.groupBy === null ? undefined : sectionOf.get(card.key);
    const kept = card.narrowed === "kept" && section !== undefined;
    // Drawn where the query names it or its section's people are shown; a drawn card of a
    // section stands in that section even where the query left its people out.
    if (!matches(card) && !(kept && section.rows.length > 0)) continue;
    if (card.narrowed === "other") otherCards.push(card);
    else if (kept) inSection.set(section.key, [...(inSection.get(section.key) ?? []), card]);
    else groupCards.push(card);
  }

  if (view.groupBy === null) return { sections: null, groupCards, otherCards };
  const groupBy = view.groupBy;
  const sections: Section[] = [];
  for (const s of [...view.sections].sort(sectionOrder)) {
    const rows = s.rows
      .map((k) => rowByKey.get(k))
      .filter((r): r is SubjectRowDto => r !== undefined && keepRow(r, filters))
      .sort(pageOrder);
    const sectionCards = inSection.get(s.key) ?? [];
    if (rows.length === 0 && sectionCards.length === 0) continue;
    const heading = sectionHeading(s, groupBy, view.groupScope);
    sections.push({ pageKey: sectionPageKey(groupBy, s), heading, label: `${heading}, ${namesWord(rows.length)}`, rows, cards: sectionCards });
  }
  return { sections, groupCards, otherCards };
}
