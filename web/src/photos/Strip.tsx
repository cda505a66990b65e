// A card's strip of photo tiles: as many as fit the strip's width unless the card is opened, the
// plus button for the rest, "Show Fewer" on an opened card, and each tile's image chosen by the
// size it is drawn at, falling back to a smaller one when it will not load.
import { createContext, memo, useContext, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type MouseEvent, type PointerEvent, type RefObject } from "react";

import type { PhotoDto } from "../bindings";
import { fallback, isWide, tileImage, tilesThatFit, type ImageSize } from "./cards";
import { moveWords } from "./words";
import "./photos.css";

// What a tile does when pressed, clicked or keyed; the same object for the page's life, so that a
// strip drawn once is not drawn again for a change elsewhere.
export type TileHands = {
  click: (e: MouseEvent, card: string, id: string) => void;
  doubleClick: (card: string, id: string) => void;
  key: (e: KeyboardEvent<HTMLButtonElement>, card: string, id: string) => void;
  pointerDown: (e: PointerEvent, card: string, id: string) => void;
  menu: (e: MouseEvent, card: string, id: string) => void;
};

// The width the strips of a grid of cards are drawn in, measured once for all of them by the grid;
// undefined outside such a grid, where a strip measures itself.
export const StripWidth = createContext<number | null | undefined>(undefined);

// The root font size in pixels, read once and again only when the root's style or class changes
// (the page's text size is set there).
let rootFont: number | null = null;
let rootWatch: MutationObserver | null = null;
export function rootPx(): number {
  if (rootFont === null) {
    rootFont = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
    if (rootWatch === null && typeof MutationObserver !== "undefined") {
      rootWatch = new MutationObserver(() => (rootFont = null));
      rootWatch.observe(document.documentElement, { attributes: true, attributeFilter: ["style", "class"] });
    }
  }
  return rootFont;
}

const NONE: readonly string[] = [];

// Where the images of a grid's tiles wait their turn: a tile drawn while the grid is at rest shows
// its image at once, and so does one drawn while the grid scrolls where it is in sight by then (in
// view, or in the stretch the scroll comes to next); the others wait for the animation frames,
// where the waiting tiles in sight by then are all given their images, and of the rest a few, the
// latest drawn first (they stay in view the longest), every one once the grid comes to rest. A
// quick scroll through a long list so asks for the pictures it is about to show as their cards are
// drawn, not a frame later (a frame of a slow engine is as long as a quick flick's screen), and
// loads no more than a few photos a frame beyond them, none of a card gone again before its turn.
// Outside such a grid a tile shows its image at once.
export type ImageTurns = {
  // Whether a tile drawn now shows its image at once.
  now: () => boolean;
  // Gives the tile drawn as `at` its turn: at once where it is in sight, else on a frame to come;
  // gives back what stops the wait.
  wait: (show: () => void, at: Element | null) => () => void;
};
export const TileImages = createContext<ImageTurns | null>(null);

// Turns given at once to a tile that `seen()` says is in sight as it is drawn, and on the animation
// frames while any tile waits: every waiting tile `seen()` (asked once a frame) says is in sight by
// then, and `perFrame()` of the others.
export function imageTurns(perFrame: () => number, seen: () => (at: Element) => boolean = () => () => false): ImageTurns {
  const waiting = new Map<() => void, Element | null>();
  let frame = 0;
  const turn = () => {
    frame = 0;
    const inView = seen();
    const now = new Set<() => void>();
    for (const [show, at] of waiting) if (at !== null && inView(at)) now.add(show);
    const ahead = [...waiting.keys()].filter((show) => !now.has(show)).reverse().slice(0, perFrame());
    for (const show of [...now, ...ahead]) {
      waiting.delete(show);
      show();
    }
    if (waiting.size > 0) frame = requestAnimationFrame(turn);
  };
  return {
    now: () => perFrame() === Infinity,
    wait: (show, at) => {
      if (at !== null && seen()(at)) {
        show();
        return () => {};
      }
      waiting.set(show, at);
      if (frame === 0) frame = requestAnimationFrame(turn);
      return () => waiting.delete(show);
    },
  };
}

