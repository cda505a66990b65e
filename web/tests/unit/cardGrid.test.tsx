import { act, render } from "@testing-library/react";
import { useEffect, useRef, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";

import { CardGrid } from "../../src/names/CardGrid";
import { Strip, type TileHands } from "../../src/photos/Strip";
import { photo } from "./photosFixture";

// A long grid of cards, one column, each card 100 px high with a strip of two photos, in a list
// that shows 500 px; the cards come once the list is in the page, as the names do.
const CARDS = 600;
const keys = Array.from({ length: CARDS }, (_, i) => `subject:${i}`);
const strips = keys.map((_, i) => [photo(`/s/${i}a.JPG`), photo(`/s/${i}b.JPG`)]);
const hands: TileHands = { click: () => {}, doubleClick: () => {}, key: () => {}, pointerDown: () => {}, menu: () => {} };

function List({ atTop = false, generation = 0, seen }: { atTop?: boolean; generation?: number; seen?: (index: number, row: number) => void }) {
  const scroller = useRef<HTMLDivElement>(null);
  const [names, setNames] = useState(false);
  useEffect(() => setNames(true), []);
  return (
    <div ref={scroller} className="list">
      {names && <CardGrid key={generation} keys={keys} kept={[]} scroller={scroller} className="card-grid" scale={1} rowEstimate={100} atTop={atTop}
        draw={(i, place) => (seen?.(i, place.row),
          <li key={keys[i]} ref={place.measure} data-index={place.measure === null ? undefined : place.row} data-key={keys[i]} style={place.style}>
            <Strip card={keys[i]} photos={strips[i]} hands={hands} scale={1} label={(p) => p.id} opened={false} open={() => {}} dropping={0} />
          </li>
        )} />}
    </div>
  );
}

let frames: (() => void)[] = [];
const nextFrame = () => act(() => {
  const now = frames;
  frames = [];
  now.forEach((f) => f());
});

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal("requestAnimationFrame", (f: () => void) => frames.push(f));
  vi.stubGlobal("cancelAnimationFrame", () => {});
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.classList.contains("list") ? 500 : 0;
  });
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.tagName === "LI" ? 100 : 0;
  });
});
afterEach(() => {
  frames = [];
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const drawnCards = () => [...document.querySelectorAll<HTMLElement>("li[data-key]")].map((li) => li.dataset.key!);
const withImage = () => [...document.querySelectorAll<HTMLElement>("li[data-key]")].filter((li) => li.querySelectorAll(".tile img").length === 2).map((li) => li.dataset.key!);

describe("a long grid of cards", () => {
  it("draws only the cards in view, their tiles' images at once while the list is at rest", () => {
    render(<List />);
    const drawn = drawnCards();
    expect(drawn.length).toBeGreaterThan(4);
    expect(drawn.length).toBeLessThan(20);
    expect(withImage()).toEqual(drawn);
  });

  it("gives the tiles drawn while the list scrolls their images at once where they are in sight (in view, or within a screen beyond it where the scroll goes), the others a few a frame, the latest drawn first, and every one once it comes to rest", () => {
    // Three cards to a row.
    vi.spyOn(window, "getComputedStyle").mockImplementation(
      (el: Element) => ({ gridTemplateColumns: el.classList.contains("card-grid") ? "300px 300px 300px" : "", rowGap: "0px" }) as CSSStyleDeclaration,
    );
    render(<List />);
    const list = document.querySelector<HTMLElement>(".list")!;
    let scrolled = 0;
    Object.defineProperty(list, "scrollTop", { configurable: true, get: () => scrolled, set: (v: number) => void (scrolled = v) });
    // The grid's top moves up the screen as the list scrolls, each row 100 px below the last; the
    // list shows 500 px from the screen's top.
    const rowOf = (k: string) => Math.floor(keys.indexOf(k) / 3);
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const card = (this.closest("li[data-key]") as HTMLElement | null)?.dataset.key;
      const top = this.classList.contains("card-grid") ? -scrolled : this.classList.contains("tile") && card ? rowOf(card) * 100 - scrolled : 0;
      const height = this.classList.contains("list") ? 500 : 100;
      return { top, bottom: top + height, left: 0, right: 100, width: 100, height, x: 0, y: top, toJSON: () => ({}) };
    });
    const before = new Set(drawnCards());
    // A quick turn of the wheel: 30 rows down in one step.
    act(() => {
      list.scrollTop = 3000;
      list.dispatchEvent(new Event("scroll"));
    });
    const arrived = drawnCards().filter((k) => !before.has(k));
    const inSight = arrived.filter((k) => rowOf(k) >= 30 && rowOf(k) < 40);
    const behind = arrived.filter((k) => rowOf(k) < 30);
    // The cards in view, and those drawn ahead of it where the scroll goes, in the frame they are drawn in.
    expect(inSight.filter((k) => rowOf(k) < 35).length).toBe(15);
    expect(inSight.length).toBeGreaterThan(15);
    expect(withImage().filter((k) => arrived.includes(k))).toEqual(inSight);
    // Those drawn behind the scroll: a few tiles a frame, the latest drawn first.
    expect(behind.length).toBe(3);
    nextFrame();
    expect(withImage().filter((k) => behind.includes(k))).toEqual(behind.slice(1));
    nextFrame();
    expect(withImage().filter((k) => behind.includes(k))).toEqual(behind);
    // At rest (no scroll for a moment) every card drawn has its images.
    act(() => vi.advanceTimersByTime(200));
    nextFrame();
    expect(withImage()).toEqual(drawnCards());
  });

  // The grid stands 300 px down the list; the list shows 500 px, each card 100 px high, so at the
  // list's top two cards of it are in view.
  it.each([
    { how: "put in as its list goes back to its top", from: 2000, to: 0, atTop: true },
    { how: "put in while its list stands scrolled down", from: 3000, to: 3000, atTop: false },
  ])("draws a grid $how from its own place at once: the list's next scroll event draws nothing again", ({ from, to, atTop }) => {
    let scrolled = from;
    Object.defineProperty(HTMLElement.prototype, "scrollTop", { configurable: true, get: () => scrolled, set: (v: number) => void (scrolled = v) });
    onTestFinished(() => void delete (HTMLElement.prototype as { scrollTop?: number }).scrollTop);
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const top = this.classList.contains("card-grid") ? 300 - scrolled : 0;
      const height = this.classList.contains("list") ? 500 : 100;
      return { top, bottom: top + height, left: 0, right: 100, width: 100, height, x: 0, y: top, toJSON: () => ({}) };
    });
    render(<List atTop={atTop} />);
    // The list put where it goes once the grid is in (the names page does so after its grids).
    scrolled = to;
    const list = document.querySelector<HTMLElement>(".list")!;
    const drawn = drawnCards().map((k) => keys.indexOf(k));
    const inView = keys.map((_, i) => i).filter((i) => i * 100 + 300 - scrolled < 500 && (i + 1) * 100 + 300 - scrolled > 0);
    expect(inView.every((i) => drawn.includes(i))).toBe(true);
    // Beyond the view, no more than the rows drawn ahead either side.
    expect(drawn.filter((i) => !inView.includes(i)).length).toBeLessThanOrEqual(4);
    const put: Node[] = [];
    const watch = new MutationObserver((records) => records.forEach((r) => put.push(...r.addedNodes, ...r.removedNodes)));
    watch.observe(list, { childList: true, subtree: true });
    act(() => void list.dispatchEvent(new Event("scroll")));
    act(() => vi.advanceTimersByTime(200));
    watch.disconnect();
    expect(put).toEqual([]);
  });

  it("draws a grid put in the place of one laid out in three columns three cards to a row from its first drawing", () => {
    vi.spyOn(window, "getComputedStyle").mockImplementation(
      (el: Element) => ({ gridTemplateColumns: el.classList.contains("card-grid") ? "100px 100px 100px" : "", rowGap: "8px" }) as CSSStyleDeclaration,
    );
    const rows: [number, number][] = [];
    const { rerender } = render(<List seen={(i, row) => rows.push([i, row])} />);
    expect(rows.filter(([i]) => i === 5).at(-1)).toEqual([5, 1]);
    // The names of a new query: a grid drawn afresh where the last one stood.
    rows.length = 0;
    rerender(<List generation={1} seen={(i, row) => rows.push([i, row])} />);
    expect(rows.length).toBeGreaterThan(0);
    expect(rows.filter(([i, row]) => row !== Math.floor(i / 3))).toEqual([]);
  });

  it("takes a scroll of the list that leaves the grid where it stands for no scroll of the grid: its cards stay as drawn at rest", () => {
    render(<List />);
    const list = document.querySelector<HTMLElement>(".list")!;
    let scrolled = 0;
    Object.defineProperty(list, "scrollTop", { configurable: true, get: () => scrolled, set: (v: number) => void (scrolled = v) });
    // The grid stands 200 px down the list, under what the list shows above it.
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const top = this.classList.contains("card-grid") ? 200 - scrolled : 0;
      const height = this.classList.contains("list") ? 500 : 100;
      return { top, bottom: top + height, left: 0, right: 100, width: 100, height, x: 0, y: top, toJSON: () => ({}) };
    });
    const before = drawnCards();
    // The list scrolled 150 px: the grid's top comes nearer the view's, and no card moves past it.
    act(() => {
      list.scrollTop = 150;
      list.dispatchEvent(new Event("scroll"));
    });
    expect(drawnCards()).toEqual(before);
    expect(withImage()).toEqual(before);
    act(() => vi.advanceTimersByTime(200));
    expect(drawnCards()).toEqual(before);
  });
});
