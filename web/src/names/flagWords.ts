// The names page's flag vocabulary, and the rows a person's Flag menus are built from.
import type { FlagKindDto, FlagMenuRow, SubjectRowDto, SubjectsView } from "../bindings";
import type { SymbolName } from "../symbols";
import { isolated } from "../outside";

export type FlagLabel = { label: string; symbol: SymbolName };
export type FlagControl = { title: string; symbol: SymbolName };

// A standing mark as the page draws it.
export const flagLabels: Record<FlagKindDto, FlagLabel> = {
  absent: { label: "Absent", symbol: "person.slash.fill" },
  "needs-review": { label: "Needs review", symbol: "flag.fill" },
  "eyes-closed": { label: "Eyes closed", symbol: "eye.slash" },
  "reshoot-requested": { label: "Needs reshoot", symbol: "repeat" },
};

// The row that raises each kind and the one that clears it; eyes closed is never offered.
export const flagControls: Record<FlagKindDto, { raise: FlagControl; clear: FlagControl } | null> = {
  absent: {
    raise: { title: "Absent", symbol: "person.slash.fill" },
    clear: { title: "Here", symbol: "person.fill.checkmark" },
  },
  "needs-review": {
    raise: { title: "Needs review", symbol: "flag.fill" },
    clear: { title: "No review needed", symbol: "flag.slash.fill" },
  },
  "reshoot-requested": {
    raise: { title: "Needs reshoot", symbol: "repeat" },
    clear: { title: "No reshoot needed", symbol: "repeat.badge.xmark" },
  },
  "eyes-closed": null,
};

// How a kind is named inside a sentence.
const NAMED: Record<FlagKindDto, string> = {
  absent: "absent",
  "needs-review": "for review",
  "eyes-closed": "eyes closed",
  "reshoot-requested": "for a reshoot",
};

export const flagWords = {
  button: "Flag",
  keptOn: (device: string) => `Changes are kept on this ${device}`,
  named: (kind: FlagKindDto) => NAMED[kind],
  saved: (kind: FlagKindDto, raised: boolean, name: string) =>
    raised ? `Marked ${NAMED[kind]} · ${isolated(name)}` : `No longer marked ${NAMED[kind]} · ${isolated(name)}`,
  savedOffTheList: (kind: FlagKindDto, raised: boolean, name: string) =>
    `${flagWords.saved(kind, raised, name)}. The filter on this list is hiding them.`,
  notSaved: "That was not saved: this job's taps could not be written. Nothing on that name changed.",
  notHere: (device: string) => `That mark was not made: marks can't be made on this ${device} just now.`,
  absentQuestion: (name: string) => `Mark ${isolated(name)} absent?`,
  absentBody:
    "They already have photos on their card. Marking them absent says they were not there. You can undo it from the Flag menu.",
  markAbsent: "Mark Absent",
};

// One row of a person's Flag menu.
export type PersonFlagRow = FlagMenuRow & { symbol: string; subtitle: string | null };

// A person's rows: one per offered kind with controls, raising what does not stand and clearing
// what does; pressable only while marks are offered and no press on the person is in flight.
export function personRows(view: SubjectsView, row: SubjectRowDto, busy: boolean): PersonFlagRow[] {
  const offered = view.flagsOffer.offer === "offered";
  const why = view.flagsOffer.offer === "not-offered" ? view.flagsOffer.detail.why : null;
  const rows: PersonFlagRow[] = [];
  for (const flag of view.offeredFlags) {
    const controls = flagControls[flag];
    if (!controls) continue;
    const raised = !row.flags.includes(flag);
    const control = raised ? controls.raise : controls.clear;
    rows.push({ flag, raised, title: control.title, symbol: control.symbol, enabled: offered && !busy, subtitle: why });
  }
  return rows;
}
