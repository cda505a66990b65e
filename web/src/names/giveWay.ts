import { useLayoutEffect, useRef, useState, type RefObject } from "react";

// What the job's head measures of itself, in CSS pixels.
export type HeadFacts = {
  // The head's width.
  width: number;
  // The job title's whole width (as far as the title's own widest allows) and how much of it is cut.
  title: number;
  titleCut: number;
};

// Whether the repeated buttons leave the head: they go as soon as the title is cut beside them,
// and are tried again only once the head is wider or the title (another job's) is shorter than
// when they left. What the head's other items hold for a while (a scan's or a download's words,
// a button that comes and goes) never brings them back: the head settles once for a width, and
// its controls stay where the pointer found them.
export function crowdedNext(crowded: boolean, now: HeadFacts, left: HeadFacts | null): boolean {
  if (!crowded) return now.titleCut > 0;
  if (left === null) return false;
  // Widths are measured to fractions of a pixel that differ by a little with the layout around.
  return !(now.width > left.width + 0.5 || now.title < left.title - 1);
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
  return { width: head.clientWidth, title, titleCut };
}

// Watches the job's head, which shows the job's title `name`: true while the repeated buttons
// (class "in-more") should leave it.
export function useCrowdedHead(head: RefObject<HTMLElement | null>, name: string): boolean {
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
  // Measured when the head or its title changes size (the window, an item beside the title taking
  // room or giving it back, the count beside it), when the title names another job, and again as
  // soon as the buttons have left or come back, before that step is shown, so that the head settles
  // in the drawing that moved them; not at every drawing: a key's drawing, which only says a new
  // count, would otherwise lay the page out once more to measure it.
  useLayoutEffect(() => decide.current(), [crowded, name]);
  useLayoutEffect(() => {
    const element = head.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const watch = new ResizeObserver(() => decide.current());
    watch.observe(element);
    const title = element.querySelector(":scope > h1");
    if (title) watch.observe(title);
    return () => watch.disconnect();
  }, [head]);
  return crowded;
}
