import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

const commands = vi.hoisted(() => ({
  guide: vi.fn(),
  openPractice: vi.fn(async () => null),
  declinePractice: vi.fn(async () => null),
  tips: vi.fn(),
  retireTip: vi.fn(async () => null),
  systemSymbol: vi.fn(async () => null),
}));
const guideListeners = vi.hoisted(() => [] as ((e: { payload: unknown }) => void)[]);
const events = vi.hoisted(() => ({
  guideChanged: {
    listen: vi.fn(async (h: (e: { payload: unknown }) => void) => {
      guideListeners.push(h);
      return () => {};
    }),
  },
  tipsChanged: { listen: vi.fn(async () => () => {}) },
}));
vi.mock("../../src/bindings", () => ({ commands, events }));

import type { MenuEntry } from "../../src/bindings";
import { PracticeMenu, releaseChooses, stepTo } from "../../src/practice/PracticeMenu";
import { PracticeOffer, offerShows } from "../../src/practice/PracticeOffer";
import { TipsProvider } from "../../src/standing/tips";

const item = (id: string, enabled = true, checked: boolean | null = null): MenuEntry => ({
  kind: "item",
  id,
  title: id,
  enabled,
  checked,
  symbol: null,
  subtitle: null,
});

afterEach(() => {
  vi.useRealTimers();
  guideListeners.length = 0;
});

describe("the practice menu", () => {
  it("moves between enabled rows with the arrows, wrapping, and to the ends with Home and End", () => {
    const enabled = [true, false, true, true];
    expect(stepTo(enabled, -1, "ArrowDown")).toBe(0);
    expect(stepTo(enabled, 0, "ArrowDown")).toBe(2);
    expect(stepTo(enabled, 3, "ArrowDown")).toBe(0);
    expect(stepTo(enabled, 0, "ArrowUp")).toBe(3);
    expect(stepTo(enabled, 2, "Home")).toBe(0);
    expect(stepTo(enabled, 0, "End")).toBe(3);
    expect(stepTo(enabled, 2, "Tab")).toBe(2);
  });

  it("chooses on release only after 250 ms and when the press began outside", () => {
    expect(releaseChooses(1000, 1250, false)).toBe(false);
    expect(releaseChooses(1000, 1251, false)).toBe(true);
    expect(releaseChooses(1000, 2000, true)).toBe(false);
  });

  function open(entries: MenuEntry[]) {
    const answer = vi.fn();
    render(<PracticeMenu ask={{ entries, x: 10, y: 10, answer }} />);
    return answer;
  }

  it("answers the row chosen with the keys, and null for Escape", () => {
    const entries: MenuEntry[] = [
      { kind: "header", title: "Move" },
      item("one"),
      item("two", false),
      { kind: "separator" },
      { kind: "submenu", title: "More", symbol: null, checked: null, entries: [item("three", true, true)] },
    ];
    const answer = open(entries);
    expect(screen.getByRole("group", { name: "Move" })).toBeTruthy();
    expect(screen.getByRole("menuitemcheckbox", { name: /three/ }).getAttribute("aria-checked")).toBe("true");
    const menu = screen.getByRole("menu");
    fireEvent.keyDown(menu, { key: "ArrowDown" });
    fireEvent.keyDown(menu, { key: "ArrowDown" });
    fireEvent.keyDown(menu, { key: "Enter" });
    expect(answer).toHaveBeenCalledWith("three");

    const other = open([item("a")]);
    fireEvent.keyDown(screen.getAllByRole("menu")[1], { key: "Escape" });
    expect(other).toHaveBeenCalledWith(null);
  });

  it("takes a release on a row as the choice only once 250 ms have passed", () => {
    let now = 1000;
    vi.spyOn(performance, "now").mockImplementation(() => now);
    const answer = open([item("a"), item("b", false)]);
    const row = screen.getByRole("menuitem", { name: "a" });
    now = 1200;
    fireEvent.pointerUp(row, { button: 2 });
    expect(answer).not.toHaveBeenCalled();
    now = 1300;
    fireEvent.pointerUp(screen.getByRole("menuitem", { name: "b" }), { button: 2 });
    expect(answer).not.toHaveBeenCalled();
    fireEvent.pointerUp(row, { button: 2 });
    expect(answer).toHaveBeenCalledWith("a");
    vi.restoreAllMocks();
  });

  it("draws a submenu's headers and separators in place, its rows in order", () => {
    const answer = open([
      {
        kind: "submenu", title: "Name order and grouping", symbol: null, checked: null,
        entries: [{ kind: "header", title: "Name order" }, item("First name first"), { kind: "separator" }, { kind: "header", title: "Group By" }, item("None")],
      },
      item("Inspector"),
    ]);
    const submenu = screen.getByRole("group", { name: "Name order and grouping" });
    expect(within(submenu).getByRole("group", { name: "Name order" }).textContent).toBe("Name orderFirst name first");
    expect(within(submenu).getByRole("group", { name: "Group By" }).textContent).toBe("Group ByNone");
    expect(submenu.querySelectorAll("hr")).toHaveLength(1);
    const menu = screen.getByRole("menu");
    for (let i = 0; i < 3; i++) fireEvent.keyDown(menu, { key: "ArrowDown" });
    fireEvent.keyDown(menu, { key: "Enter" });
    expect(answer).toHaveBeenCalledWith("Inspector");
  });

  // Off the rows: outside the menu, or on the menu's header, rule or edge.
  it.each([
    ["a press outside the menu", () => fireEvent.pointerDown(document.body)],
    ["a click on a header", () => fireEvent.click(document.querySelector(".practice-menu .header")!)],
    ["a click on a rule", () => fireEvent.click(document.querySelector(".practice-menu hr")!)],
    ["a click on the menu's edge", () => fireEvent.click(screen.getByRole("menu"))],
    ["a right click on a header", () => fireEvent.contextMenu(document.querySelector(".practice-menu .header")!)],
  ])("answers null for %s", (_, act) => {
    const answer = open([{ kind: "header", title: "Move" }, item("a"), { kind: "separator" }, item("b")]);
    act();
    expect(answer).toHaveBeenCalledWith(null);
    expect(answer).toHaveBeenCalledTimes(1);
  });
});

