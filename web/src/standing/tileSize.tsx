import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type RefObject } from "react";

import { commands } from "../bindings";

// The photo tiles' size on a job's screen, as a percentage of the size they were designed at.
export const LEAST_SIZE = 100;
export const LARGEST_SIZE = 300;
export const SLIDER_STEP = 5;
export const ZOOM_STEP = 25;

// Rounded to a whole number and held to 100..300.
export function clampSize(size: number): number {
  const whole = Math.round(size);
  if (!Number.isFinite(whole)) return LEAST_SIZE;
  return Math.min(LARGEST_SIZE, Math.max(LEAST_SIZE, whole));
}

// One zoom step: larger goes to the next multiple of 25 above the last one not above the
// size; smaller to the one below the first not below it.
export function stepSize(size: number, larger: boolean): number {
  if (larger) return clampSize(Math.floor(size / ZOOM_STEP) * ZOOM_STEP + ZOOM_STEP);
  return clampSize(Math.ceil(size / ZOOM_STEP) * ZOOM_STEP - ZOOM_STEP);
}

// The size every job screen of this page starts at: the last one set or read.
let remembered = LEAST_SIZE;

export function rememberedSize(): number {
  return remembered;
}

export function forgetRememberedSize(): void {
  remembered = LEAST_SIZE;
}

// Where a name sits in the names list before a new size is drawn.
export type ScrollAnchor = { key: string; top: number };

function visibleIn(list: HTMLElement, element: Element): boolean {
  const box = list.getBoundingClientRect();
  const dock = parseFloat(getComputedStyle(list).getPropertyValue("--dock-height")) || 0;
  const own = element.getBoundingClientRect();
  return own.bottom > box.top + dock && own.top < box.bottom;
}

// The selected name when it is visible, else the first visible name; none when none is.
export function noteAnchor(list: HTMLElement, selected: string | null): ScrollAnchor | null {
  const names = [...list.querySelectorAll<HTMLElement>("[data-subject]")];
  const chosen =
    names.find((e) => selected !== null && e.dataset.subject === selected && visibleIn(list, e)) ??
    names.find((e) => visibleIn(list, e));
  if (!chosen) return null;
  return { key: chosen.dataset.subject ?? "", top: chosen.getBoundingClientRect().top - list.getBoundingClientRect().top };
}

// Scrolls the list so that the anchored name's top is again where it was.
export function holdAnchor(list: HTMLElement, anchor: ScrollAnchor): void {
  const element = [...list.querySelectorAll<HTMLElement>("[data-subject]")].find((e) => e.dataset.subject === anchor.key);
  if (!element) return;
  const now = element.getBoundingClientRect().top - list.getBoundingClientRect().top;
  list.scrollTop += now - anchor.top;
}

// A job screen's tile size: starts at the remembered size, takes the kept size once it is
// read (unless the operator has already set one here), and holds the names list's anchored
// name in place across a change.
export function useTileSize(list: RefObject<HTMLElement | null>, selected: string | null) {
  const [size, setShown] = useState(remembered);
  const changed = useRef(false);
  const anchor = useRef<ScrollAnchor | null>(null);

  useEffect(() => {
    let live = true;
    commands.tileSize().then(
      (kept) => {
        if (!live || changed.current) return;
        remembered = clampSize(kept);
        setShown(remembered);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  useLayoutEffect(() => {
    const held = anchor.current;
    anchor.current = null;
    if (held && list.current) holdAnchor(list.current, held);
  }, [size, list]);

  const setSize = useCallback(
    (wanted: number, keep: boolean) => {
      const next = clampSize(wanted);
      if (next !== remembered && list.current) anchor.current = noteAnchor(list.current, selected);
      changed.current = true;
      remembered = next;
      setShown(next);
      if (keep) commands.chooseTileSize(next).catch(() => {});
    },
    [list, selected],
  );
  return { size, setSize };
}

// The slider at the foot of the names list: moving it sets the size at each step; its change
// (the thumb let go, or a keyboard step) keeps it. React's onChange follows every input, so the
// native change event is listened to directly.
export function TileSizeBar({ size, setSize }: { size: number; setSize: (size: number, keep: boolean) => void }) {
  const input = useRef<HTMLInputElement>(null);
  const latest = useRef(setSize);
  latest.current = setSize;
  useEffect(() => {
    const element = input.current;
    if (!element) return;
    const kept = () => latest.current(Number(element.value), true);
    element.addEventListener("change", kept);
    return () => element.removeEventListener("change", kept);
  }, []);
  return (
    <div className="tile-size-bar">
      <input
        ref={input}
        type="range"
        className="tile-size"
        min={LEAST_SIZE}
        max={LARGEST_SIZE}
        step={SLIDER_STEP}
        value={size}
        aria-label="Photo size"
        aria-valuetext={`${size}%`}
        style={{ "--fill": String((size - LEAST_SIZE) / (LARGEST_SIZE - LEAST_SIZE)) } as CSSProperties}
        onChange={(event) => setSize(Number(event.currentTarget.value), false)}
      />
    </div>
  );
}
