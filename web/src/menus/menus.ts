// The page's menus: every context and drop-down menu is a native popup that the page describes
// row by row. A row's id is its position path ("2.1" is the second row of the submenu at
// top-level position 2); the action of the chosen item runs once the menu has closed.
import { commands, type MenuEntry } from "../bindings";

export type MenuItemRow = {
  kind: "item";
  title: string;
  enabled?: boolean;
  checked?: boolean;
  symbol?: string;
  subtitle?: string;
  choose: () => void;
};
export type MenuRow =
  | MenuItemRow
  | { kind: "submenu"; title: string; symbol?: string; checked?: boolean; rows: MenuRow[] }
  | { kind: "header"; title: string }
  | { kind: "separator" };

export type Actions = Map<string, () => void>;
export type Point = { x: number; y: number };

// The rows in their wire form, entering each item's action under its id.
export function toMenuEntries(rows: MenuRow[], prefix: string, actions: Actions): MenuEntry[] {
  return rows.map((row, index): MenuEntry => {
    const id = `${prefix}${index}`;
    switch (row.kind) {
      case "separator":
        return { kind: "separator" };
      case "header":
        return { kind: "header", title: row.title };
      case "submenu":
        return {
          kind: "submenu",
          title: row.title,
          symbol: row.symbol ?? null,
          checked: row.checked ?? null,
          entries: toMenuEntries(row.rows, `${id}.`, actions),
        };
      case "item":
        actions.set(id, row.choose);
        return {
          kind: "item",
          id,
          title: row.title,
          enabled: row.enabled ?? true,
          checked: row.checked ?? null,
          symbol: row.symbol ?? null,
          subtitle: row.subtitle ?? null,
        };
    }
  });
}

// Shows the rows at the point and runs the chosen item's action; a failed request counts as a
// menu closed with nothing chosen.
export async function menuAt(point: Point, rows: MenuRow[]): Promise<void> {
  const actions: Actions = new Map();
  const entries = toMenuEntries(rows, "", actions);
  let chosen: string | null = null;
  try {
    chosen = await commands.popupMenu(entries, point.x, point.y);
  } catch {
    return;
  }
  const action = chosen === null ? undefined : actions.get(chosen);
  if (action) setTimeout(action, 0);
}

// Shows the rows under the element: its left edge, 4 pixels below its bottom edge.
export function menuUnder(element: Element, rows: MenuRow[]): Promise<void> {
  const box = element.getBoundingClientRect();
  return menuAt({ x: box.left, y: box.bottom + 4 }, rows);
}

type PointerLike = Pick<MouseEvent, "clientX" | "clientY" | "button" | "detail">;

// The simple rule: an event at (0, 0) came from the keyboard and opens at the row's left edge
// plus 24 and its bottom edge; any other at the event's point.
export function simplePoint(event: PointerLike, row: Element): Point {
  if (event.clientX === 0 && event.clientY === 0) {
    const box = row.getBoundingClientRect();
    return { x: box.left + 24, y: box.bottom };
  }
  return { x: event.clientX, y: event.clientY };
}

// The strict rule: the pointer's point only for an event away from (0, 0) that came from the
// secondary button or carries a click count; otherwise the place the menu names.
export function strictPoint(event: PointerLike, otherwise: () => Point): Point {
  const pointer = !(event.clientX === 0 && event.clientY === 0) && (event.button === 2 || event.detail > 0);
  return pointer ? { x: event.clientX, y: event.clientY } : otherwise();
}