describe("the practice offer", () => {
  it.each([
    [true, { opened: false, finished: false, declined: false }, true],
    [false, { opened: false, finished: false, declined: false }, false],
    [true, null, false],
    [true, { opened: true, finished: false, declined: false }, false],
    [true, { opened: false, finished: true, declined: false }, false],
    [true, { opened: false, finished: false, declined: true }, false],
  ])("with tips %s and guide %j shows: %s", (tips, guide, shows) => {
    expect(offerShows(tips, guide)).toBe(shows);
  });

  const showOffer = (hidden: boolean) => {
    commands.tips.mockResolvedValue({ hidden, retired: [] });
    commands.guide.mockResolvedValue({ opened: false, finished: false, declined: false });
    render(
      <TipsProvider>
        <PracticeOffer />
      </TipsProvider>,
    );
  };

  it("shows with tips on and no flag set, and goes once opened", async () => {
    showOffer(false);
    const open = await screen.findByRole("button", { name: "Open Practice Photo Day" });
    expect(screen.getByRole("complementary", { name: "Tip" }).textContent).toContain(
      "Try a practice photo day with made-up names. It takes a few minutes.",
    );
    fireEvent.click(open);
    expect(commands.openPractice).toHaveBeenCalled();
    act(() => guideListeners.forEach((h) => h({ payload: { guide: { opened: true, finished: false, declined: false } } })));
    expect(screen.queryByRole("button", { name: "Open Practice Photo Day" })).toBeNull();
  });

  it("is declined by its dismiss button, which gives the keyboard back to the list", async () => {
    const list = document.createElement("main");
    list.className = "stage";
    list.innerHTML = '<div role="grid" tabindex="0"></div>';
    document.body.append(list);
    showOffer(false);
    fireEvent.click(await screen.findByRole("button", { name: "Dismiss Tip" }));
    expect(commands.declinePractice).toHaveBeenCalled();
    expect(document.activeElement?.getAttribute("role")).toBe("grid");
    list.remove();
  });

  it("does not show with tips hidden", async () => {
    showOffer(true);
    await act(async () => {});
    expect(screen.queryByRole("complementary", { name: "Tip" })).toBeNull();
  });
});