const Tile = memo(function Tile({ photo, card, hands, tabbable, picked, held, label, wanted }: {
  photo: PhotoDto; card: string; hands: TileHands; tabbable: boolean; picked: boolean; held: boolean; label: string; wanted: ImageSize;
}) {
  const [size, setSize] = useState<ImageSize | null>(wanted);
  useEffect(() => setSize(wanted), [wanted, photo.id]);
  const turns = useContext(TileImages);
  const [shown, setShown] = useState(() => turns === null || turns.now());
  const button = useRef<HTMLButtonElement>(null);
  // Asked as the tile is put in the page, so that one in sight shows its image in the frame it is drawn in.
  useLayoutEffect(() => (shown || turns === null ? undefined : turns.wait(() => setShown(true), button.current)), [shown, turns]);
  const src = size === null || !shown ? undefined : photo[size];
  return (
    <button
      ref={button}
      type="button"
      className={`tile${isWide(photo) ? " wide" : ""}${held ? " in-hand" : ""}`}
      data-photo={photo.id}
      data-card={card}
      tabIndex={tabbable ? 0 : -1}
      aria-pressed={picked}
      aria-label={label}
      onClick={(e) => hands.click(e, card, photo.id)}
      onDoubleClick={() => hands.doubleClick(card, photo.id)}
      onKeyDown={(e) => hands.key(e, card, photo.id)}
      onPointerDown={(e) => hands.pointerDown(e, card, photo.id)}
      onContextMenu={(e) => hands.menu(e, card, photo.id)}
    >
      {src && <img src={src} alt="" loading="lazy" decoding="async" draggable={false} onError={() => setSize((s) => (s === null ? null : fallback(s)))} />}
    </button>
  );
});

// A strip outside a grid of cards measures its own width.
function useOwnWidth(box: RefObject<HTMLDivElement | null>, wanted: boolean): number | null {
  const [width, setWidth] = useState<number | null>(null);
  useLayoutEffect(() => {
    const el = box.current;
    if (!wanted || !el) return;
    const measure = () => setWidth(el.clientWidth || null);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const watch = new ResizeObserver(measure);
    watch.observe(el);
    return () => watch.disconnect();
  }, [box, wanted]);
  return width;
}

export const Strip = memo(function Strip({
  card,
  photos,
  hands,
  scale,
  picked = NONE,
  held = NONE,
  label,
  opened,
  open,
  dropping,
}: {
  card: string;
  photos: PhotoDto[];
  hands: TileHands;
  scale: number;
  // The photos of this card picked, and those a drag holds.
  picked?: readonly string[];
  held?: readonly string[];
  label: (p: PhotoDto) => string;
  opened: boolean;
  open: (card: string, opened: boolean, shown?: string[]) => void;
  dropping: number;
}) {
  const box = useRef<HTMLDivElement>(null);
  const shared = useContext(StripWidth);
  const own = useOwnWidth(box, shared === undefined);
  const width = shared === undefined ? own : shared;
  const em = rootPx();
  const fit = () => tilesThatFit(photos.map(isWide), width, em, scale, dropping);
  const shown = opened ? photos.length : fit();
  const rest = photos.length - shown;
  const firstPicked = picked.length === 0 ? -1 : photos.findIndex((p) => picked.includes(p.id));
  const ratio = window.devicePixelRatio || 1;
  const stepTo = (selector: string) => requestAnimationFrame(() => box.current?.querySelector<HTMLElement>(selector)?.focus());
  // Left from the plus button or "Show Fewer" goes back to the last tile and picks it.
  const backToTiles = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (e.key !== "ArrowLeft") return;
    e.preventDefault();
    e.stopPropagation();
    const tiles = box.current?.querySelectorAll<HTMLElement>(".tile[data-photo]");
    const last = tiles?.[tiles.length - 1];
    last?.focus();
    last?.click();
  };
  return (
    <div className="strip" ref={box} data-strip={card}>
      {photos.slice(0, shown).map((p, i) => (
        <Tile key={p.id} photo={p} card={card} hands={hands} tabbable={i === Math.max(firstPicked, 0)} picked={picked.includes(p.id)}
          held={held.includes(p.id)} label={label(p)} wanted={tileImage(isWide(p), scale, em, ratio)} />
      ))}
      {Array.from({ length: dropping }, (_, i) => (
        <span key={`drop${i}`} className="tile landing" aria-hidden="true" />
      ))}
      {!opened && rest > 0 && (
        <button type="button" className="more-photos" aria-label={moveWords.showAll(photos.length)} onKeyDown={backToTiles}
          onClick={() => { open(card, true); stepTo(".fewer"); }}>
          +{rest}
        </button>
      )}
      {opened && photos.length > 0 && (
        <>
          <span className="strip-break" />
          <button type="button" className="fewer" onKeyDown={backToTiles} onClick={() => { open(card, false, photos.slice(0, fit()).map((p) => p.id)); stepTo(".more-photos"); }}>
            {moveWords.showFewer}
          </button>
        </>
      )}
    </div>
  );
});

// What a drag holds up: up to three thumbnails and the count where there are several.
export function InHand({ photos, x, y }: { photos: PhotoDto[]; x: number; y: number }) {
  return (
    <div className="in-hand-picture" style={{ left: x + 8, top: y + 8 }} aria-hidden="true">
      {photos.slice(0, 3).map((p) => (
        <img key={p.id} src={p.thumbnail} alt="" />
      ))}
      {photos.length > 1 && <span className="count">{photos.length}</span>}
    </div>
  );
}

