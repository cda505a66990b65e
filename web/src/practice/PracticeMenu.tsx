// The menu the practice window shows where the job screen asks for a native context menu: a modal
// list of the same entries at the asked point, answering the chosen row's id or null.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";

import type { MenuEntry } from "../bindings";

export type MenuAsk = { entries: MenuEntry[]; x: number; y: number; answer: (id: string | null) => void };

type Item = Extract<MenuEntry, { kind: "item" }>;

// A release chooses only once the menu has been open a moment and the press began outside it: a
// right-button press, drag and release then picks the row under the pointer.
export const RELEASE_AFTER_MS = 250;
export const releaseChooses = (openedAt: number, now: number, pressBeganInside: boolean) =>
  !pressBeganInside && now - openedAt > RELEASE_AFTER_MS;

// The next enabled row from `at` in the direction given, wrapping; Home and End go to the ends.
export function stepTo(enabled: boolean[], at: number, key: string): number {
  const order = enabled.map((e, i) => (e ? i : -1)).filter((i) => i >= 0);
  if (order.length === 0) return at;
  if (key === "Home") return order[0];
  if (key === "End") return order[order.length - 1];
  const pos = order.indexOf(at);
  if (key === "ArrowDown") return pos < 0 ? order[0] : order[(pos + 1) % order.length];
  if (key === "ArrowUp") return pos < 0 ? order[order.length - 1] : order[(pos - 1 + order.length) % order.length];
  return at;
}

// The items in the order they are drawn.
export function itemsOf(entries: MenuEntry[]): Item[] {
  return entries.flatMap((e) => (e.kind === "item" ? [e] : e.kind === "submenu" ? itemsOf(e.entries) : []));
}

const MARGIN = 4;

export function PracticeMenu({ ask }: { ask: MenuAsk }) {
  const box = useRef<HTMLDivElement>(null);
  const openedAt = useRef(performance.now());
  const pressInside = useRef(false);
  const returnTo = useRef<Element | null>(document.activeElement);
  const items = itemsOf(ask.entries);
  const enabled = items.map((i) => i.enabled);
  const [focus, setFocus] = useState(-1);
  const [at, setAt] = useState({ x: ask.x, y: ask.y });
  const done = useRef(false);

  const answer = (id: string | null) => {
    if (done.current) return;
    done.current = true;
    ask.answer(id);
    if (returnTo.current instanceof HTMLElement) returnTo.current.focus();
  };

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    const x = Math.max(MARGIN, Math.min(ask.x, window.innerWidth - r.width - MARGIN));
    const y = Math.max(MARGIN, Math.min(ask.y, window.innerHeight - r.height - MARGIN));
    setAt({ x, y });
    el.focus();
  }, [ask.x, ask.y]);

  useEffect(() => {
    const row = box.current?.querySelector<HTMLElement>(`[data-row="${focus}"]`);
    row?.focus();
  }, [focus]);

  // A press outside the rows, with either button, closes the menu with no choice.
  useEffect(() => {
    const down = (e: PointerEvent) => {
      const inside = box.current?.contains(e.target as Node) ?? false;
      pressInside.current = inside;
      if (!inside || !(e.target as Element).closest?.("[data-row]")) {
        if (!inside) {
          e.preventDefault();
          answer(null);
        }
      }
    };
    document.addEventListener("pointerdown", down, true);
    return () => document.removeEventListener("pointerdown", down, true);
  });

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      answer(null);
    } else if (["ArrowDown", "ArrowUp", "Home", "End"].includes(e.key)) {
      e.preventDefault();
      setFocus((f) => stepTo(enabled, f, e.key));
    } else if (e.key === "Tab") {
      e.preventDefault();
    } else if ((e.key === "Enter" || e.key === " ") && focus >= 0 && enabled[focus]) {
      e.preventDefault();
      answer(items[focus].id);
    }
  };

  let index = 0;
  const row = (item: Item) => {
    const i = index++;
    const checkable = item.checked !== null;
    return (
      <div
        key={`${i}-${item.id}`}
        data-row={i}
        role={checkable ? "menuitemcheckbox" : "menuitem"}
        aria-checked={checkable ? item.checked === true : undefined}
        aria-disabled={!item.enabled || undefined}
        tabIndex={-1}
        className={item.enabled ? "row" : "row disabled"}
        onPointerEnter={() => item.enabled && setFocus(i)}
        onClick={() => item.enabled && answer(item.id)}
        onPointerUp={(e) => {
          if (e.button === 0 && pressInside.current) return;
          if (item.enabled && releaseChooses(openedAt.current, performance.now(), pressInside.current)) answer(item.id);
        }}
      >
        <span className="tick" aria-hidden="true">
          {item.checked ? "✓" : ""}
        </span>
        <span className="title">
          {item.title}
          {item.subtitle ? <small>{item.subtitle}</small> : null}
        </span>
      </div>
    );
  };

  // A header gathers the rows after it up to the next separator or header; a submenu's rows show
  // in place under its title, its own headers and separators with them.
  let keys = 0;
  const place = (entries: MenuEntry[]): ReactNode[] => {
    const drawn: ReactNode[] = [];
    let group: { title: string; rows: ReactNode[] } | null = null;
    const close = () => {
      if (group) drawn.push(<div role="group" aria-label={group.title} key={`g${keys++}`}>{group.rows}</div>);
      group = null;
    };
    const put = (n: ReactNode) => (group ? group.rows.push(n) : drawn.push(n));
    for (const e of entries) {
      if (e.kind === "header") {
        close();
        group = { title: e.title, rows: [<div className="header" aria-hidden="true" key={`h${keys++}`}>{e.title}</div>] };
      } else if (e.kind === "separator") {
        close();
        drawn.push(<hr key={`s${keys++}`} />);
      } else if (e.kind === "submenu") {
        put(
          <div role="group" aria-label={e.title} key={`m${keys++}`}>
            <div className="header" aria-hidden="true">
              {e.title}
            </div>
            {place(e.entries)}
          </div>,
        );
      } else {
        put(row(e));
      }
    }
    close();
    return drawn;
  };
  const drawn = place(ask.entries);

  return (
    <div
      ref={box}
      className="practice-menu"
      role="menu"
      aria-modal="true"
      tabIndex={-1}
      style={{ position: "fixed", left: at.x, top: at.y, zIndex: 50 }}
      onKeyDown={onKeyDown}
      // A click or a right click on the menu but off its rows (a header, a rule, the edge) closes it.
      onClick={(e) => {
        if (!(e.target as Element).closest("[data-row]")) answer(null);
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        if (!(e.target as Element).closest("[data-row]")) answer(null);
      }}
    >
      {drawn}
    </div>
  );
}
