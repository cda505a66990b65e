// A person's tap log as the inspector draws it: the words of each entry, its note, the day
// groups, and who filed it, told once per run of one identity.
import type { SubjectEntryDto, SubjectsView } from "../bindings";
import { flagWords } from "./flagWords";
import { isolated } from "../outside";

// The words of every entry but a camera that moved on to people on the list.
export function subjectEntryWords(entry: SubjectEntryDto): string {
  const kind = entry.kind;
  switch (kind.entry) {
    case "sat-down": {
      const started = kind.shared ? "Started photographing: one photo, two names" : "Started photographing";
      return kind.added ? `Added at a camera. ${started}` : started;
    }
    case "corrected":
      return "Replaces an earlier tap";
    case "retracted":
      return "The earlier tap was undone";
    case "flag":
      return `${kind.raised ? "Marked" : "No longer marked"} ${flagWords.named(kind.flag)}`;
    case "coverage":
      return kind.settled ? "Nothing further owed" : "Still owed a photograph";
    case "bound":
      return "Added at a camera, now matched to this name";
    case "moved-on":
      return "The camera moved on";
  }
}

export function subjectEntryNote(entry: SubjectEntryDto): string | null {
  if (!entry.undone) return null;
  return entry.kind.entry === "moved-on" ? "The next tap was undone." : "Undone later";
}

export const actorWords = {
  filedUnder: (name: string | null) => (name === null ? "Filed under someone else" : `Filed under ${isolated(name)}`),
};

// The footnote of an empty log, by what the journals came to.
export function emptyLogSentence(view: SubjectsView | null, device: string): string {
  switch (view?.journals.state) {
    case "nothing-here":
      return `The cameras' logs for this job are not on this ${device} yet, so nothing here says who was tapped.`;
    case "could-not-be-read":
      return `This ${device} could not read the cameras' logs for this job, so nothing here says who was tapped.`;
    default:
      return "Nothing logged for this person.";
  }
}

export type LogRow = { entry: SubjectEntryDto; author: string | null };
export type DayGroup = { dayMs: number; rows: LogRow[] };

// Consecutive entries on one local date form a group; a date that comes back starts a new one.
// Each entry with an actor carries its author line when it starts its group or follows an entry
// without an actor or with another actor id.
export function dayGroups(entries: SubjectEntryDto[], dayOf: (ms: number) => string): DayGroup[] {
  const groups: DayGroup[] = [];
  let day: string | null = null;
  for (const entry of entries) {
    const d = dayOf(entry.atMs);
    if (d !== day) {
      groups.push({ dayMs: entry.atMs, rows: [] });
      day = d;
    }
    const rows = groups[groups.length - 1].rows;
    const before = rows.length > 0 ? rows[rows.length - 1].entry : null;
    const told = entry.actor !== null && (before === null || before.actor === null || before.actor.id !== entry.actor.id);
    rows.push({ entry, author: told && entry.actor ? actorWords.filedUnder(entry.actor.name) : null });
  }
  return groups;
}

// The local calendar date of an instant, as a key.
export function localDay(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`;
}
