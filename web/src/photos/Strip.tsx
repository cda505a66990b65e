// A card's strip of photo tiles: as many as fit the strip's width unless the card is opened, the
// plus button for the rest, "Show Fewer" on an opened card, and each tile's image chosen by the
// size it is drawn at, falling back to a smaller one when it will not load.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type MouseEvent, type PointerEvent } from "react";

import type { PhotoDto } from "../bindings";
import { fallback, isWide, tileImage, tilesThatFit, type ImageSize } from "./cards";
import { moveWords } from "./words";
import "./photos.css";

export type TileHands = {
  scale: number;
  picked: (card: string, id: string) => boolean;
  inHand: (id: string) => boolean;
  label: (p: PhotoDto) => string;
  click: (e: MouseEvent, card: string, id: string) => void;
  doubleClick: (card: string, id: string) => void;
  key: (e: KeyboardEvent<HTMLButtonElement>, card: string, id: string) => void;
  pointerDown: (e: PointerEvent, card: string, id: string) => void;
  menu: (e: MouseEvent, card: string, id: string) => void;
};

function rootPx(): number {
  return parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
}

function Tile({ photo, card, hands, tabbable }: { photo: PhotoDto; card: string; hands: TileHands; tabbable: boolean }) {
  const wide = isWide(photo);
  const wanted = tileImage(wide, hands.scale, rootPx(), window.devicePixelRatio || 1);
  const [size, setSize] = useState<ImageSize | null>(wanted);
  useEffect(() => setSize(wanted), [wanted, photo.id]);
  const src = size === null ? undefined : photo[size];
  return (
    <button
      type="button"
      className={`tile${wide ? " wide" : ""}${hands.inHand(photo.id) ? " in-hand" : ""}`}
      data-photo={photo.id}
      data-card={card}
      tabIndex={tabbable ? 0 : -1}
      aria-pressed={hands.picked(card, photo.id)}
      aria-label={hands.label(photo)}
      onClick={(e) => hands.click(e, card, photo.id)}
      onDoubleClick={() => hands.doubleClick(card, photo.id)}
      onKeyDown={(e) => hands.key(e, card, photo.id)}
      onPointerDown={(e) => hands.pointerDown(e, card, photo.id)}
      onContextMenu={(e) => hands.menu(e, card, photo.id)}
    >
      {src && <img src={src} alt="" draggable={false} onError={() => setSize((s) => (s === null ? null : fallback(s)))} />}
    </button>
  );
}

export function Strip({
  card,
  photos,
  hands,
  opened,
  open,
  dropping,
}: {
  card: string;
  photos: PhotoDto[];
  hands: TileHands;
  opened: boolean;
  open: (card: string, opened: boolean, shown?: string[]) => void;
  dropping: number;
}) {
  const box = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState<number | null>(null);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => setWidth(el.clientWidth || null);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const watch = new ResizeObserver(measure);
    watch.observe(el);
    return () => watch.disconnect();
  }, []);
  const fit = () => tilesThatFit(photos.map(isWide), width, rootPx(), hands.scale, dropping);
  const shown = opened ? photos.length : fit();
  const rest = photos.length - shown;
  const firstPicked = photos.findIndex((p) => hands.picked(card, p.id));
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
        <Tile key={p.id} photo={p} card={card} hands={hands} tabbable={i === Math.max(firstPicked, 0)} />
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
}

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

