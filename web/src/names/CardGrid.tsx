// A grid of cards of which only the rows in view, and a few either side, are in the page: the rows
// before and after stand as the list's padding, sized by the rows drawn so far and an estimate for
// the rest. The grid reads its columns and its cards' width once per resize or tile size, and
// hands that width to the strips in it. A card that holds the focus, the selection or the pick stays
// drawn where it belongs when it scrolls out of view, so the focus stays on it; every card says its
// place in the whole list, so a screen reader counts all of them.
import { useCallback, useLayoutEffect, useMemo, useReducer, useRef, useState, type CSSProperties, type KeyboardEvent, type ReactNode, type RefObject } from "react";
import { defaultRangeExtractor, elementScroll, measureElement, observeElementOffset, observeElementRect, useVirtualizer } from "@tanstack/react-virtual";

import { imageTurns, StripWidth, TileImages } from "../photos/Strip";

// Where one card stands: its place in the list, the measuring hook on the first card of a row
// drawn in the flow, and the style of a card kept drawn out of view.
export type Place = { index: number; count: number; row: number; measure: ((el: Element | null) => void) | null; style: CSSProperties | undefined };

type Shape = { columns: number; strip: number | null; gap: number };

// The grid's shape as laid out: its columns, the width inside one card, the gap between rows.
function shapeOf(ul: HTMLElement): Shape {
  const style = getComputedStyle(ul);
  const tracks = style.gridTemplateColumns.split(" ").filter((t) => t.endsWith("px"));
  const columns = Math.max(1, tracks.length);
  const track = tracks.length > 0 ? parseFloat(tracks[0]) : ul.clientWidth;
  const gap = parseFloat(style.rowGap) || 0;
  const card = ul.querySelector(":scope > li");
  let chrome = 0;
  if (card !== null) {
    const c = getComputedStyle(card);
    chrome = [c.paddingLeft, c.paddingRight, c.borderLeftWidth, c.borderRightWidth].reduce((n, v) => n + (parseFloat(v) || 0), 0);
  }
  const strip = track - chrome;
  return { columns, strip: strip > 0 ? strip : null, gap };
}

// The most tile images of those drawn ahead of the view a scrolling grid starts loading in one frame.
const IMAGES_A_FRAME = 4;

// The rows a scrolled grid draws ahead of those in view, where the scroll goes.
const AHEAD = 4;

// The most cards a list draws whole.
const WHOLE_LIST = 240;

const same = (a: Shape, b: Shape) => a.columns === b.columns && a.strip === b.strip && a.gap === b.gap;

// The shape the grids of each class were last laid out in. A grid drawn afresh in the place of
// one (the names of a new query) starts from it rather than from one column, so that its first
// drawing is the one it keeps; a grid laid out otherwise reads its own shape before it is shown.
const lastShapes = new Map<string, Shape>();

// The height of the row of each class last measured, for each estimate given for a row not drawn
// yet (the estimate says the tile size). The rows of a grid not measured yet stand at it: the rows
// of a list of other names (each key of a search) come out as tall as the rows before them, so the
// grid does not draw them again once they are measured.
const lastRows = new Map<string, number>();

// Where the grid of each class last stood within its list's scrolled content (below the notices
// and heads over it). A grid drawn afresh at the list's top starts from there.
const lastTops = new Map<string, number>();

