import { afterEach, describe, expect, it, vi } from "vitest";

const commands = vi.hoisted(() => ({ popupMenu: vi.fn() }));
vi.mock("../../src/bindings", () => ({ commands }));

import { menuAt, menuUnder, simplePoint, strictPoint, toMenuEntries, type MenuRow } from "../../src/menus/menus";

afterEach(() => vi.clearAllMocks());

const item = (title: string, choose = () => {}): MenuRow => ({ kind: "item", title, choose });

describe("menu entries", () => {
  it("numbers every row by its position path, submenus prefixing their rows, and enters only items", () => {
    const actions = new Map<string, () => void>();
    const entries = toMenuEntries(
      [item("A"), { kind: "separator" }, { kind: "submenu", title: "S", rows: [item("B"), item("C")] }, item("D")],
      "",
      actions,
    );
    const sub = entries[2];
    expect(entries.map((e) => (e.kind === "item" ? e.id : e.kind))).toEqual(["0", "separator", "submenu", "3"]);
    expect(sub?.kind === "submenu" ? sub.entries.map((e) => (e.kind === "item" ? e.id : null)) : null).toEqual(["2.0", "2.1"]);
    expect([...actions.keys()]).toEqual(["0", "2.0", "2.1", "3"]);
  });

  it("sends a left-out enabled as true and every other left-out field as null", () => {
    const entries = toMenuEntries(
      [item("A"), { kind: "submenu", title: "S", rows: [] }, { kind: "header", title: "H" }],
      "",
      new Map(),
    );
    expect(entries).toEqual([
      { kind: "item", id: "0", title: "A", enabled: true, checked: null, symbol: null, subtitle: null },
      { kind: "submenu", title: "S", symbol: null, checked: null, entries: [] },
      { kind: "header", title: "H" },
    ]);
  });
});

describe("showing a menu", () => {
  it("runs the chosen row's action, nothing for null or a failed request", async () => {
    vi.useFakeTimers();
    const chosen = vi.fn();
    commands.popupMenu.mockResolvedValueOnce("1.0");
    await menuAt({ x: 3, y: 4 }, [item("A"), { kind: "submenu", title: "S", rows: [item("B", chosen)] }]);
    expect(commands.popupMenu).toHaveBeenCalledWith(expect.any(Array), 3, 4);
    vi.runAllTimers();
    expect(chosen).toHaveBeenCalledTimes(1);

    const other = vi.fn();
    commands.popupMenu.mockResolvedValueOnce(null);
    await menuAt({ x: 0, y: 0 }, [item("A", other)]);
    commands.popupMenu.mockRejectedValueOnce("refused");
    await menuAt({ x: 0, y: 0 }, [item("A", other)]);
    vi.runAllTimers();
    expect(other).not.toHaveBeenCalled();
    vi.useRealTimers();
  });

  it("opens under an element at its left edge, 4 pixels below it", async () => {
    commands.popupMenu.mockResolvedValueOnce(null);
    const button = document.createElement("button");
    button.getBoundingClientRect = () => ({ left: 10, bottom: 30, top: 20, right: 50 }) as DOMRect;
    await menuUnder(button, [item("A")]);
    expect(commands.popupMenu).toHaveBeenCalledWith(expect.any(Array), 10, 34);
  });
});

describe("where a menu that follows the pointer opens", () => {
  const row = document.createElement("div");
  row.getBoundingClientRect = () => ({ left: 100, bottom: 60, top: 40, right: 300 }) as DOMRect;
  const event = (clientX: number, clientY: number, button = 0, detail = 0) => ({ clientX, clientY, button, detail });

  it("simple: the keyboard's (0, 0) opens at the row's left edge plus 24 and its bottom edge", () => {
    expect(simplePoint(event(0, 0), row)).toEqual({ x: 124, y: 60 });
    expect(simplePoint(event(5, 7), row)).toEqual({ x: 5, y: 7 });
  });

  it("strict: only a secondary press or a counted click away from (0, 0) opens at the pointer", () => {
    const named = () => ({ x: 1, y: 2 });
    expect(strictPoint(event(5, 7, 2), named)).toEqual({ x: 5, y: 7 });
    expect(strictPoint(event(5, 7, 0, 1), named)).toEqual({ x: 5, y: 7 });
    expect(strictPoint(event(5, 7, 0, 0), named)).toEqual({ x: 1, y: 2 });
    expect(strictPoint(event(0, 0, 2, 1), named)).toEqual({ x: 1, y: 2 });
  });
});
