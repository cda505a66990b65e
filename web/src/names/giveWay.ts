import { useLayoutEffect, useRef, useState, type RefObject } from "react";

// What the job's head measures of itself, in CSS pixels.
export type HeadFacts = {
  // The head's width.
  width: number;
  // The job title's whole width (as far as the title's own widest allows) and how much of it is cut.
  title: number;
  titleCut: number;
  // How many buttons the "More controls" menu repeats the head holds, shown or not.
  buttons: number;
  // The width the head's other items take whether the buttons are shown or not: every item but
  // the title, the search field, the count and those buttons, and the count's whole text.
  others: number;
};

// Whether the repeated buttons leave the head: they go as soon as the title is cut beside them,
// and are tried again only once the head is wider, or the title, the other items or the buttons
// take less than when they left (so that the head settles at once).
export function crowdedNext(crowded: boolean, now: HeadFacts, left: HeadFacts | null): boolean {
  if (!crowded) return now.titleCut > 0;
  if (left === null) return false;
  // Widths are measured to fractions of a pixel that differ by a little with the layout around.
  const more = now.width > left.width + 0.5 || now.title < left.title - 1 || now.others < left.others - 1;
  return !(more || now.buttons < left.buttons);
}

function measure(head: HTMLElement): HeadFacts {
  const h1 = head.querySelector<HTMLElement>(":scope > h1");
  let title = 0;
  let titleCut = 0;
  if (h1) {
    const name = h1.querySelector<HTMLElement>(".job-name") ?? h1;
    const shown = h1.getBoundingClientRect().width;
    const widest = parseFloat(getComputedStyle(h1).maxWidth) || Infinity;
    title = Math.min(widest, shown + name.scrollWidth - name.clientWidth);
    titleCut = Math.max(0, title - shown);
  }
  let others = 0;
  for (const item of head.children) {
    if (!(item instanceof HTMLElement) || item === h1 || item.matches('.in-more, input[type="search"]')) continue;
    if (getComputedStyle(item).display === "none") continue;
    others += item.classList.contains("names-count") ? item.scrollWidth : item.getBoundingClientRect().width;
  }
  return { width: head.clientWidth, title, titleCut, buttons: head.querySelectorAll(":scope > .in-more").length, others };
}

// Watches the job's head: true while the repeated buttons (class "in-more") should leave it.
export function useCrowdedHead(head: RefObject<HTMLElement | null>): boolean {
  const [crowded, setCrowded] = useState(false);
  // The head as it stood when the buttons last left.
  const left = useRef<HeadFacts | null>(null);
  // The head's width and how often the buttons came or went at it: an engine whose measures of
  // the two layouts disagree by a hair would otherwise swap them on every layout, for ever. At one
  // width they leave and come back at most once; a new width starts over.
  const swaps = useRef({ width: -1, count: 0 });
  const decide = useRef(() => {});
  decide.current = () => {
    const element = head.current;
    if (!element) return;
    const now = measure(element);
    const next = crowdedNext(crowded, now, left.current);
    if (next === crowded) return;
    if (Math.abs(now.width - swaps.current.width) > 0.5) swaps.current = { width: now.width, count: 0 };
    if (swaps.current.count >= 2) return;
    swaps.current.count++;
    if (next) left.current = now;
    setCrowded(next);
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