export function CardGrid({
  keys,
  draw,
  kept,
  scroller,
  className,
  scale,
  rowEstimate,
  atTop = false,
}: {
  keys: readonly string[];
  // Draws the card at this index of `keys`, standing as `place` says.
  draw: (index: number, place: Place) => ReactNode;
  // The keys drawn even while out of view.
  kept: readonly (string | null)[];
  scroller: RefObject<HTMLElement | null>;
  className: string;
  scale: number;
  // The height of a row of cards not drawn yet, in pixels.
  rowEstimate: number;
  // Whether the grid is drawn as its list goes back to its top: its first rows are drawn at once,
  // rather than those at the list's old place first.
  atTop?: boolean;
}) {
  const ul = useRef<HTMLUListElement>(null);
  const [shape, setShape] = useState<Shape>(() => lastShapes.get(className) ?? { columns: 1, strip: null, gap: 0 });
  const measureShape = useCallback(() => {
    const el = ul.current;
    if (el === null) return;
    const now = shapeOf(el);
    lastShapes.set(className, now);
    setShape((s) => (same(s, now) ? s : now));
  }, [className]);
  const any = keys.length > 0;
  useLayoutEffect(measureShape, [measureShape, scale, any]);
  useLayoutEffect(() => {
    const el = ul.current;
    if (el === null || typeof ResizeObserver === "undefined") return;
    const watch = new ResizeObserver(() => measureShape());
    watch.observe(el);
    return () => watch.disconnect();
  }, [measureShape]);

  // The grid's own top within the scrolled content: the list scrolls the grid among other parts.
  // The last one read is kept.
  const ownTop = useRef<number | null>(null);
  // Whether the grid has found its place in the page (below).
  const placedYet = useRef(false);
  const top = useCallback(() => {
    const el = ul.current;
    const sc = scroller.current;
    if (el === null || sc === null) return 0;
    const at = el.getBoundingClientRect().top - sc.getBoundingClientRect().top + sc.scrollTop;
    ownTop.current = at;
    return at;
  }, [scroller]);

  const scrolled = useRef<{ scrollDirection: "forward" | "backward" | null } | null>(null);
  const { columns } = shape;
  const rows = Math.ceil(keys.length / columns);
  // The rows are laid out again (measured rows keep their sizes) only when the keys, the columns or
  // the estimate for a row not drawn yet change, not at every drawing.
  const rowKey = useMemo(() => (row: number) => keys[row * columns] ?? row, [keys, columns, rowEstimate]);
  const v = useVirtualizer<HTMLElement, Element>({
    count: rows,
    getScrollElement: () => scroller.current,
    estimateSize: () => lastRows.get(`${className} ${rowEstimate}`) ?? rowEstimate,
    measureElement: (element, entry, instance) => {
      const size = measureElement(element, entry, instance);
      // A grid not laid out (a list hidden) measures nothing to go by.
      if (size > 0) lastRows.set(`${className} ${rowEstimate}`, size);
      return size;
    },
    gap: shape.gap,
    // A short list (a class, the practice day) is drawn whole: only a long one gains by leaving
    // rows out, and a person scrolling a short one finds every card in the page.
    overscan: keys.length <= WHOLE_LIST ? rows : 2,
    // A scrolled list draws more rows ahead, where the scroll goes, than behind: the rows of a
    // scroll come a frame or two after it, and a quick one would otherwise show empty ground at
    // the leading edge.
    rangeExtractor: (range) => {
      const direction = keys.length <= WHOLE_LIST ? null : (scrolled.current?.scrollDirection ?? null);
      if (direction === null) return defaultRangeExtractor(range);
      const start = Math.max(0, range.startIndex - (direction === "forward" ? 1 : AHEAD));
      const end = Math.min(range.count - 1, range.endIndex + (direction === "forward" ? AHEAD : 1));
      return Array.from({ length: end - start + 1 }, (_, i) => start + i);
    },
    // A scroll draws its rows in the frame it lands in, not synchronously in the scroll event.
    useFlushSync: false,
    getItemKey: rowKey,
    // A scroll of the list that leaves the grid where it stands (the list put back to its top over
    // a grid already drawn from its first rows, or moving above a grid further down) is no scroll
    // of the grid: its rows stay as they are drawn at rest.
    observeElementOffset: (instance, cb) =>
      observeElementOffset(instance, (offset, scrolling) => {
        const own = offset - top();
        cb(own, scrolling && Math.max(0, own) !== Math.max(0, instance.scrollOffset ?? 0));
      }),
    scrollToFn: (offset, options, instance) => elementScroll(offset + top(), options, instance),
    initialOffset: atTop ? -(lastTops.get(className) ?? 0) : undefined,
    // A list not laid out (hidden, or a document without layout) draws every card.
    initialRect: { width: 0, height: scroller.current?.clientHeight || 1e9 },
    observeElementRect: (instance, cb) => observeElementRect(instance, (rect) => cb(rect.height > 0 ? rect : { width: rect.width, height: 1e9 })),
  });

  scrolled.current = v;

  // The list put back to its top under a grid already in the page (the answer to another query):
  // its rows are drawn from the grid's own place under the list's top at once, in the grid it
  // has, rather than in a grid made afresh or at the list's old place first.
  if (atTop && placedYet.current && ownTop.current !== null) v.scrollOffset = -ownTop.current;

  // Until the grid is in the page its offset is a guess that takes its top for the list's; once it
  // is, and before the page shows it, the rows are drawn from its own place, so that the list's
  // next scroll event (the list put back to its top among them) finds them as they should be
  // rather than drawing them again.
  const [, placed] = useReducer((n: number) => n + 1, 0);
  useLayoutEffect(() => {
    const sc = scroller.current;
    if (sc === null || ul.current === null || (placedYet.current && !atTop)) return;
    placedYet.current = true;
    const at = top();
    lastTops.set(className, at);
    const own = (atTop ? 0 : sc.scrollTop) - at;
    if (own !== v.scrollOffset) {
      v.scrollOffset = own;
      placed();
    }
    // As the grid comes into the page, and as its list goes back to its top: other places come
    // with the list's scroll events.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [atTop]);

  // While the grid scrolls, the tiles drawn meanwhile have their images as they are drawn where
  // they are in sight: in view, or within a screen beyond it where the scroll goes (where a quick
  // scroll is by the next frame); the others a few a frame.
  const [turns] = useState(() =>
    imageTurns(
      () => (v.isScrolling ? IMAGES_A_FRAME : Infinity),
      () => {
        const box = scroller.current?.getBoundingClientRect();
        const direction = v.scrollDirection;
        return (at) => {
          if (box === undefined) return false;
          const r = at.getBoundingClientRect();
          const reach = box.bottom - box.top;
          return r.bottom > box.top - (direction === "backward" ? reach : 0) && r.top < box.bottom + (direction === "forward" ? reach : 0);
        };
      },
    ),
  );

  const cardOf = (key: string) => [...(ul.current?.children ?? [])].find((li): li is HTMLElement => li instanceof HTMLElement && li.dataset.key === key);

  // Home and End reach the ends of the whole list, drawn or not.
  const [reach, setReach] = useState<string | null>(null);
  const onKeyDownCapture = (e: KeyboardEvent<HTMLUListElement>) => {
    const li = e.target as HTMLElement;
    if ((e.key !== "Home" && e.key !== "End") || li.parentElement !== ul.current || keys.length === 0) return;
    const index = e.key === "Home" ? 0 : keys.length - 1;
    if (cardOf(keys[index])) return;
    e.preventDefault();
    e.stopPropagation();
    v.scrollToIndex(Math.floor(index / columns), { align: e.key === "Home" ? "start" : "end" });
    setReach(keys[index]);
  };
  useLayoutEffect(() => {
    if (reach === null) return;
    const card = cardOf(reach);
    if (!card) return;
    setReach(null);
    card.focus();
    card.click();
  });

  const items = v.getVirtualItems();
  const drawnRows = useMemo(() => new Set(items.map((i) => i.index)), [items]);
  const keptOut = [...new Set(kept)]
    .map((k) => (k === null ? -1 : keys.indexOf(k)))
    .filter((i) => i >= 0 && !drawnRows.has(Math.floor(i / columns)))
    .sort((a, b) => a - b);
  const firstRow = items[0]?.index ?? rows;
  const at = (row: number) => v.measurementsCache[row]?.start ?? row * (rowEstimate + shape.gap);
  const outOfFlow = (i: number) =>
    draw(i, {
      index: i,
      count: keys.length,
      row: Math.floor(i / columns),
      measure: null,
      style: { position: "absolute", top: at(Math.floor(i / columns)), left: 0, right: 0, gridColumn: (i % columns) + 1 },
    });

  const padTop = items.length > 0 ? items[0].start : 0;
  const padBottom = items.length > 0 ? v.getTotalSize() - items[items.length - 1].end : v.getTotalSize();
  const flow: ReactNode[] = [];
  for (const item of items)
    for (let i = item.index * columns; i < Math.min(keys.length, (item.index + 1) * columns); i++)
      flow.push(draw(i, { index: i, count: keys.length, row: item.index, measure: i === item.index * columns ? v.measureElement : null, style: undefined }));

  return (
    <StripWidth.Provider value={shape.strip}>
      <TileImages.Provider value={turns}>
      <ul ref={ul} className={className} style={{ position: "relative", paddingTop: padTop, paddingBottom: padBottom }} onKeyDownCapture={onKeyDownCapture}>
        {/* One array, so that a card moving in or out of the flow keeps its element and its focus. */}
        {[
          ...keptOut.filter((i) => Math.floor(i / columns) < firstRow).map(outOfFlow),
          ...flow,
          ...keptOut.filter((i) => Math.floor(i / columns) >= firstRow).map(outOfFlow),
        ]}
      </ul>
      </TileImages.Provider>
    </StripWidth.Provider>
  );
}
