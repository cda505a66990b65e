// The names page's two title-bar menus: name order and grouping, and the filters with the
// narrowing down the roster's levels. Each is a list of rows for the native popup.
import type { FilterOptionDto, GroupDto, SubjectOrderDto, SubjectsView } from "../bindings";
import type { MenuRow } from "../menus/menus";
import { flagLabels } from "./flagWords";
import type { PageFilters } from "./model";
import { isolated } from "../outside";

export function orderMenuRows(
  view: SubjectsView,
  order: SubjectOrderDto,
  groupBy: string | null,
  chooseOrder: (order: SubjectOrderDto) => void,
  chooseGroupBy: (field: string | null) => void,
): MenuRow[] {
  const arranged = view.arrangement.length > 0;
  const rows: MenuRow[] = [];
  if (arranged) rows.push({ kind: "header", title: "Name order" });
  rows.push(
    { kind: "item", title: "First name first", checked: order === "given-name", choose: () => chooseOrder("given-name") },
    { kind: "item", title: "Last name first", checked: order === "family-name", choose: () => chooseOrder("family-name") },
  );
  if (arranged) {
    rows.push({ kind: "separator" }, { kind: "header", title: "Group By" });
    rows.push({ kind: "item", title: "None", checked: groupBy === null, choose: () => chooseGroupBy(null) });
    for (const level of view.arrangement)
      rows.push({ kind: "item", title: level, checked: groupBy === level, choose: () => chooseGroupBy(level) });
  }
  return rows;
}

export function orderMenuLabel(view: SubjectsView): string {
  return view.arrangement.length === 0 ? "Name order" : "Name order and grouping";
}

const sameStep = (a: GroupDto, b: GroupDto) => a.field === b.field && a.value === b.value;
const startsWith = (within: GroupDto[], path: GroupDto[]) =>
  within.length >= path.length && path.every((step, i) => sameStep(step, within[i]));
const equals = (within: GroupDto[], path: GroupDto[]) => within.length === path.length && startsWith(within, path);

export function counted(view: SubjectsView): boolean {
  return view.journals.state === "read";
}

export function marksKnown(view: SubjectsView): boolean {
  return counted(view) || [...view.rows, ...view.elsewhere].some((r) => r.flags.length > 0);
}

// Whether anything narrows or filters the list: `filters` are the effective ones.
export function filtering(view: SubjectsView, filters: PageFilters): boolean {
  return view.within.length > 0 || filters.completion !== "everyone" || filters.absence !== "everyone" || filters.marks.length > 0;
}

export function filterButtonLabel(view: SubjectsView, filters: PageFilters): string {
  if (!filtering(view, filters)) return "Filter names";
  const parts: string[] = [];
  if (view.within.length > 0) parts.push(isolated(view.withinLabel));
  if (filters.completion !== "everyone") parts.push(filters.completion === "done" ? "Done" : "Not done");
  if (filters.absence !== "everyone") parts.push(filters.absence === "present" ? "Not absent" : "Absent");
  for (const kind of filters.marks) parts.push(flagLabels[kind].label);
  return `Filter names, showing ${parts.join(", ")}`;
}

export type FilterActions = {
  set: (filters: PageFilters) => void;
  within: (within: GroupDto[]) => void;
  reset: () => void;
};

function branchRows(view: SubjectsView, index: number, choose: (path: GroupDto[]) => void): MenuRow | null {
  const branch: FilterOptionDto | undefined = view.menu[index];
  if (!branch || branch.path.length === 0) return null;
  const title = `${isolated(branch.path[branch.path.length - 1].value)} (${branch.subjects})`;
  const path = branch.path;
  if (branch.deeper.length === 0)
    return { kind: "item", title, checked: equals(view.within, path), choose: () => choose(path) };
  const level = view.arrangement[path.length];
  const inner: MenuRow[] = [
    { kind: "item", title: "All names", checked: equals(view.within, path), choose: () => choose(path) },
    level === undefined ? { kind: "separator" } : { kind: "header", title: level },
  ];
  for (const deeper of branch.deeper) {
    const row = branchRows(view, deeper, choose);
    if (row) inner.push(row);
  }
  return { kind: "submenu", title, checked: startsWith(view.within, path), rows: inner };
}

// `filters` are the page's own; the rows show and check the effective ones.
export function filterMenuRows(view: SubjectsView, filters: PageFilters, effective: PageFilters, act: FilterActions): MenuRow[] {
  const isCounted = counted(view);
  const known = marksKnown(view);
  const rows: MenuRow[] = [];
  if (filtering(view, effective)) rows.push({ kind: "item", title: "Reset filters", choose: act.reset }, { kind: "separator" });
  const completion = (title: string, value: PageFilters["completion"], symbol: string, enabled: boolean): MenuRow => ({
    kind: "item", title, symbol, enabled, checked: effective.completion === value,
    choose: () => act.set({ ...filters, completion: value }),
  });
  rows.push(
    completion("Everyone", "everyone", "person.2", true),
    completion("Done", "done", "checkmark.circle", isCounted),
    completion("Not done", "not-done", "circle", isCounted),
    { kind: "separator" },
  );
  const absence = (title: string, value: PageFilters["absence"], symbol: string, enabled: boolean): MenuRow => ({
    kind: "item", title, symbol, enabled, checked: effective.absence === value,
    choose: () => act.set({ ...filters, absence: value }),
  });
  rows.push(
    absence("Anybody", "everyone", "person.2", true),
    absence("Not absent", "present", "person.fill.checkmark", isCounted),
    absence("Absent", "absent", "person.slash.fill", isCounted || known),
  );
  const kinds = view.offeredFlags.filter((k) => k !== "absent");
  if (kinds.length > 0) rows.push({ kind: "separator" });
  for (const kind of kinds) {
    const chosen = effective.marks.includes(kind);
    rows.push({
      kind: "item", title: flagLabels[kind].label, symbol: flagLabels[kind].symbol, enabled: known, checked: chosen,
      choose: () => act.set({ ...filters, marks: chosen ? filters.marks.filter((k) => k !== kind) : [...filters.marks, kind] }),
    });
  }
  if (view.arrangement.length > 0) {
    rows.push({ kind: "separator" }, { kind: "item", title: "All names", checked: view.within.length === 0, choose: () => act.within([]) });
    rows.push({ kind: "header", title: view.arrangement[0] });
    for (const root of view.roots) {
      const row = branchRows(view, root, act.within);
      if (row) rows.push(row);
    }
  }
  return rows;
}
