// Keeping the list still under a change of tile size: a name is noted before the tiles change (the
// selected one where it is in view, else the first in view), and the list, which scrolls by itself,
// is scrolled afterwards so that the name stands where it stood on screen. A name hidden under the
// notices docked at the top of the list (its first child, "notice-dock") is not in view.

export type Anchor = { key: string; top: number };

const names = (list: HTMLElement) => [...list.querySelectorAll<HTMLElement>(".card[data-key]")];

// The name to hold in place: the selected one when it is in view, else the first in view.
export function noteAnchor(list: HTMLElement | null, selected: string | null): Anchor | null {
  if (list === null) return null;
  const view = list.getBoundingClientRect();
  const dock = list.querySelector<HTMLElement>(":scope > .notice-dock")?.offsetHeight ?? 0;
  const shown = (e: HTMLElement) => {
    const box = e.getBoundingClientRect();
    return box.bottom > view.top + dock && box.top < view.bottom;
  };
  const all = names(list);
  const held = all.find((e) => selected !== null && e.dataset.key === selected && shown(e)) ?? all.find(shown);
  return held ? { key: held.dataset.key ?? "", top: held.getBoundingClientRect().top } : null;
}

// Scrolls the list by however far the noted name has moved on screen since it was noted.
export function keepInPlace(list: HTMLElement | null, anchor: Anchor): void {
  const held = list === null ? undefined : names(list).find((e) => e.dataset.key === anchor.key);
  if (!held || list === null) return;
  const moved = held.getBoundingClientRect().top - anchor.top;
  if (moved !== 0) list.scrollTop += moved;
}
