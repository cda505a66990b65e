import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";

import { commands, type Symbol as DrawnSymbol } from "../bindings";
import type { SymbolName } from "../symbols";

// Device pixels per CSS pixel of the window's display, followed as the window moves.
export function useBackingScale(): number {
  const read = () => (window.devicePixelRatio > 0 ? window.devicePixelRatio : 1);
  const [scale, setScale] = useState(read);
  useEffect(() => {
    const query = window.matchMedia?.(`(resolution: ${scale}dppx)`);
    if (!query) return;
    const moved = () => setScale(read());
    query.addEventListener?.("change", moved);
    return () => query.removeEventListener?.("change", moved);
  }, [scale]);
  return scale;
}

export function keyOf(name: string, size: number, weight: number, scale: number): string {
  return `${name} ${size} ${weight} ${scale}`;
}

// Every symbol asked for or drawn since the page loaded: the native answer is a pure function
// of the key, so nothing held goes stale.
const requests = new Map<string, Promise<DrawnSymbol | null>>();
const answers = new Map<string, DrawnSymbol | null>();

/** Forgets the asked and answered symbols between tests; the page never does. @internal */
export function forgetSymbols(): void {
  requests.clear();
  answers.clear();
}

// One call per key: an answer (null included) is kept; a failed call is forgotten, so the next
// mount asks again.
export function drawSymbol(name: string, size: number, weight: number, scale: number): Promise<DrawnSymbol | null> {
  const key = keyOf(name, size, weight, scale);
  const asked = requests.get(key);
  if (asked) return asked;
  // A call that throws before it answers counts as a failed one.
  const request = Promise.resolve()
    .then(() => commands.systemSymbol(name, size, weight, scale))
    .then(
    (answer) => {
      answers.set(key, answer);
      return answer;
    },
    () => {
      requests.delete(key);
      return null;
    },
  );
  requests.set(key, request);
  return request;
}

// The box around the ink with the same margin on both sides, and the image at whole device
// pixels inside it.
export function inkCentered(symbol: DrawnSymbol): CSSProperties {
  const s = symbol.pixelScale || 1;
  const { ink, pixelsWide, pixelsHigh } = symbol;
  const across = Math.max(ink.left, pixelsWide - 1 - ink.right);
  const down = Math.max(ink.top, pixelsHigh - 1 - ink.bottom);
  const css = (p: number) => `${p / s}px`;
  const image = `url(${symbol.url})`;
  const size = `${css(pixelsWide)} ${css(pixelsHigh)}`;
  const position = `${css(across - ink.left)} ${css(down - ink.top)}`;
  return {
    width: css(ink.right - ink.left + 1 + 2 * across),
    height: css(ink.bottom - ink.top + 1 + 2 * down),
    maskImage: image,
    WebkitMaskImage: image,
    maskSize: size,
    WebkitMaskSize: size,
    maskPosition: position,
    WebkitMaskPosition: position,
  };
}

// A symbol sized by the text around it, drawn by the native side and masked over the text's colour.
// It is hidden from assistive technology unless it is given a label of its own.
export function SystemSymbol({ name, className, label }: { name: SymbolName; className?: string; label?: string }) {
  const scale = useBackingScale();
  const ruler = useRef<HTMLSpanElement>(null);
  const [text, setText] = useState<{ size: number; weight: number } | null>(null);
  const [arrived, setArrived] = useState<{ key: string; symbol: DrawnSymbol | null } | null>(null);

  useLayoutEffect(() => {
    const element = ruler.current;
    if (!element) return;
    const measure = () => {
      const style = getComputedStyle(element);
      const size = Math.round(parseFloat(style.fontSize) * 4) / 4;
      const parsed = parseInt(style.fontWeight, 10);
      const weight = Number.isNaN(parsed) ? 400 : parsed;
      if (!Number.isFinite(size)) return;
      setText((t) => (t && t.size === size && t.weight === weight ? t : { size, weight }));
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const key = text ? keyOf(name, text.size, text.weight, scale) : null;
  useEffect(() => {
    if (!text || key === null || answers.has(key)) return;
    let live = true;
    drawSymbol(name, text.size, text.weight, scale).then((symbol) => {
      if (live) setArrived({ key, symbol });
    });
    return () => {
      live = false;
    };
  }, [key, name, text, scale]);

  const symbol = key === null ? null : answers.has(key) ? answers.get(key)! : arrived?.key === key ? arrived.symbol : null;
  // Marked while its drawing is still asked for, so that a reader of the screen can wait for it.
  const asking = key === null || (!answers.has(key) && arrived?.key !== key);
  return (
    <span
      className={className ? `system-symbol ${className}` : "system-symbol"}
      data-symbol={name}
      data-asking={asking ? "" : undefined}
      {...(label === undefined ? { "aria-hidden": true } : { role: "img", "aria-label": label })}
    >
      <span className="system-symbol-ruler" ref={ruler} />
      <span className="system-symbol-strut" />
      {symbol ? <i className="drawn" style={inkCentered(symbol)} /> : <i className="blank" />}
    </span>
  );
}
