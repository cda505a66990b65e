import { useLayoutEffect, useRef, useState, type RefObject } from "react";

// What the job's head measures of itself, in CSS pixels.
export type HeadRoom = {
  // The head's free width: what is left beside its items (the count's margin takes it up).
  free: number;
  // How much the search field and the count can still shrink (down to their least widths).
  shrinkable: number;
  // How much of the job's title is cut off.
  titleCut: number;
  // The width the buttons the "More controls" menu repeats take with their gaps, while shown.
  buttons: number;
};

// Whether the repeated buttons leave the head: they go before the title is cut, and come back
// once the title keeps whole beside them.
export function crowdedNext(crowded: boolean, room: HeadRoom, keptButtons: number): boolean {
  if (!crowded) return room.titleCut > 0;
  return room.free + room.shrinkable - room.titleCut < keptButtons;
}

function measure(head: HTMLElement): HeadRoom {
  const style = getComputedStyle(head);
  const gap = parseFloat(style.columnGap) || 0;
  const inner = head.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
  let used = 0;
  let shown = 0;
  let buttons = 0;
  let shrinkable = 0;
  let titleCut = 0;
  for (const item of head.children) {
    if (!(item instanceof HTMLElement) || getComputedStyle(item).display === "none") continue;
    const width = item.getBoundingClientRect().width;
    used += width;
    shown += 1;
    if (item.classList.contains("in-more")) buttons += width + gap;
    if (item.matches('input[type="search"], .names-count'))
      shrinkable += Math.max(0, width - (parseFloat(getComputedStyle(item).minWidth) || 0));
    if (item.tagName === "H1") {
      // Only what the title's own widest allows counts as cut.
      const name = item.querySelector<HTMLElement>(".job-name") ?? item;
      const widest = parseFloat(getComputedStyle(item).maxWidth) || Infinity;
      titleCut = Math.max(0, Math.min(widest, width + name.scrollWidth - name.clientWidth) - width);
    }
  }
  return { free: inner - used - gap * Math.max(0, shown - 1), shrinkable, titleCut, buttons };
}

// Watches the job's head: true while the repeated buttons (class "in-more") should leave it.
export function useCrowdedHead(head: RefObject<HTMLElement | null>): boolean {
  const [crowded, setCrowded] = useState(false);
  // The buttons' width the last time they were shown.
  const kept = useRef(0);
  const decide = useRef(() => {});
  decide.current = () => {
    const element = head.current;
    if (!element) return;
    const room = measure(element);
    if (!crowded) kept.current = room.buttons;
    const next = crowdedNext(crowded, room, kept.current);
    if (next !== crowded) setCrowded(next);
  };
  useLayoutEffect(() => decide.current());
  useLayoutEffect(() => {
    const element = head.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const watch = new ResizeObserver(() => decide.current());
    watch.observe(element);
    return () => watch.disconnect();
  }, [head]);
  return crowded;
}
