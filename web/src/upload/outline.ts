// The upload sheet's outline as a tree grid: its rows as the open keys show them (albums, then
// the group photos and the people, then a row of tiles), the row keys that carry over from one
// reading to the next, and the keys that move, open, close and search among the rows.
import type { AlbumShown, GroupPhotosShown, PersonShown, SchemeShown } from "../bindings";
import { albumTables } from "./sheetView";

// Names compared as the reader's language sorts them, ignoring case and accents, digits as numbers.
export const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

const byCodeUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

export function sortPeople(people: PersonShown[]): PersonShown[] {
  return [...people].sort((a, b) => collator.compare(a.name, b.name) || byCodeUnits(a.key, b.key));
}

export const albumKey = (name: string) => `album:${name.toLowerCase()}`;
export const personKey = (album: string, person: string) => `${albumKey(album)}\0${person}`;
export const groupKey = (album: string) => `${albumKey(album)}\0\0group`;
export const tilesKey = (row: string) => `${row}\0photos`;

export const GROUP_PHOTOS = "Group Photos";

export type Row =
  | { kind: "album"; key: string; parent: null; label: string; opens: boolean; table: "New albums" | "Existing albums"; album: AlbumShown }
  | { kind: "person"; key: string; parent: string; label: string; opens: boolean; person: PersonShown }
  | { kind: "group"; key: string; parent: string; label: string; opens: boolean; person: GroupPhotosShown }
  | { kind: "tiles"; key: string; parent: string; label: string; opens: false; person: PersonShown | GroupPhotosShown };

export type Standing = { open: ReadonlySet<string>; active: string | null };
export const EMPTY_STANDING: Standing = { open: new Set(), active: null };

// The rows the open keys show, in the order drawn: the new albums' table, then the existing.
export function visibleRows(scheme: SchemeShown, open: ReadonlySet<string>): Row[] {
  const rows: Row[] = [];
  const under = (parent: string, kind: "person" | "group", label: string, person: PersonShown | GroupPhotosShown, key: string) => {
    const opens = person.frames.length > 0;
    rows.push({ kind, key, parent, label, opens, person } as Row);
    if (opens && open.has(key)) rows.push({ kind: "tiles", key: tilesKey(key), parent: key, label: "", opens: false, person });
  };
  albumTables(scheme).forEach((table) => {
    for (const album of table.albums) {
      const key = albumKey(album.name);
      const opens = album.people.length > 0 || album.groupPhotos !== null;
      rows.push({ kind: "album", key, parent: null, label: album.name, opens, table: table.title, album });
      if (!opens || !open.has(key)) continue;
      if (album.groupPhotos) under(key, "group", GROUP_PHOTOS, album.groupPhotos, groupKey(album.name));
      for (const person of sortPeople(album.people)) under(key, "person", person.name, person, personKey(album.name, person.key));
    }
  });
  return rows;
}

// A row opened or closed by a click, and made the active row.
export function toggle(standing: Standing, key: string): Standing {
  const open = new Set(standing.open);
  if (open.has(key)) open.delete(key);
  else open.add(key);
  return { open, active: key };
}

export type Search = { text: string; at: number } | null;
export type Key = { key: string; ctrlKey?: boolean; altKey?: boolean; metaKey?: boolean };
export type Moved = { standing: Standing; search: Search; handled: boolean };

// How long a pause may be between the keys of one search.
export const SEARCH_PAUSE_MS = 1000;

const startsWith = (label: string, text: string) =>
  label.length >= text.length && collator.compare(label.slice(0, text.length), text) === 0;

// What a key does to the outline. Keys with Control, Alt or Meta held are left to the page.
export function outlineKey(rows: Row[], standing: Standing, search: Search, k: Key, now: number): Moved {
  const left: Moved = { standing, search, handled: false };
  if (k.ctrlKey || k.altKey || k.metaKey || rows.length === 0) return left;
  const at = rows.findIndex((r) => r.key === standing.active);
  const row = at >= 0 ? rows[at] : null;
  const go = (i: number): Moved => ({ standing: { ...standing, active: rows[i].key }, search, handled: true });
  const setOpen = (key: string, opened: boolean): Moved => {
    const open = new Set(standing.open);
    if (opened) open.add(key);
    else open.delete(key);
    return { standing: { open, active: key }, search, handled: true };
  };
  switch (k.key) {
    case "ArrowDown":
      return go(at < 0 ? 0 : Math.min(at + 1, rows.length - 1));
    case "ArrowUp":
      return go(at < 0 ? 0 : Math.max(at - 1, 0));
    case "Home":
      return go(0);
    case "End":
      return go(rows.length - 1);
    case "ArrowRight":
      if (!row) return go(0);
      if (row.opens && !standing.open.has(row.key)) return setOpen(row.key, true);
      if (row.opens && rows[at + 1]?.parent === row.key) return go(at + 1);
      return { ...left, handled: true };
    case "ArrowLeft":
      if (!row) return go(0);
      if (row.opens && standing.open.has(row.key)) return setOpen(row.key, false);
      if (row.parent !== null) return go(rows.findIndex((r) => r.key === row.parent));
      return { ...left, handled: true };
  }
  if ([...k.key].length !== 1) return left;
  const continuing = search !== null && now - search.at < SEARCH_PAUSE_MS;
  if (k.key === " " && !continuing) return { ...left, handled: true };
  const text = continuing ? search.text + k.key : k.key;
  const from = at < 0 ? 0 : [...text].length === 1 ? at + 1 : at;
  for (let n = 0; n < rows.length; n++) {
    const i = (from + n) % rows.length;
    if (startsWith(rows[i].label, text)) return { standing: { ...standing, active: rows[i].key }, search: { text, at: now }, handled: true };
  }
  return { standing, search: { text, at: now }, handled: true };
}
