// Keeping the list still under a change of tile size: the topmost card in view is noted before the
// tiles change, and the list is scrolled afterwards so that it stands where it stood on screen.

export type Anchor = { card: HTMLElement; top: number };

// The element that scrolls the list: the nearest ancestor that scrolls vertically, else the page.
function scrollerOf(el: HTMLElement): HTMLElement | null {
  for (let at = el.parentElement; at !== null; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowY;
    if (overflow === "auto" || overflow === "scroll") return at;
  }
  return document.scrollingElement instanceof HTMLElement ? document.scrollingElement : null;
}

// The first card of the list, in page order, whose foot is below the top of what the list shows.
export function topCard(list: HTMLElement | null): Anchor | null {
  if (list === null) return null;
  const scroller = scrollerOf(list);
  const viewTop = scroller === null || scroller === document.scrollingElement ? 0 : scroller.getBoundingClientRect().top;
  for (const card of list.querySelectorAll<HTMLElement>(".card")) {
    const box = card.getBoundingClientRect();
    if (box.bottom > viewTop) return { card, top: box.top };
  }
  return null;
}

// Scrolls by however far the noted card has moved on screen since it was noted.
export function keepInPlace(anchor: Anchor): void {
  if (!anchor.card.isConnected) return;
  const moved = anchor.card.getBoundingClientRect().top - anchor.top;
  const scroller = scrollerOf(anchor.card);
  if (moved !== 0 && scroller !== null) scroller.scrollTop += moved;
}
