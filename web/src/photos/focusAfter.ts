// Where the focus goes once photos leave the sheet: noted in the row of the first of them before
// they go, and moved there once the sheet without them is drawn.
import type { PhotoDto } from "../bindings";
import { PILE, type Cards } from "./cards";

// The row, the photo in it to land on (none: the row itself), and the row's place in the list.
export type FocusNote = { row: string; photo: string | null; at: number };

const FOCUSABLE = "button:not(:disabled), [href], input:not(:disabled), select:not(:disabled), textarea:not(:disabled), [tabindex]:not([tabindex='-1'])";

const rowsIn = (list: HTMLElement) => [...list.querySelectorAll<HTMLElement>(".card[data-key]")];

// Of a list in order, the first one kept after the last one going, else the nearest kept before
// the first one going; null when every one goes.
export function nearestKept(order: string[], going: Set<string>): string | null {
  const places = order.flatMap((id, i) => (going.has(id) ? [i] : []));
  if (places.length === 0) return null;
  const after = order.slice(places[places.length - 1] + 1).find((id) => !going.has(id));
  return after ?? order.slice(0, places[0]).reverse().find((id) => !going.has(id)) ?? null;
}

// The first card, in the cards' order, that draws the photo: only the cards its own filing puts it
// on (its people's, its group's, the pile) are looked through.
function firstCardOf(cards: Cards, id: string): [string, PhotoDto[]] | undefined {
  const photo = cards.byId.get(id);
  if (photo === undefined) return undefined;
  const own = new Set([PILE]);
  for (const s of photo.subjects) if (s.key !== null) own.add(s.key);
  if (photo.group?.reading === "resolved") own.add(photo.group.key);
  for (const entry of cards.map) if (own.has(entry[0]) && entry[1].some((p) => p.id === id)) return entry;
  return undefined;
}

// Where the focus goes in the row of the first photo going; nothing is noted while that row is
// not drawn.
export function noteFocus(cards: Cards, list: HTMLElement | null, ids: string[]): FocusNote | null {
  if (list === null || ids.length === 0) return null;
  const entry = firstCardOf(cards, ids[0]);
  if (entry === undefined) return null;
  const [row, photos] = entry;
  const at = rowsIn(list).findIndex((r) => r.dataset.key === row);
  if (at < 0) return null;
  return { row, photo: nearestKept(photos.map((p) => p.id), new Set(ids)), at };
}

// The noted photo's tile, else its row, else the row now at the same place, else the screen's
// first enabled button or focusable element.
export function landFocus(note: FocusNote, list: HTMLElement | null): void {
  const rows = list === null ? [] : rowsIn(list);
  const row = rows.find((r) => r.dataset.key === note.row);
  const tile = row && [...row.querySelectorAll<HTMLElement>(".tile[data-photo]")].find((t) => t.dataset.photo === note.photo);
  const target = tile ?? row ?? rows.at(Math.min(note.at, rows.length - 1)) ?? document.querySelector<HTMLElement>(FOCUSABLE);
  target?.focus();
}
