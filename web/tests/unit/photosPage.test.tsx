import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";

const commands = vi.hoisted(() => ({
  groupBy: vi.fn(async () => null),
  subjects: vi.fn(),
  rereadSubjects: vi.fn(),
  chooseGroupBy: vi.fn(async () => null),
  closeSubjects: vi.fn(async () => null),
  offerSearch: vi.fn(async () => null),
  offerGroupBy: vi.fn(async () => null),
  offerFlags: vi.fn(async () => null),
  showInspector: vi.fn(async () => null),
  popupMenu: vi.fn(),
  setFlag: vi.fn(),
  subjectTimeline: vi.fn(async () => []),
  hourCycle: vi.fn(async () => "twenty-four-hour"),
  photoSheet: vi.fn(),
  tileSize: vi.fn(async () => 100),
  chooseTileSize: vi.fn(async (p: number) => p),
  offerTileZoom: vi.fn(async () => null),
  movePhotos: vi.fn(),
  confirmPhoto: vi.fn(),
  undoMove: vi.fn(),
  photosOnProvider: vi.fn(),
  hidePhotos: vi.fn(),
  unhidePhotos: vi.fn(),
  hiddenPhotos: vi.fn(),
  offerPhotos: vi.fn(async () => null),
  calibrationCandidates: vi.fn(),
  setCalibrationPhotos: vi.fn(),
  readCalibrationByEye: vi.fn(),
  designateCalibrationPhoto: vi.fn(),
  dismissScreen: vi.fn(),
  tryPhotoAsCalibration: vi.fn(),
  quickLook: vi.fn(async (..._args: unknown[]) => null),
  offerQuickLook: vi.fn(async (_offered: boolean) => null),
  tips: vi.fn(async () => ({ hidden: false, retired: [] })),
  retireTip: vi.fn(async () => ({ hidden: false, retired: [] })),
  systemSymbol: vi.fn(async () => null),
}));
const handlers = vi.hoisted(() => new Map<string, (e: { payload: unknown }) => void>());
const events = vi.hoisted(() => {
  const handle = (name: string) => ({
    listen: vi.fn(async (h: (e: { payload: unknown }) => void) => {
      handlers.set(name, h);
      return () => {};
    }),
  });
  return {
    search: handle("search"),
    groupBy: handle("group-by"),
    toggleInspector: handle("toggle-inspector"),
    flagFromMenu: handle("flag-from-menu"),
    photosReread: handle("photos-reread"),
    tileZoom: handle("tile-zoom"),
    photosMenuPressed: handle("photos-menu-pressed"),
    tipsChanged: handle("tips-changed"),
    quickLook: handle("quick-look"),
  };
});
vi.mock("../../src/bindings", () => ({ commands, events }));
// A loaded machine can take seconds to draw the first page.
vi.setConfig({ testTimeout: 20_000 });

import type { PhotoSheet, SubjectRowDto } from "../../src/bindings";
import { NamesList } from "./readingNamesList";
import { asksToHide, MoveToSheet, moveToSections } from "../../src/photos/dialogs";
import { TipsProvider } from "../../src/standing/tips";
import { BoardProvider, type Board } from "../../src/upload/holder";
import { view } from "./namesFixture";
import { answered, person, photo, sheetOf } from "./photosFixture";

const row = (key: string, name: string): SubjectRowDto => ({ key, name, sortKey: name, detail: "", taps: 1, latestTapAtMs: null, flags: [], rank: null });
const say = vi.fn();

const photos = [
  photo("/s/A1.JPG", { subjects: [person(1)] }),
  photo("/s/A2.JPG", { subjects: [person(1)], shotAtMs: Date.UTC(2026, 4, 4, 10, 1) }),
  photo("/s/LOST.JPG", { status: "undecided" }),
];

beforeEach(() => {
  vi.stubGlobal("requestAnimationFrame", (f: () => void) => setTimeout(f, 0));
  commands.subjects.mockResolvedValue(view({ rows: [row("subject:1", "Ann Lee"), row("subject:2", "Bo Zed")], everyone: 2 }));
  commands.photoSheet.mockResolvedValue(answered(sheetOf(photos, {}, 0)));
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.clearAllMocks();
  vi.unstubAllGlobals();
});

async function page() {
  return pageWith(() => screen.findByRole("button", { name: /^\u2068A1\.JPG\u2069, / }, { timeout: 8000 }));
}
// The page, once `drawn` has found what it waits for.
async function pageWith(drawn: () => Promise<unknown>) {
  const view = render(<NamesList job={7} name="North School" device="computer" say={say} onBack={() => {}} provider="GotPhoto" />);
  await drawn();
  return view;
}

const KEYS: Record<string, string> = { "Ann Lee": "subject:1", "Bo Zed": "subject:2" };
const cardOf = (name: string) => document.querySelector(`li[data-key="${KEYS[name]}"]`) as HTMLElement;

// Drags the tile with the pointer to (x, y), over whatever `over` gives as the element there, and
// drops it, or first gives it up with Escape on `escapeAt`; the list shows 1,000 pixels square,
// its top 20 pixels under the docked notices and its bottom 20 under the size slider.
async function drag(tile: HTMLElement, over: HTMLElement | null, x = 30, escapeAt: Element | null = null, y = 30) {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    const [top, bottom] = this.classList.contains("notice-dock") ? [0, 20] : this.classList.contains("tile-size-bar") ? [980, 1000] : [0, 1000];
    return { left: 0, top, right: 1000, bottom, width: 1000, height: bottom - top, x: 0, y: top, toJSON: () => ({}) };
  });
  document.elementsFromPoint = () => (over ? [over] : []);
  fireEvent.pointerDown(tile, { button: 0, clientX: 5, clientY: 5 });
  fireEvent.pointerMove(window, { clientX: 20, clientY: 5 });
  fireEvent.pointerMove(window, { clientX: x, clientY: y });
  if (escapeAt) act(() => void fireEvent.keyDown(escapeAt, { key: "Escape" }));
  await act(async () => fireEvent.pointerUp(window, { clientX: x, clientY: y }));
}

// A boundary photo picked with the Photo tab open: the photo, the move its confirm answers, and
// the confirm press.
const T0 = Date.UTC(2026, 4, 4, 10, 0);
const tapAt = (id: number, at: number, filed: boolean) => ({ atMs: T0 + at, names: { names: "named" as const, subjects: [person(id)] }, filed, doubtful: false });
const boundary = photo("/s/B.JPG", { status: "boundary", correctedAtMs: T0, nearby: [tapAt(2, -1250, true), tapAt(1, 4000, false)] });
const moved = { from: [], fromGroup: null, atMs: 99, changedSince: false, confirmed: true };
async function boundaryPicked() {
  commands.photoSheet.mockResolvedValue(answered(sheetOf([...photos, boundary], {}, 0)));
  await page();
  fireEvent.click(screen.getByRole("button", { name: /^\u2068B\.JPG\u2069/ }));
  fireEvent.click(screen.getByRole("tab", { name: "Photo" }));
  return screen.findByRole("button", { name: "Confirm \u2068Bo Zed\u2069, tap 1.3 seconds before the photo" });
}

describe("photos on the names page", () => {
  it("draws each person's strip and the not-matched pile", async () => {
    await page();
    const ann = cardOf("Ann Lee");
    expect(within(ann).getAllByRole("button", { name: /\.JPG\u2069, / }).map((b) => b.getAttribute("aria-label"))).toEqual([
      "\u2068A1.JPG\u2069, 10:00:00",
      "\u2068A2.JPG\u2069, 10:01:00",
    ]);
    expect(screen.getByRole("group", { name: "Not matched, 1 photo" })).toBeTruthy();
    expect(within(cardOf("Bo Zed")).getByRole("img", { name: "Tapped, no photo matched yet" })).toBeTruthy();
  });

  // The page names a photo by the last part of its path, split where the host's words say.
  it.each<[string, string, string, string]>([
    ["a backslash and a slash", "\\/", "C:\\Shoot\\Day 1\\A1.JPG", "A1.JPG"],
    ["a slash alone", "/", "/s/Day\\1.JPG", "Day\\1.JPG"],
  ])("names a tile where the host separates paths with %s", async (_, separators, id, file) => {
    commands.photoSheet.mockResolvedValue(answered(sheetOf([photo(id, { subjects: [person(1)] })], {}, 0)));
    render(<NamesList job={7} name="North School" device="computer" say={say} onBack={() => {}} provider="GotPhoto" separators={separators} />);
    expect(await screen.findByRole("button", { name: `\u2068${file}\u2069, 10:00:00` }, { timeout: 8000 })).toBeTruthy();
  });

  it("picks by click, Ctrl and Shift within one card, and selects the person", async () => {
    await page();
    const [a1, a2] = within(cardOf("Ann Lee")).getAllByRole("button", { name: /\.JPG\u2069, / });
    fireEvent.click(a2);
    expect(a2.getAttribute("aria-pressed")).toBe("true");
    expect(cardOf("Ann Lee").getAttribute("aria-selected")).toBe("true");
    fireEvent.click(a1, { shiftKey: true });
    expect([a1, a2].map((t) => t.getAttribute("aria-pressed"))).toEqual(["true", "true"]);
    fireEvent.click(a1, { ctrlKey: true });
    expect([a1, a2].map((t) => t.getAttribute("aria-pressed"))).toEqual(["false", "true"]);
    fireEvent.click(a1, { ctrlKey: true });
    expect(a1.getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(cardOf("Bo Zed"));
    expect(a1.getAttribute("aria-pressed")).toBe("false");
    fireEvent.click(a1);
    const lost = screen.getByRole("button", { name: /^\u2068LOST\.JPG\u2069/ });
    fireEvent.click(lost);
    expect(a1.getAttribute("aria-pressed")).toBe("false");
    expect(cardOf("Ann Lee").getAttribute("aria-selected")).toBe("false");
  });

  it("names in the Photo tab select only the people the list draws", async () => {
    commands.subjects.mockResolvedValue(view({ rows: [row("subject:1", "Ann Lee")], destinations: [row("subject:2", "Bo Zed")], everyone: 1 }));
    commands.photoSheet.mockResolvedValue(answered(sheetOf([photo("/s/AB.JPG", { subjects: [person(1), person(2)] })], {}, 0)));
    render(<NamesList job={7} name="North School" device="computer" say={say} onBack={() => {}} provider="GotPhoto" />);
    fireEvent.click(await screen.findByRole("button", { name: /^\u2068AB\.JPG\u2069, / }, { timeout: 8000 }));
    fireEvent.click(screen.getByRole("tab", { name: "Photo" }));
    const meta = (await screen.findByText(/^Assigned to/)).closest("p")!;
    expect(meta.textContent).toBe("Assigned to Ann Lee, Bo Zed");
    expect(within(meta).getAllByRole("button").map((b) => b.textContent)).toEqual(["Ann Lee"]);
  });

  it.each([
    ["on the dragged tile", (tile: HTMLElement) => tile],
    ["elsewhere on the page", () => document.body],
  ])("Escape %s gives up a drag over a name: it puts back, moves nothing and keeps the pick", async (_, at) => {
    await page();
    const lost = screen.getByRole("button", { name: /^\u2068LOST\.JPG\u2069/ });
    fireEvent.click(lost);
    await drag(lost, cardOf("Bo Zed"), 30, at(lost));
    expect(say).toHaveBeenCalledWith("Over \u2068Bo Zed\u2069. Drop to move the photo to them.");
    expect(say).toHaveBeenLastCalledWith("Put back.");
    expect(commands.movePhotos).not.toHaveBeenCalled();
    expect(lost.getAttribute("aria-pressed")).toBe("true");
  });

  it("a drop on a name moves and follows; a drop on nothing, outside the list's visible part or on the same card puts back", async () => {
    await page();
    commands.movePhotos.mockResolvedValue({ outcome: "moved", detail: { from: [], fromGroup: null, atMs: 99, changedSince: false, confirmed: false } });
    const lost = screen.getByRole("button", { name: /^\u2068LOST\.JPG\u2069/ });
    await drag(lost, null);
    expect(say).toHaveBeenCalledWith("Picked up 1 photo.");
    expect(say).toHaveBeenLastCalledWith("Put back.");
    expect(commands.movePhotos).not.toHaveBeenCalled();

    // Beside the list, under the docked notices, under the size slider.
    for (const [x, y] of [[2000, 30], [30, 10], [30, 990]]) {
      await drag(lost, cardOf("Bo Zed"), x, null, y);
      expect(say).toHaveBeenLastCalledWith("Put back.");
    }
    const a1 = within(cardOf("Ann Lee")).getAllByRole("button", { name: /\.JPG\u2069, / })[0];
    await drag(a1, cardOf("Ann Lee"));
    expect(say).toHaveBeenLastCalledWith("Put back.");
    expect(commands.movePhotos).not.toHaveBeenCalled();

    commands.photoSheet.mockResolvedValue(answered(sheetOf([photos[0], photos[1], { ...photos[2], subjects: [person(2)], status: "assigned" }], {}, 0)));
    await drag(lost, cardOf("Bo Zed"));
    expect(say).toHaveBeenCalledWith("Over \u2068Bo Zed\u2069. Drop to move the photo to them.");
    expect(say).toHaveBeenLastCalledWith("Moved the photo to \u2068Bo Zed\u2069.");
    expect(commands.movePhotos).toHaveBeenCalledWith(7, ["/s/LOST.JPG"], { kind: "name", key: "subject:2" });
    await waitFor(() => expect(within(cardOf("Bo Zed")).getByRole("button", { name: /^\u2068LOST\.JPG\u2069/ }).getAttribute("aria-pressed")).toBe("true"));
    expect(commands.photoSheet).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["moved to Bo Zed", "moveTo", "Assigned to Bo Zed", "Bo Zed"],
    ["its name removed", "removeName", "Name removed", null],
  ] as const)("the inspector and the strips follow a photo %s at once, before the sheet read after it", async (_, act_, said, lands) => {
    await page();
    commands.movePhotos.mockResolvedValue({ outcome: "moved", detail: { from: [person(1)], fromGroup: null, atMs: 99, changedSince: false, confirmed: false } });
    const a1 = () => screen.getByRole("button", { name: /^\u2068A1\.JPG\u2069/ });
    fireEvent.click(a1());
    fireEvent.click(screen.getByRole("tab", { name: "Photo" }));
    const meta = () => document.querySelector(".photo-tab .meta")!.textContent;
    expect(meta()).toBe("Assigned to Ann Lee");
    // The sheet read after the move is slow to come.
    let read: (s: ReturnType<typeof sheetOf>) => void = () => {};
    commands.photoSheet.mockImplementation(() => new Promise((r) => (read = (s) => r(answered(s)))));
    act(() => handlers.get("photos-menu-pressed")!({ payload: { act: act_ } }));
    if (act_ === "moveTo") {
      const search = await screen.findByRole("searchbox", { name: "Find a name to move to" });
      fireEvent.change(search, { target: { value: "bo" } });
      fireEvent.keyDown(search, { key: "Enter" });
    }
    await waitFor(() => expect(commands.movePhotos).toHaveBeenCalled());
    await waitFor(() => expect(meta()).toBe(said));
    expect(a1().closest("li")?.dataset.key ?? null).toBe(lands === null ? null : KEYS[lands]);
    expect(within(cardOf("Ann Lee")).queryByRole("button", { name: /^\u2068A1\.JPG\u2069/ })).toBeNull();
    // The sheet comes, saying the same: nothing changes.
    const filed = { ...photos[0], subjects: lands === null ? [] : [person(2)], moved: { from: [person(1)], fromGroup: null, atMs: 99, changedSince: false, confirmed: false } };
    await act(async () => read(sheetOf([filed, photos[1], photos[2]], {}, 0)));
    expect(meta()).toBe(said);
    expect(a1().getAttribute("aria-pressed")).toBe("true");
  });

  it("a move to a name the list does not draw leaves a notice, which the next move or a job's notice takes down", async () => {
    commands.subjects.mockResolvedValue(view({ rows: [row("subject:1", "Ann Lee")], destinations: [row("subject:2", "Bo Zed")], everyone: 2 }));
    const onNotice = vi.fn();
    const list = (replaced: number) => (
      <NamesList job={7} name="North School" device="computer" say={say} onBack={() => {}} provider="GotPhoto" onNotice={onNotice} noticesReplaced={replaced} />
    );
    const { rerender } = render(list(0));
    await screen.findByRole("button", { name: /^\u2068A1\.JPG\u2069, / }, { timeout: 8000 });
    commands.movePhotos.mockResolvedValue({ outcome: "moved", detail: { from: [], fromGroup: null, atMs: 1, changedSince: false, confirmed: false } });
    const dock = () => document.querySelector(".notice-dock")!.textContent ?? "";
    fireEvent.click(screen.getByRole("button", { name: /^\u2068LOST\.JPG\u2069/ }));
    act(() => handlers.get("photos-menu-pressed")!({ payload: { act: "moveTo" } }));
    const search = await screen.findByRole("searchbox", { name: "Find a name to move to" });
    fireEvent.change(search, { target: { value: "bo" } });
    fireEvent.keyDown(search, { key: "Enter" });
    await waitFor(() => expect(dock()).toContain("Moved the photo to \u2068Bo Zed\u2069."));
    expect(onNotice).toHaveBeenCalledTimes(1);
    // A newer notice of the job's takes its place.
    rerender(list(1));
    await waitFor(() => expect(dock()).not.toContain("Moved the photo"));
    act(() => handlers.get("photos-menu-pressed")!({ payload: { act: "moveTo" } }));
    const again = await screen.findByRole("searchbox", { name: "Find a name to move to" });
    fireEvent.change(again, { target: { value: "bo" } });
    fireEvent.keyDown(again, { key: "Enter" });
    await waitFor(() => expect(dock()).toContain("Moved the photo to \u2068Bo Zed\u2069."));

    // Remove Name on a photo: its words are only spoken, and the notice of the last move goes.
    fireEvent.click(within(cardOf("Ann Lee")).getAllByRole("button", { name: /\.JPG\u2069, / })[0]);
    act(() => handlers.get("photos-menu-pressed")!({ payload: { act: "removeName" } }));
    await waitFor(() => expect(say).toHaveBeenLastCalledWith("Removed the name from the photo."));
    expect(dock()).not.toContain("Moved the photo");
  });

  it("a refused move is a fault and changes nothing", async () => {
    await page();
    commands.movePhotos.mockResolvedValue({ outcome: "refused", detail: { refusal: "a-scan-is-running" } });
    await drag(screen.getByRole("button", { name: /^\u2068LOST\.JPG\u2069/ }), cardOf("Bo Zed"));
    expect(await screen.findByText("This job's photos are being scanned. Wait for the scan, or pause it.")).toBeTruthy();
    expect(commands.photoSheet).toHaveBeenCalledTimes(1);
  });

  it("zooms by steps of 25 and stores the size", async () => {
    await page();
    const slider = screen.getByRole("slider", { name: "Photo size" }) as HTMLInputElement;
    fireEvent.change(slider, { target: { value: "290" } });
    act(() => handlers.get("tile-zoom")!({ payload: { larger: true } }));
    expect(slider.value).toBe("300");
    expect(commands.chooseTileSize).toHaveBeenLastCalledWith(300);
    expect(commands.offerTileZoom).toHaveBeenLastCalledWith(false, true);
  });

  it.each([
    ["the slider", (slider: HTMLInputElement) => fireEvent.change(slider, { target: { value: "125" } })],
    ["a zoom step", () => handlers.get("tile-zoom")!({ payload: { larger: true } })],
  ])("a resize by %s keeps the topmost card in view where it stood on screen", async (_, resize) => {
    // The page around the list scrolls too: only the list's own scrolling keeps the card in place.
    render(
      <div data-testid="stage" style={{ overflowY: "auto" }}>
        <NamesList job={7} name="North School" device="computer" say={say} onBack={() => {}} provider="GotPhoto" />
      </div>,
    );
    await screen.findByRole("button", { name: /^\u2068A1\.JPG\u2069, / }, { timeout: 8000 });
    const list = document.querySelector<HTMLElement>(".jobpage-list")!;
    const page = document.querySelector<HTMLElement>(".jobpage")!;
    let scrolled = 0;
    Object.defineProperty(list, "scrollTop", { configurable: true, get: () => scrolled, set: (v: number) => void (scrolled = v) });
    const slider = screen.getByRole("slider", { name: "Photo size" }) as HTMLInputElement;
    fireEvent.change(slider, { target: { value: "100" } });
    // The list's top is the screen's; the cards stand 200 px apart at the drawn scale of 1, the list
    // scrolled 250 px into them, so the second card is the topmost in view, 50 px above the list's top.
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const at = [...document.querySelectorAll(".card")].indexOf(this);
      const scale = Number(page.style.getPropertyValue("--tile-scale"));
      const top = at < 0 ? 0 : at * 200 * scale - 250 - scrolled;
      const height = at < 0 ? 1000 : 180 * scale;
      return { top, bottom: top + height, left: 0, right: 100, width: 100, height, x: 0, y: top, toJSON: () => ({}) };
    });
    act(() => resize(slider));
    expect(slider.value).toBe("125");
    expect(scrolled).toBe(50);
  });

  // The name held is the selected one while it is in view, else the first in view; the notices
  // dock over the list's top, and a name under them is not in view.
  it.each<[string, string | null, number, string]>([
    ["the selected name in view rather than the first", "Bo Zed", 0, "Bo Zed"],
    ["the first name below the docked notices", null, 140, "Bo Zed"],
    ["the first name in view while the selected one is under the docked notices", "Ann Lee", 140, "Bo Zed"],
    ["the first name in view", null, 0, "Ann Lee"],
  ])("a resize holds %s", async (_, selected, dock, held) => {
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.classList.contains("notice-dock") ? dock : 0;
    });
    render(
      <div data-testid="stage" style={{ overflowY: "auto" }}>
        <NamesList job={7} name="North School" device="computer" say={say} onBack={() => {}} provider="GotPhoto" />
      </div>,
    );
    await screen.findByRole("button", { name: /^\u2068A1\.JPG\u2069, / }, { timeout: 8000 });
    if (selected !== null) fireEvent.click(cardOf(selected));
    const list = document.querySelector<HTMLElement>(".jobpage-list")!;
    const page = document.querySelector<HTMLElement>(".jobpage")!;
    let scrolled = 0;
    Object.defineProperty(list, "scrollTop", { configurable: true, get: () => scrolled, set: (v: number) => void (scrolled = v) });
    fireEvent.change(screen.getByRole("slider", { name: "Photo size" }), { target: { value: "100" } });
    const cards = () => [...document.querySelectorAll(".card")];
    // Ann Lee's card stands 50 px above the list's top and 130 px below it, the next card 20 px
    // under that; the cards stand 200 px apart at the drawn scale of 1.
    const ann = cards().indexOf(cardOf("Ann Lee"));
    expect(cards().indexOf(cardOf("Bo Zed"))).toBe(ann + 1);
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const at = cards().indexOf(this);
      const scale = Number(page.style.getPropertyValue("--tile-scale"));
      const top = at < 0 ? 0 : at * 200 * scale - ann * 200 - 50 - scrolled;
      const height = at < 0 ? 1000 : 180 * scale;
      return { top, bottom: top + height, left: 0, right: 100, width: 100, height, x: 0, y: top, toJSON: () => ({}) };
    });
    act(() => handlers.get("tile-zoom")!({ payload: { larger: true } }));
    expect(Number(page.style.getPropertyValue("--tile-scale"))).toBe(1.25);
    expect(scrolled).toBe(50 * cards().indexOf(cardOf(held)));
  });

  it("draws the size slider only while the sheet holds photos, last in the list, and keeps the size once it is let go", async () => {
    commands.photoSheet.mockResolvedValue(answered(sheetOf([], {}, 0)));
    const empty = await pageWith(() => screen.findAllByText("Ann Lee", undefined, { timeout: 8000 }));
    await act(async () => {});
    expect(screen.queryByRole("slider", { name: "Photo size" })).toBeNull();
    fireEvent.keyDown(window, { key: "=", ctrlKey: true });
    expect(commands.chooseTileSize).not.toHaveBeenCalled();
    empty.unmount();

    commands.photoSheet.mockResolvedValue(answered(sheetOf(photos, {}, 0)));
    await page();
    const slider = screen.getByRole("slider", { name: "Photo size" }) as HTMLInputElement;
    const list = document.querySelector<HTMLElement>(".jobpage-list")!;
    expect(slider.className).toBe("tile-size");
    expect(list.lastElementChild).toBe(slider.parentElement);
    expect(slider.parentElement!.className).toBe("tile-size-bar");
    // Moving sets the size, a key let go on the slider keeps nothing, and the change keeps it.
    fireEvent.input(slider, { target: { value: "150" } });
    expect(slider.getAttribute("aria-valuetext")).toBe("150%");
    expect(slider.style.getPropertyValue("--fill")).toBe("0.25");
    fireEvent.keyUp(slider, { key: "Tab" });
    fireEvent.pointerUp(slider);
    expect(commands.chooseTileSize).not.toHaveBeenCalled();
    slider.dispatchEvent(new Event("change", { bubbles: true }));
    expect(commands.chooseTileSize).toHaveBeenCalledWith(150);
    // Ctrl+= steps up; with the system key it does nothing.
    fireEvent.keyDown(window, { key: "=", metaKey: true });
    fireEvent.keyDown(window, { key: "=", ctrlKey: true, metaKey: true });
    expect(commands.chooseTileSize).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(window, { key: "=", ctrlKey: true });
    expect(commands.chooseTileSize).toHaveBeenLastCalledWith(175);
  });

  it("a boundary photo's nearby press confirms, lands, and undoes, the status line taking focus each time", async () => {
    const confirm = await boundaryPicked();
    expect(confirm.className).toBe("primary");
    expect(screen.getByRole("button", { name: "\u2068Ann Lee\u2069, tap 4 seconds after the photo" }).className).toBe("secondary");

    commands.confirmPhoto.mockResolvedValue({ outcome: "moved", detail: moved });
    commands.photoSheet.mockResolvedValue(answered(sheetOf([...photos, { ...boundary, subjects: [person(2)], moved }], {}, 0)));
    fireEvent.click(confirm);
    expect(commands.confirmPhoto).toHaveBeenCalledWith(7, "/s/B.JPG", "subject:2");
    await waitFor(() => expect(document.activeElement?.textContent).toMatch(/^Confirmed \u2068Bo Zed\u2069/));
    expect(document.activeElement?.getAttribute("role")).toBe("status");

    commands.undoMove.mockResolvedValue({ outcome: "undone" });
    commands.photoSheet.mockResolvedValue(answered(sheetOf([...photos, boundary], {}, 0)));
    fireEvent.click(screen.getByRole("button", { name: "Undo confirm of \u2068Bo Zed\u2069" }));
    expect(commands.undoMove).toHaveBeenCalledWith(7, { photo: "/s/B.JPG", atMs: 99 });
    await waitFor(() => expect(document.activeElement?.textContent).toBe("Undone · \u2068Bo Zed\u2069"));
    expect(screen.getByRole("button", { name: /^Confirm \u2068Bo Zed\u2069/ })).toBeTruthy();
  });

  it("a press lands though the sheet its own re-read asked for comes after the one the re-read event asked for", async () => {
    const confirm = await boundaryPicked();

    // The program announces the re-read before it answers the press; the sheet that re-read asks
    // for comes at once, the one the press asks for later.
    const after = sheetOf([...photos, { ...boundary, subjects: [person(2)], moved }], {}, 0);
    let own!: (v: unknown) => void;
    commands.photoSheet.mockResolvedValueOnce(answered(after)).mockReturnValueOnce(new Promise((r) => (own = (s) => r(answered(s as PhotoSheet)))));
    commands.confirmPhoto.mockImplementation(async () => {
      handlers.get("photos-reread")!({ payload: 7 });
      return { outcome: "moved", detail: moved };
    });
    await act(async () => fireEvent.click(confirm));
    await act(async () => own(after));
    expect(await screen.findByText(/Confirmed \u2068Bo Zed\u2069/)).toBeTruthy();
  });

  it("a refused undo says why and shows the press as landed again", async () => {
    const p = photo("/s/U.JPG", { status: "undecided", correctedAtMs: T0, nearby: [{ atMs: T0 + 500, names: { names: "named", subjects: [person(1)] }, filed: false, doubtful: false }] });
    const moved = { from: [], fromGroup: null, atMs: 5, changedSince: false, confirmed: false };
    commands.photoSheet.mockResolvedValue(answered(sheetOf([p], {}, 0)));
    render(<NamesList job={7} name="North School" device="computer" say={say} onBack={() => {}} />);
    fireEvent.click(await screen.findByRole("button", { name: /^\u2068U\.JPG\u2069/ }, { timeout: 8000 }));
    fireEvent.click(screen.getByRole("tab", { name: "Photo" }));
    commands.movePhotos.mockResolvedValue({ outcome: "moved", detail: moved });
    commands.photoSheet.mockResolvedValue(answered(sheetOf([{ ...p, subjects: [person(1)], moved }], {}, 0)));
    fireEvent.click(await screen.findByRole("button", { name: /^\u2068Ann Lee\u2069, tap/ }));
    expect(commands.movePhotos).toHaveBeenCalledWith(7, ["/s/U.JPG"], { kind: "name", key: "subject:1" });
    await screen.findByText(/Moved to \u2068Ann Lee\u2069/);
    commands.undoMove.mockResolvedValue({ outcome: "refused", detail: { refusal: "could-not-be-kept", why: "disk full" } });
    (document.activeElement as HTMLElement).blur();
    fireEvent.click(screen.getByRole("button", { name: "Undo move to \u2068Ann Lee\u2069" }));
    expect(await screen.findByText("This computer could not keep the undo: \u2068disk full\u2069. The Diagnostics window has the detail.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Undo move to \u2068Ann Lee\u2069" })).toBeTruthy();
    // The focus goes back to the press once the landed press is drawn again, after the notice.
    await waitFor(() => expect(document.activeElement?.textContent).toMatch(/^Moved to \u2068Ann Lee\u2069/));
  });

  it("Delete asks to hide, says what the platform keeps, hides, and the Job tab shows it again", async () => {
    await page();
    const lost = screen.getByRole("button", { name: /^\u2068LOST\.JPG\u2069/ });
    commands.photosOnProvider.mockResolvedValue(1);
    fireEvent.keyDown(lost, { key: "Delete", repeat: true });
    fireEvent.keyDown(lost, { key: "Delete", shiftKey: true });
    expect(commands.photosOnProvider).not.toHaveBeenCalled();
    fireEvent.keyDown(lost, { key: "Delete" });
    expect(await screen.findByRole("heading", { name: "Hide this photo?" })).toBeTruthy();
    expect(screen.getByText("It stays on GotPhoto.")).toBeTruthy();
    commands.hidePhotos.mockResolvedValue({ outcome: "done", detail: { count: 1 } });
    fireEvent.click(screen.getByRole("button", { name: "Hide" }));
    expect(commands.hidePhotos).toHaveBeenCalledWith(7, ["/s/LOST.JPG"]);
    await waitFor(() => expect(say).toHaveBeenCalledWith("Hid 1 photo."));
    expect(commands.photoSheet).toHaveBeenCalledTimes(2);
    // The hide says so in the dock, in the place of any earlier plain notice, until dismissed.
    const told = await screen.findByText("Hid 1 photo.");
    expect(document.querySelectorAll(".notice-dock .message.notice")).toHaveLength(1);
    fireEvent.click(within(told).getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByText("Hid 1 photo.")).toBeNull();

    commands.hiddenPhotos.mockResolvedValue({ photos: [{ id: "/s/LOST.JPG", tile: "t", thumbnail: "h", body: "B1", model: "M", shotAtMs: 0 }], unreadable: [] });
    fireEvent.click(screen.getByRole("tab", { name: "Job" }));
    fireEvent.click(screen.getByRole("button", { name: "Show hidden photos" }));
    // The id stands isolated from the checkbox's other parts.
    const id = (await screen.findByRole("checkbox")).closest("label")!.querySelector("bdi");
    expect(id?.textContent).toBe("/s/LOST.JPG");
    fireEvent.click(await screen.findByRole("checkbox"));
    commands.unhidePhotos.mockResolvedValue({ outcome: "done", detail: { count: 1 } });
    commands.hiddenPhotos.mockResolvedValue({ photos: [], unreadable: [] });
    fireEvent.click(screen.getByRole("button", { name: "Unhide" }));
    expect(await screen.findByText("Unhid 1 photo.")).toBeTruthy();
    expect(await screen.findByText("No photos are hidden.")).toBeTruthy();
    expect(commands.unhidePhotos).toHaveBeenCalledWith(7, ["/s/LOST.JPG"]);
  });

  it.each([
    ["on a person's card", "A1"],
    ["in the pile", "LOST"],
  ])("a hidden photo %s leaves at once, before the sheet read after it, which draws the same", async (_, file) => {
    await page();
    const tile = () => screen.queryByRole("button", { name: new RegExp(`^\u2068${file}\\.JPG\u2069`) });
    commands.photosOnProvider.mockResolvedValue(0);
    commands.hidePhotos.mockResolvedValue({ outcome: "done", detail: { count: 1 } });
    // The sheet read after the hide is slow to come.
    let read: (s: ReturnType<typeof sheetOf>) => void = () => {};
    commands.photoSheet.mockImplementation(() => new Promise((r) => (read = (s) => r(answered(s)))));
    fireEvent.keyDown(tile()!, { key: "Delete" });
    fireEvent.click(await screen.findByRole("button", { name: "Hide" }));
    await waitFor(() => expect(tile()).toBeNull());
    expect(commands.photoSheet).toHaveBeenCalledTimes(2);
    const list = document.querySelector(".names.jobpage-list")!;
    const drawn = list.innerHTML;
    await act(async () => read(sheetOf(photos.filter((p) => p.id !== `/s/${file}.JPG`), {}, 0)));
    expect(list.innerHTML).toBe(drawn);
  });

  it.each<[string, string, string | RegExp]>([
    ["a corrected photo names the pass its offset was read at", "/s/C.JPG",
      "The corrected instant is the camera's clock moved by the offset read at the 09:00:00 pass. It is what the photo is matched on."],
    ["a group photo whose code names a listed person stays a group photo", "/s/G.JPG", "Its access code names \u2068Ann Lee\u2069. It stays a group photo."],
  ])("the Photo tab: %s", async (_, id, text) => {
    const group = { reading: "resolved" as const, key: "\u0000group\u0000class\u00004B", field: "class", dimension: "Class", value: "4B", scope: { kind: "job" as const }, scopeField: null };
    const found = { outcome: "found" as const, detail: { photos: [], offsetMs: 500, windowMs: 1000, typed: false, secondUndecoded: null } };
    const pass = (atMs: number) => ({ device: "d1", phone: null, atMs, zoneKnown: true, bodies: [{ body: "B1", model: "M", outcome: found, designated: [] }] });
    commands.subjects.mockResolvedValue(view({ rows: [row("subject:1", "Ann Lee"), row("subject:2", "Bo Zed")], everyone: 2, groups: [{ group, narrowed: "kept" }] }));
    commands.photoSheet.mockResolvedValue(answered({
      ...sheetOf([
        ...photos,
        photo("/s/C.JPG", { subjects: [person(2)], correctedAtMs: T0, offsetMs: 500 }),
        photo("/s/G.JPG", { group, status: "tag-disagrees", tagged: { tagged: "subjects", subjects: [person(1)] } }),
      ], {}, 0),
      calibration: { days: [{ day: "2026-05-04", passes: [pass(T0 - 3_600_000), pass(T0 + 7_200_000)] }], refused: null, attention: 0 },
    }));
    await page();
    fireEvent.click(screen.getByRole("button", { name: new RegExp(`^\u2068${id.slice(3).replace(".", "\\.")}`) }));
    fireEvent.click(screen.getByRole("tab", { name: "Photo" }));
    expect(await screen.findByText(text)).toBeTruthy();
  });

  it("the Photo tab's details: a body with no serial once, the filing soft, a disagreeing photo's people as buttons", async () => {
    commands.subjects.mockResolvedValue(view({ rows: [row("subject:1", "Ann Lee"), row("subject:2", "Bo Zed"), row("subject:3", "Cy Moor")], everyone: 3 }));
    commands.photoSheet.mockResolvedValue(answered(sheetOf([
      ...photos,
      photo("/s/N.JPG", { subjects: [person(1)], status: "tagged", body: "Canon EOS R6 (no serial)" }),
      photo("/s/D.JPG", { status: "tag-disagrees", tapped: [person(1), person(3)], tagged: { tagged: "subjects", subjects: [person(2)] } }),
    ], {}, 0)));
    await page();
    const details = () => new Map([...document.querySelectorAll(".photo-tab .details > div")].map((d) => [d.querySelector("dt")!.textContent, d.querySelector("dd")!]));
    fireEvent.click(screen.getByRole("button", { name: /^\u2068N\.JPG\u2069/ }));
    fireEvent.click(screen.getByRole("tab", { name: "Photo" }));
    await waitFor(() => expect(details().get("Camera")?.textContent).toBe("Canon EOS R6 (no serial)"));
    expect(details().get("Filed by")!.classList.contains("soft")).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: /^\u2068D\.JPG\u2069/ }));
    await waitFor(() => expect(details().get("Its tap")?.textContent).toBe("Ann Lee, Cy Moor"));
    expect(within(details().get("Its tap")!).getAllByRole("button").map((b) => b.textContent)).toEqual(["Ann Lee", "Cy Moor"]);
    expect(within(details().get("Its access code")!).getByRole("button", { name: "Bo Zed" })).toBeTruthy();
    expect(details().get("Camera")?.textContent).toBe("\u2068Canon EOS R6\u2069 \u2068B1\u2069");
  });

  // A move's instant is the operator's own time, drawn in the hour cycle this machine is set to.
  it("the Photo tab's move note keeps the operator's hour cycle", async () => {
    const at = Date.UTC(2026, 4, 4, 17, 30);
    commands.photoSheet.mockResolvedValue(answered(sheetOf([...photos, photo("/s/M.JPG", { subjects: [person(1)], moved: { from: [], fromGroup: null, atMs: at, changedSince: false, confirmed: true } })], {}, 0)));
    await page();
    fireEvent.click(screen.getByRole("button", { name: /^\u2068M\.JPG\u2069/ }));
    fireEvent.click(screen.getByRole("tab", { name: "Photo" }));
    const day = new Intl.DateTimeFormat(undefined, { dateStyle: "medium" }).format(at);
    const time = new Intl.DateTimeFormat(undefined, { timeStyle: "short", hourCycle: "h23" }).format(at);
    expect(await screen.findByText(`Confirmed at ${day}, ${time}`)).toBeTruthy();
  });

  it("the Photo tab's Assigned to and Matched to name a group with its scope text, an unassigned scope's too", async () => {
    const group = { reading: "resolved" as const, key: "\u0000group\u0000class\u00004B", field: "class", dimension: "Class", value: "4B", scope: { kind: "unassigned" as const }, scopeField: "Teacher" };
    commands.subjects.mockResolvedValue(view({ rows: [row("subject:1", "Ann Lee")], everyone: 1, groups: [{ group, narrowed: "kept" }] }));
    const moved = { from: [person(1)], fromGroup: null, atMs: Date.UTC(2026, 4, 4, 17, 30), changedSince: false, confirmed: false };
    commands.photoSheet.mockResolvedValue(answered(sheetOf([...photos, photo("/s/G.JPG", { group, matchedGroup: group, moved })], {}, 0)));
    await page();
    fireEvent.click(screen.getByRole("button", { name: /^\u2068G\.JPG\u2069/ }));
    fireEvent.click(screen.getByRole("tab", { name: "Photo" }));
    const details = () => new Map([...document.querySelectorAll(".photo-tab .details > div")].map((d) => [d.querySelector("dt")!.textContent, d.querySelector("dd")!.firstChild?.textContent]));
    await waitFor(() => expect(details().get("Assigned to")).toBe("\u2068Class\u2069: \u20684B\u2069 · No \u2068Teacher\u2069"));
    expect(details().get("Matched to")).toBe("\u2068Class\u2069: \u20684B\u2069 · No \u2068Teacher\u2069");
  });

  // The tab offers both sides of a disagreement, or neither: only where its tap and its code
  // each name one person the list draws.
  it.each<[string, string[]]>([
    ["both sides drawn", ["Move to \u2068Ann Lee\u2069", "Move to \u2068Bo Zed\u2069"]],
    ["its code's person not drawn", []],
  ])("the Photo tab's Move to suggestions for a disagreeing photo: %s", async (_, offered) => {
    const rows = [row("subject:1", "Ann Lee"), row("subject:2", "Bo Zed")];
    commands.subjects.mockResolvedValue(
      offered.length > 0 ? view({ rows, everyone: 2 }) : view({ rows: rows.slice(0, 1), destinations: rows, everyone: 2 }),
    );
    commands.photoSheet.mockResolvedValue(answered(sheetOf([...photos, photo("/s/D.JPG", { status: "tag-disagrees", tapped: [person(1)], tagged: { tagged: "subjects", subjects: [person(2)] } })], {}, 0)));
    await page();
    fireEvent.click(screen.getByRole("button", { name: /^\u2068D\.JPG\u2069/ }));
    fireEvent.click(screen.getByRole("tab", { name: "Photo" }));
    await screen.findByText("Not matched: its tap and its access code disagree");
    const buttons = [...document.querySelectorAll(".photo-tab .buttons button")].map((b) => b.textContent);
    expect(buttons.filter((b) => b!.startsWith("Move to ") && b !== "Move to…")).toEqual(offered);
  });

  it("Move to opens on Groups for group photos and on nothing for a disagreeing photo", async () => {
    const group = { reading: "resolved" as const, key: "\u0000group\u0000class\u00004B", field: "class", dimension: "Class", value: "4B", scope: { kind: "job" as const }, scopeField: null };
    commands.subjects.mockResolvedValue(view({ rows: [row("subject:1", "Ann Lee"), row("subject:2", "Bo Zed")], everyone: 2, groups: [{ group, narrowed: "kept" }] }));
    // A group photo whose group the names held now do not resolve is a group photo all the same.
    const unresolved = { reading: "unresolved" as const, why: "anchor-absent" as const };
    commands.photoSheet.mockResolvedValue(answered(sheetOf([...photos, photo("/s/G.JPG", { group }), photo("/s/U.JPG", { group: unresolved }), photo("/s/D.JPG", { status: "tag-disagrees", tapped: [person(1)], tagged: { tagged: "subjects", subjects: [person(2)] } })], {}, 0)));
    await page();
    for (const tile of [/^\u2068G\.JPG\u2069/, /^\u2068U\.JPG\u2069/]) {
      act(() => void fireEvent.click(screen.getByRole("button", { name: tile })));
      act(() => handlers.get("photos-menu-pressed")!({ payload: { act: "moveTo" } }));
      expect((await screen.findByRole("tab", { name: "Groups" })).getAttribute("aria-selected")).toBe("true");
      fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    }

    fireEvent.click(screen.getByRole("button", { name: /^\u2068D\.JPG\u2069/ }));
    act(() => handlers.get("photos-menu-pressed")!({ payload: { act: "moveTo" } }));
    await screen.findByRole("tab", { name: "Names" });
    const dialog = within(document.querySelector("dialog.move-to") as HTMLElement);
    const search = dialog.getByRole("searchbox", { name: "Find a name to move to" });
    // The names screen's own search field stands behind the sheet: no two fields share one label.
    const labels = [...document.querySelectorAll("input")].map((i) => i.getAttribute("aria-label")).filter((l) => l !== null);
    expect(labels).toContain("Find a name");
    expect(new Set(labels).size).toBe(labels.length);
    expect(dialog.getByRole("tab", { name: "Names" }).getAttribute("aria-selected")).toBe("true");
    expect(dialog.getByRole("group", { name: "Its access code" })).toBeTruthy();
    fireEvent.keyDown(search, { key: "Enter" });
    expect(commands.movePhotos).not.toHaveBeenCalled();
    commands.movePhotos.mockResolvedValue({ outcome: "moved", detail: { from: [], fromGroup: null, atMs: 1, changedSince: false, confirmed: false } });
    fireEvent.change(search, { target: { value: "bo" } });
    fireEvent.keyDown(search, { key: "Enter" });
    expect(commands.movePhotos).toHaveBeenCalledWith(7, ["/s/D.JPG"], { kind: "name", key: "subject:2" });
  });
});

describe("the job's tip", () => {
  const withTips = async (sheet = sheetOf(photos, {}, 0)) => {
    commands.photoSheet.mockResolvedValue(answered(sheet));
    render(
      <TipsProvider>
        <NamesList job={7} name="North School" device="computer" say={say} onBack={() => {}} provider="GotPhoto" />
      </TipsProvider>,
    );
    const tip = await screen.findByRole("complementary", { name: "Tip" }, { timeout: 8000 });
    return { tip, text: tip.querySelector("p")!.textContent };
  };

  it("points at the pile while photos wait there, and a dismissed tip is retired", async () => {
    const { tip, text } = await withTips();
    expect(text).toBe("This photo needs your judgment. Double-click it to see why, then give it a name with Move to…, or drag it onto a name.");
    fireEvent.click(within(tip).getByRole("button", { name: "Dismiss Tip" }));
    expect(commands.retireTip).toHaveBeenCalledWith("attention");
    // With the pile's tip retired, the next one applies: a matched photo and no name selected.
    await screen.findByText("Each name holds the photos taken after its tap on the phone. Pick a name to see its photos and taps.");
  });

  it("is not drawn over the list's empty state", async () => {
    commands.subjects.mockResolvedValue(view({ rows: [], everyone: 2, query: "zz" }));
    commands.photoSheet.mockResolvedValue(answered(sheetOf(photos, {}, 0)));
    render(
      <TipsProvider>
        <NamesList job={7} name="North School" device="computer" say={say} onBack={() => {}} provider="GotPhoto" />
      </TipsProvider>,
    );
    await screen.findByRole("button", { name: "Show everyone" }, { timeout: 8000 });
    await screen.findByRole("region", { name: /^Not matched/ });
    await act(async () => {});
    expect(screen.queryByRole("complementary", { name: "Tip" })).toBeNull();
  });

  it("while no folder is bound, says the originals stay as they are", async () => {
    const sheet = sheetOf([], {}, 0);
    const { text } = await withTips({ ...sheet, state: { ...sheet.state, folder: null } });
    expect(text).toBe("Your original photos stay as they are while you review. Pexa does not move them.");
  });

  it("once every photo has a name, points at the upload", async () => {
    const { text } = await withTips(sheetOf(photos.filter((p) => p.subjects.length > 0), {}, 0));
    expect(text).toBe("Each name holds the photos taken after its tap on the phone. Pick a name to see its photos and taps.");
    fireEvent.click(cardOf("Ann Lee"));
    await waitFor(() => expect(commands.retireTip).toHaveBeenCalledWith("matched"));
    await screen.findByText("When every photo has a name, Upload to GotPhoto… puts each one in its person's gallery.");
  });

  it.each([
    ["waiting in the queue: it goes and is retired", { standing: "waiting", place: 1 }, false],
    ["uploading: it goes and is retired", { standing: "uploading" }, false],
    // Once the board lists the job at all the upload has been pressed: the tip has done its work.
    ["ended: it goes and is retired", { standing: "ended" }, false],
  ])("the upload tip once the job's upload is %s", async (_, standing, shown) => {
    commands.tips.mockResolvedValue({ hidden: false, retired: ["matched"] as never[] });
    onTestFinished(() => void commands.tips.mockResolvedValue({ hidden: false, retired: [] }));
    commands.photoSheet.mockResolvedValue(answered(sheetOf(photos.filter((p) => p.subjects.length > 0), {}, 0)));
    const words = "When every photo has a name, Upload to GotPhoto… puts each one in its person's gallery.";
    const onBoard = (rows: unknown[]) => (
      <BoardProvider board={{ reading: { rows, elsewhere: null, started: null, rereads: [] } } as unknown as Board}>
        <TipsProvider>
          <NamesList job={7} name="North School" device="computer" say={say} onBack={() => {}} provider="GotPhoto" />
        </TipsProvider>
      </BoardProvider>
    );
    const drawn = render(onBoard([]));
    await screen.findByText(words, undefined, { timeout: 8000 });
    drawn.rerender(onBoard([{ job: 8, standing: { standing: "uploading" } }, { job: 7, press: 1, standing, stopping: false, cleared: false }]));
    if (shown) {
      expect(screen.getByText(words)).toBeTruthy();
      expect(commands.retireTip).not.toHaveBeenCalled();
    } else {
      await waitFor(() => expect(commands.retireTip).toHaveBeenCalledWith("finish"));
      expect(screen.queryByText(words)).toBeNull();
    }
  });
});

describe("keys and the larger view", () => {
  it("Enter on a row goes into its strip; Space shows the photo larger and the arrows walk the strip", async () => {
    await page();
    const ann = cardOf("Ann Lee");
    fireEvent.keyDown(ann, { key: "Enter" });
    const [a1, a2] = within(ann).getAllByRole("button", { name: /\.JPG\u2069, / });
    expect(a1.getAttribute("aria-pressed")).toBe("true");
    fireEvent.keyDown(a1, { key: "ArrowRight" });
    expect([a1, a2].map((t) => t.getAttribute("aria-pressed"))).toEqual(["false", "true"]);
    fireEvent.keyDown(a2, { key: " " });
    const title = await screen.findByRole("heading", { name: "A2.JPG, 10:01:00" });
    fireEvent.keyDown(title, { key: "ArrowLeft" });
    expect(await screen.findByRole("heading", { name: "A1.JPG, 10:00:00" })).toBeTruthy();
    expect(a1.getAttribute("aria-pressed")).toBe("true");
    fireEvent.keyDown(screen.getByRole("heading", { name: "A1.JPG, 10:00:00" }), { key: "ArrowLeft" });
    await waitFor(() => expect(document.querySelector(".photo-viewer")).toBeNull());
  });
});

describe("the menu's Preview Photo", () => {
  const press = () => act(() => handlers.get("quick-look")!({ payload: null }));
  const shown = () => document.querySelector(".photo-viewer h2")?.textContent ?? null;

  it("is offered while a photo is picked; its press toggles the larger view of the pick", async () => {
    const { unmount } = await page();
    const askedBefore = commands.quickLook.mock.calls.length;
    expect(commands.offerQuickLook).toHaveBeenLastCalledWith(false);
    press();
    expect(shown()).toBeNull();

    const [a1, a2] = within(cardOf("Ann Lee")).getAllByRole("button", { name: /\.JPG\u2069, / });
    fireEvent.click(a2);
    await waitFor(() => expect(commands.offerQuickLook).toHaveBeenLastCalledWith(true));
    press();
    await waitFor(() => expect(shown()).toBe("A2.JPG, 10:01:00"));
    press();
    await waitFor(() => expect(shown()).toBeNull());
    await waitFor(() => expect(document.activeElement).toBe(a2));

    // Of two picked photos, the focused one is shown before the anchor.
    fireEvent.click(a1, { shiftKey: true });
    a1.focus();
    press();
    await waitFor(() => expect(shown()).toBe("A1.JPG, 10:00:00"));
    // The presses stay on the page; leaving asks the native side once, to close.
    expect(commands.quickLook.mock.calls.length).toBe(askedBefore);
    unmount();
    expect(commands.offerQuickLook).toHaveBeenLastCalledWith(false);
    expect(commands.quickLook.mock.calls.slice(askedBefore).map((c) => c.slice(0, 4))).toEqual([[7, [], null, "close"]]);
  });
});

// The page with six photos on Ann Lee's card, more than its strip shows; answers her card.
async function sixOnAnn() {
  const many = Array.from({ length: 6 }, (_, i) => photo(`/s/M${i}.JPG`, { subjects: [person(1)], shotAtMs: Date.UTC(2026, 4, 4, 10, i) }));
  commands.photoSheet.mockResolvedValue(answered(sheetOf(many, {}, 0)));
  render(<NamesList job={7} name="North School" device="computer" say={say} onBack={() => {}} provider="GotPhoto" />);
  await screen.findByRole("button", { name: /^\u2068M0\.JPG\u2069, / }, { timeout: 8000 });
  return cardOf("Ann Lee");
}

describe("the names beside the job's photo sheet", () => {
  it("count the scan's photos and cameras once it is at rest, and head the names visibly under the not-matched photos", async () => {
    commands.photoSheet.mockResolvedValue(answered({ ...sheetOf(photos, {}, 0), state: { ...sheetOf([]).state, state: { phase: "scanned", detail: { photos: 1234, bodies: 2, finishedAtMs: 0 } } } }));
    await page();
    expect(document.querySelector(".names-count")!.textContent).toBe("2 names · 1,234 photos · 2 cameras");
    const heading = screen.getByRole("heading", { name: "Names", level: 2 });
    expect(heading.classList.contains("visually-hidden")).toBe(false);
  });

  it("say the photos are filed by their codes where no camera log is here and a code reads", async () => {
    commands.subjects.mockResolvedValue(view({ rows: [row("subject:1", "Ann Lee")], everyone: 1, journals: { state: "nothing-here" } }));
    const tagged = photo("/s/A3.JPG", { status: "tagged", subjects: [person(1)], tagged: { tagged: "subjects", subjects: [person(1)] } });
    commands.photoSheet.mockResolvedValue(answered(sheetOf([...photos, tagged], { journals: { journals: "nothing-here" } }, 0)));
    await page();
    expect(screen.getByText("The cameras' logs for this job are not on this computer yet, so its photos are filed by the access codes in them.")).toBeTruthy();
  });

  it("show all of a card's photos on a double click away from its buttons, and fewer again", async () => {
    const ann = await sixOnAnn();
    const cases: [() => HTMLElement, string][] = [
      [() => within(ann).getByRole("button", { name: /^\u2068M0\.JPG\u2069, / }), "Show all 6 photos"],
      [() => within(ann).getByText("Ann Lee"), "Show Fewer"],
      [() => ann, "Show all 6 photos"],
    ];
    for (const [target, offered] of cases) {
      fireEvent.doubleClick(target());
      expect(within(ann).getByRole("button", { name: offered })).toBeTruthy();
    }
  });
});

describe("the plus button in the keys' way", () => {
  it("Right from the last tile shown goes onto the plus button and clears the pick; Left goes back and picks", async () => {
    const ann = await sixOnAnn();
    const tiles = within(ann).getAllByRole("button", { name: /\.JPG\u2069, / });
    const last = tiles[tiles.length - 1];
    fireEvent.click(last);
    expect(last.getAttribute("aria-pressed")).toBe("true");
    fireEvent.keyDown(last, { key: "ArrowRight" });
    const plus = within(ann).getByRole("button", { name: "Show all 6 photos" });
    expect(document.activeElement).toBe(plus);
    expect(tiles.map((t) => t.getAttribute("aria-pressed"))).toEqual(tiles.map(() => "false"));
    fireEvent.keyDown(plus, { key: "ArrowLeft" });
    expect(document.activeElement).toBe(last);
    expect(last.getAttribute("aria-pressed")).toBe("true");
  });
});

describe("the focus after photos are hidden or shown again", () => {
  const A3 = photo("/s/A3.JPG", { subjects: [person(1)], shotAtMs: Date.UTC(2026, 4, 4, 10, 2) });
  const tileOf = (id: string) => document.querySelector<HTMLElement>(`.tile[data-photo="${id}"]`);

  it("lands on the next photo kept in the row, else the one before, else the row now in its place", async () => {
    const cases: [string, () => HTMLElement | null][] = [
      ["/s/A1.JPG", () => tileOf("/s/A2.JPG")],
      ["/s/A3.JPG", () => tileOf("/s/A2.JPG")],
      ["/s/LOST.JPG", () => cardOf("Ann Lee")],
    ];
    for (const [id, lands] of cases) {
      const all = [...photos, A3];
      commands.photoSheet.mockResolvedValue(answered(sheetOf(all, {}, 0)));
      commands.photosOnProvider.mockResolvedValue(0);
      commands.hidePhotos.mockResolvedValue({ outcome: "done", detail: { count: 1 } });
      const { unmount } = await page();
      fireEvent.keyDown(tileOf(id)!, { key: "Delete" });
      const hide = await screen.findByRole("button", { name: "Hide" });
      commands.photoSheet.mockResolvedValue(answered(sheetOf(all.filter((p) => p.id !== id), {}, 0)));
      fireEvent.click(hide);
      await waitFor(() => expect(tileOf(id)).toBeNull());
      await waitFor(() => expect(document.activeElement).toBe(lands()));
      unmount();
    }
  });

  it("leaves the focus where a person put it before the sheet read after a hide came", async () => {
    const all = [...photos, A3];
    commands.photoSheet.mockResolvedValue(answered(sheetOf(all, {}, 0)));
    commands.photosOnProvider.mockResolvedValue(0);
    commands.hidePhotos.mockResolvedValue({ outcome: "done", detail: { count: 1 } });
    await page();
    fireEvent.keyDown(tileOf("/s/A1.JPG")!, { key: "Delete" });
    const hide = await screen.findByRole("button", { name: "Hide" });
    let read: (s: ReturnType<typeof sheetOf>) => void = () => {};
    commands.photoSheet.mockImplementation(() => new Promise((r) => (read = (s) => r(answered(s)))));
    fireEvent.click(hide);
    await waitFor(() => expect(tileOf("/s/A1.JPG")).toBeNull());
    // The photo is gone before its sheet comes: the person goes on with another photo.
    tileOf("/s/A3.JPG")!.focus();
    await act(async () => read(sheetOf(all.filter((p) => p.id !== "/s/A1.JPG"), {}, 0)));
    expect(document.activeElement).toBe(tileOf("/s/A3.JPG"));
  });

  it("goes after an unhide to the unhide button while a photo is ticked, else the next photo's checkbox, else Done", async () => {
    const hidden = (ids: string[]) => ({ photos: ids.map((id) => ({ id, tile: "t", thumbnail: "h", body: "B1", model: "M", shotAtMs: 0 })), unreadable: [] });
    const refused = { outcome: "refused" as const, detail: { refusal: "no-login" as const } };
    const cases: [string[], unknown, string][] = [
      [["H2"], { outcome: "done", detail: { count: 1 } }, "H3"],
      [["H3"], { outcome: "done", detail: { count: 1 } }, "H2"],
      [["H1", "H2", "H3"], { outcome: "done", detail: { count: 3 } }, "Done"],
      [["H2"], refused, "Unhide"],
    ];
    for (const [ticks, answer, lands] of cases) {
      const { unmount } = await page();
      commands.hiddenPhotos.mockResolvedValue(hidden(["H1", "H2", "H3"]));
      fireEvent.click(screen.getByRole("tab", { name: "Job" }));
      fireEvent.click(screen.getByRole("button", { name: "Show hidden photos" }));
      const boxes = await screen.findAllByRole("checkbox");
      for (const t of ticks) fireEvent.click(boxes[Number(t.slice(1)) - 1]);
      commands.unhidePhotos.mockResolvedValue(answer);
      commands.hiddenPhotos.mockResolvedValue(hidden(["H1", "H2", "H3"].filter((h) => answer === refused || !ticks.includes(h))));
      fireEvent.click(screen.getByRole("button", { name: /^Unhide/ }));
      const want = () =>
        lands.startsWith("H") ? document.querySelector(`input[data-photo="${lands}"]`) : screen.getByRole("button", { name: new RegExp(`^${lands}`) });
      await waitFor(() => expect(document.activeElement).toBe(want()));
      unmount();
    }
  });
});

describe("asking to hide", () => {
  it("takes Delete or Backspace on the person row that holds the pick", async () => {
    const cases: [string, { key: string; shiftKey?: boolean }, boolean][] = [
      ["Ann Lee", { key: "Delete" }, true],
      ["Ann Lee", { key: "Backspace" }, true],
      ["Ann Lee", { key: "Delete", shiftKey: true }, false],
      ["Bo Zed", { key: "Delete" }, false],
    ];
    commands.photosOnProvider.mockResolvedValue(0);
    for (const [name, key, asks] of cases) {
      const { unmount } = await page();
      fireEvent.click(screen.getByRole("button", { name: /^\u2068A2\.JPG\u2069/ }));
      commands.photosOnProvider.mockClear();
      fireEvent.keyDown(cardOf(name), key);
      if (asks) await waitFor(() => expect(commands.photosOnProvider).toHaveBeenCalledWith(7, ["/s/A2.JPG"]));
      else expect(commands.photosOnProvider).not.toHaveBeenCalled();
      unmount();
    }
  });

  it("offers and takes the menu's Hide only for photos on a person's row, away from text fields, with no question standing", async () => {
    commands.photosOnProvider.mockResolvedValue(0);
    await page();
    const offered = () => (commands.offerPhotos.mock.calls.at(-1) as unknown as [{ hide: boolean }])[0].hide;
    const a1 = screen.getByRole("button", { name: /^\u2068A1\.JPG\u2069/ });
    act(() => void fireEvent.click(a1));
    act(() => a1.focus());
    await waitFor(() => expect(offered()).toBe(true));
    act(() => screen.getByLabelText("Find a name").focus());
    await waitFor(() => expect(offered()).toBe(false));
    act(() => a1.focus());
    await waitFor(() => expect(offered()).toBe(true));
    fireEvent.keyDown(a1, { key: "Delete" });
    await screen.findByRole("heading", { name: "Hide this photo?" });
    await waitFor(() => expect(offered()).toBe(false));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));

    act(() => void fireEvent.click(screen.getByRole("button", { name: /^\u2068LOST\.JPG\u2069/ })));
    await waitFor(() => expect(offered()).toBe(false));
    commands.photosOnProvider.mockClear();
    act(() => handlers.get("photos-menu-pressed")!({ payload: { act: "hide" } }));
    expect(commands.photosOnProvider).not.toHaveBeenCalled();
  });

  it("asks all the same where the platform's count fails, with no line about the platform", async () => {
    await page();
    commands.photosOnProvider.mockRejectedValue(new Error("gone"));
    fireEvent.keyDown(screen.getByRole("button", { name: /^\u2068LOST\.JPG\u2069/ }), { key: "Delete" });
    expect(await screen.findByRole("heading", { name: "Hide this photo?" })).toBeTruthy();
    expect(screen.queryByText(/stays? on/)).toBeNull();
  });
});

describe("the Hidden Photos sheet", () => {
  it("holding only photos that could not be read, says so and not that none are hidden", async () => {
    await page();
    commands.hiddenPhotos.mockResolvedValue({ photos: [], unreadable: [{ id: "/s/X.JPG", container: "jpeg", why: { why: "no-exif" } }] });
    fireEvent.click(screen.getByRole("tab", { name: "Job" }));
    fireEvent.click(screen.getByRole("button", { name: "Show hidden photos" }));
    expect(await screen.findByText("1 hidden photo could not be read.")).toBeTruthy();
    expect(screen.queryByText("No photos are hidden.")).toBeNull();
  });
});

describe("Show Fewer", () => {
  it("keeps picked only the photos the closed strip still draws", async () => {
    const ann = await sixOnAnn();
    commands.photosOnProvider.mockResolvedValue(0);
    fireEvent.click(within(ann).getByRole("button", { name: "Show all 6 photos" }));
    const tile = (n: number) => within(ann).getByRole("button", { name: new RegExp(`^\u2068M${n}\\.JPG\u2069, `) });
    fireEvent.click(tile(0));
    fireEvent.click(tile(5), { ctrlKey: true });
    fireEvent.click(within(ann).getByRole("button", { name: "Show Fewer" }));
    act(() => handlers.get("photos-menu-pressed")!({ payload: { act: "hide" } }));
    expect(commands.photosOnProvider).toHaveBeenCalledWith(7, ["/s/M0.JPG"]);
  });
});

describe("the calibration panel", () => {
  const ref = (id: string, at = 0) => ({ id, tile: `${id}.t`, thumbnail: `${id}.h`, body: "B1", model: "Canon EOS R6", shotAtMs: T0 + at });
  const calibrated = (outcome: import("../../src/bindings").BodyOutcomeDto, designated: ReturnType<typeof ref>[] = []) => ({
    days: [{ day: "2026-05-04", passes: [{ device: "dev-aaaaaa111111", phone: "Ann", atMs: T0, zoneKnown: true, bodies: [{ body: "B1", model: "Canon EOS R6", outcome, designated }] }] }],
    refused: null,
    attention: 1,
  });
  const withCalibration = (c: ReturnType<typeof calibrated>, extra: import("../../src/bindings").PhotoDto[] = [], over = {}) => ({ ...sheetOf([...photos, ...extra], over, 0), calibration: c });

  it("picks the photos of the screen, then reads a kept one by eye", async () => {
    commands.photoSheet.mockResolvedValue(answered(withCalibration(calibrated({ outcome: "nothing-shot-nearby" }), [photo("/s/S2.JPG", { status: "calibration-frame", shotAtMs: T0 + 5000 })])));
    await page();
    expect(screen.getByText("1 reading needs a look")).toBeTruthy();
    commands.calibrationCandidates.mockResolvedValue([ref("/s/S1.JPG", 3000), ref("/s/S2.JPG", 5000)]);
    fireEvent.click(await screen.findByRole("button", { name: "Pick the Photos…" }));
    expect(commands.calibrationCandidates).toHaveBeenCalledWith(7, "B1", "dev-aaaaaa111111", T0, false);
    const grid = await screen.findByRole("listbox", { name: /^Photos from this camera between/ });
    const options = within(grid).getAllByRole("option");
    fireEvent.click(options[0]);
    fireEvent.click(options[1]);
    commands.setCalibrationPhotos.mockResolvedValue({ outcome: "set", detail: { outcomes: [
      { photo: "/s/S1.JPG", outcome: { outcome: "decoded", detail: { epochMs: 1, session: "9" } } },
      { photo: "/s/S2.JPG", outcome: { outcome: "designated" } },
    ] } });
    fireEvent.click(screen.getByRole("button", { name: "Use These Photos" }));
    expect(commands.setCalibrationPhotos).toHaveBeenCalledWith(7, "B1", "dev-aaaaaa111111", T0, ["/s/S1.JPG", "/s/S2.JPG"]);

    const time = await screen.findByLabelText("Time shown on the screen");
    fireEvent.change(time, { target: { value: "10:00" } });
    expect(document.querySelector(".read-sheet .preview")?.textContent).toBe("Camera 5\u00a0s fast: every photo from this camera on this day would be moved 5\u00a0s earlier.");
    commands.readCalibrationByEye.mockResolvedValue({ outcome: "kept", detail: { offsetMs: 5500 } });
    fireEvent.click(screen.getByRole("button", { name: "Use This Time" }));
    expect(commands.readCalibrationByEye).toHaveBeenCalledWith(7, "/s/S2.JPG", "dev-aaaaaa111111", "10:00:00");
    await waitFor(() => expect(say).toHaveBeenCalledWith("\u2068S2.JPG\u2069 kept: camera 5.5\u00a0s slow."));
    expect(say).toHaveBeenCalledWith("\u2068S1.JPG\u2069 read, \u2068S2.JPG\u2069 kept as a photo of the screen.");
  });

  it("the pick sheet starts on its first cell and walks its cells by the arrows, Home and End", async () => {
    commands.photoSheet.mockResolvedValue(answered(withCalibration(calibrated({ outcome: "nothing-shot-nearby" }))));
    await page();
    commands.calibrationCandidates.mockResolvedValue([ref("/s/S1.JPG", 1000), ref("/s/S2.JPG", 2000), ref("/s/S3.JPG", 3000)]);
    fireEvent.click(await screen.findByRole("button", { name: "Pick the Photos…" }));
    const options = within(await screen.findByRole("listbox")).getAllByRole("option");
    await waitFor(() => expect(document.activeElement).toBe(options[0]));
    const walk: [string, number][] = [
      ["ArrowRight", 1], ["ArrowDown", 2], ["ArrowDown", 2], ["ArrowLeft", 1], ["ArrowUp", 0], ["ArrowUp", 0], ["End", 2], ["Home", 0],
    ];
    const went = walk.map(([key]) => {
      fireEvent.keyDown(document.activeElement!, { key });
      return options.indexOf(document.activeElement as HTMLElement);
    });
    expect(went).toEqual(walk.map(([, at]) => at));
    fireEvent.keyDown(options[0], { key: " " });
    expect(options[0].getAttribute("aria-selected")).toBe("true");
    fireEvent.click(options[2]);
    expect(document.activeElement).toBe(options[2]);
  });

  it("puts one plate of a row in the tab order, the picked one else the first, and walks the plates by the arrows", async () => {
    const found = { outcome: "found" as const, detail: { photos: [ref("/s/S1.JPG"), ref("/s/S2.JPG")], offsetMs: 0, windowMs: 1000, typed: false, secondUndecoded: null } };
    commands.photoSheet.mockResolvedValue(answered(withCalibration(calibrated(found, [ref("/s/S3.JPG")]))));
    await page();
    // The view asks for a look, so the panel unfolds by itself.
    await waitFor(() => expect(document.querySelectorAll(".calibration-row button.plate")).toHaveLength(3));
    const plates = [...document.querySelectorAll<HTMLElement>(".calibration-row button.plate")];
    expect(plates.map((p) => p.tabIndex)).toEqual([0, -1, -1]);
    const walk: [string, number][] = [["ArrowRight", 1], ["ArrowRight", 2], ["ArrowRight", 2], ["ArrowLeft", 1], ["Home", 0], ["ArrowLeft", 0], ["End", 2]];
    plates[0].focus();
    const went = walk.map(([key]) => {
      fireEvent.keyDown(document.activeElement!, { key });
      return plates.indexOf(document.activeElement as HTMLElement);
    });
    expect(went).toEqual(walk.map(([, at]) => at));
    fireEvent.click(plates[1]);
    await waitFor(() => expect([...document.querySelectorAll<HTMLElement>(".calibration-row button.plate")].map((p) => p.tabIndex)).toEqual([-1, 0, -1]));
  });

  it.each([
    [1, true],
    [6, false],
  ])("the read sheet shows a screen photo turned %d wide: %s, under a time input with seconds", async (orientation, wide) => {
    const none = { outcome: "none-decoded" as const, detail: { lookedAt: 1, fromMs: T0, toMs: T0 + 60_000, nearest: [] } };
    commands.photoSheet.mockResolvedValue(answered(withCalibration(calibrated(none, [ref("/s/D.JPG")]), [photo("/s/D.JPG", { status: "calibration-frame", orientation })])));
    await page();
    fireEvent.click(await screen.findByRole("button", { name: "Read the Time…" }));
    const img = await screen.findByRole("img", { name: "\u2068D.JPG\u2069, a photograph of a phone's screen" });
    expect(img.classList.contains("wide")).toBe(wide);
    const time = screen.getByLabelText("Time shown on the screen") as HTMLInputElement;
    expect([time.type, time.step, time.value]).toEqual(["time", "1", "10:00:00"]);
  });

  it("a late candidates answer is dropped once the whole day was asked", async () => {
    commands.photoSheet.mockResolvedValue(answered(withCalibration(calibrated({ outcome: "nothing-shot-nearby" }))));
    await page();
    const answers: ((list: ReturnType<typeof ref>[]) => void)[] = [];
    commands.calibrationCandidates.mockImplementation(() => new Promise((r) => answers.push(r)));
    fireEvent.click(await screen.findByRole("button", { name: "Pick the Photos…" }));
    expect(await screen.findByText("Looking for photos near the pass…")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Show the whole day" }));
    await waitFor(() => expect(answers).toHaveLength(2));
    expect(commands.calibrationCandidates).toHaveBeenLastCalledWith(7, "B1", "dev-aaaaaa111111", T0, true);
    await act(async () => answers[0]([ref("/s/NEAR.JPG")]));
    expect(screen.queryByText("NEAR.JPG")).toBeNull();
    await act(async () => answers[1]([]));
    expect(screen.getByText("This camera took no photos on this day.")).toBeTruthy();
  });

  it("an uncalibrated camera's line unfolds the panel at its row", async () => {
    const found = { outcome: "found" as const, detail: { photos: [ref("/s/S1.JPG")], offsetMs: 0, windowMs: 1000, typed: false, secondUndecoded: null } };
    commands.photoSheet.mockResolvedValue(answered({ ...withCalibration(calibrated(found), [photo("/s/N.JPG", { status: "uncalibrated" })]), calibration: { ...calibrated(found), attention: 0 } }));
    await page();
    expect(screen.getByText("1 photo from the \u2068Canon EOS R6\u2069 is not matched until its clock is calibrated.")).toBeTruthy();
    const summary = screen.getByRole("button", { name: /^Clock calibration/ });
    expect(summary.getAttribute("aria-expanded")).toBe("false");
    fireEvent.click(screen.getByRole("button", { name: "Show calibration for the \u2068Canon EOS R6\u2069" }));
    await waitFor(() => expect(summary.getAttribute("aria-expanded")).toBe("true"), { timeout: 5000 });
    await waitFor(() => expect(document.activeElement?.textContent).toBe("Change…"), { timeout: 5000 });
    expect(document.querySelector(".calibration-row .lead")?.textContent).toBe("0.0\u00a0s Camera's clock agrees with the screen");
  });

  it.each<[string, "kept" | "holds-nothing", boolean, string]>([
    ["dismisses a held screen and speaks once the screen has gone from the sheet", "kept", false,
      "Screen dismissed. The photos it held back are filed by their access codes."],
    ["keeps the screen's Dismiss unavailable until an answer that changed nothing is shown", "holds-nothing", true,
      "That screen holds back no photos now, so nothing changed."],
  ])("%s", async (_, outcome, stillHeld, words) => {
    const screenPhoto = photo("/s/SCREEN.JPG", { status: "calibration-frame", foreignScreen: { session: "42", holding: true }, body: "B3", model: "Nikon Z6" });
    const waiting = photo("/s/W.JPG", { status: "awaiting-phone-log", body: "B3", model: "Nikon Z6" });
    const before = withCalibration(calibrated({ outcome: "nothing-shot-nearby" }), [screenPhoto, waiting], { heldScreens: [{ session: "42", body: "B3", shotAtMs: T0 }] });
    commands.photoSheet.mockResolvedValue(answered(before));
    await page();
    expect(screen.getByText("1 photo from the \u2068Nikon Z6\u2069 waits for the log of a phone it photographed.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Dismiss Screen…" }));
    expect(await screen.findByRole("heading", { name: "Dismiss the screen the \u2068Nikon Z6\u2069 photographed at 10:00:00?" })).toBeTruthy();
    commands.dismissScreen.mockResolvedValue({ outcome });
    let arrive: (sheet: PhotoSheet) => void = () => {};
    commands.photoSheet.mockImplementation(() => new Promise((r) => (arrive = (s) => r(answered(s)))));
    fireEvent.click(screen.getByRole("button", { name: "Dismiss Screen" }));
    expect(commands.dismissScreen).toHaveBeenCalledWith(7, "42");
    // Answered, but not shown until the sheet read after it arrives.
    await waitFor(() => expect(commands.photoSheet).toHaveBeenCalledTimes(2));
    expect((screen.getByRole("button", { name: "Dismiss Screen…" }) as HTMLButtonElement).disabled).toBe(true);
    expect(say).not.toHaveBeenCalledWith(words);
    await act(async () => arrive(stillHeld ? before : withCalibration(calibrated({ outcome: "nothing-shot-nearby" }), [{ ...screenPhoto, foreignScreen: { session: "42", holding: false } }])));
    await waitFor(() => expect(say).toHaveBeenCalledWith(words));
    const again = screen.queryByRole("button", { name: "Dismiss Screen…" }) as HTMLButtonElement | null;
    expect(again === null ? "gone" : again.disabled ? "unavailable" : "offered").toBe(stillHeld ? "offered" : "gone");
  });

  it("a held screen's photo picked off its line is offered to the menu's Move to…", async () => {
    const screenPhoto = photo("/s/SCREEN.JPG", { status: "calibration-frame", foreignScreen: { session: "42", holding: true }, body: "B3", model: "Nikon Z6" });
    const waiting = photo("/s/W.JPG", { status: "awaiting-phone-log", body: "B3", model: "Nikon Z6" });
    commands.photoSheet.mockResolvedValue(answered(withCalibration(calibrated({ outcome: "nothing-shot-nearby" }), [screenPhoto, waiting], { heldScreens: [{ session: "42", body: "B3", shotAtMs: T0 }] })));
    await page();
    const offered = () => (commands.offerPhotos.mock.calls.at(-1) as unknown as [{ moveTo: boolean; hide: boolean }])[0];
    expect(offered().moveTo).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Show screen photo \u2068SCREEN.JPG\u2069" }));
    await waitFor(() => expect(offered()).toMatchObject({ moveTo: true, hide: false }));
  });

  it("a held screen's photo is named by the last part of its path, split where the host's words say", async () => {
    const screenPhoto = photo("C:\\Shoot\\SCREEN.JPG", { status: "calibration-frame", foreignScreen: { session: "42", holding: true }, body: "B3", model: "Nikon Z6" });
    const waiting = photo("C:\\Shoot\\W.JPG", { status: "awaiting-phone-log", body: "B3", model: "Nikon Z6" });
    commands.photoSheet.mockResolvedValue(answered(withCalibration(calibrated({ outcome: "nothing-shot-nearby" }), [screenPhoto, waiting], { heldScreens: [{ session: "42", body: "B3", shotAtMs: T0 }] })));
    render(<NamesList job={7} name="North School" device="computer" say={say} onBack={() => {}} provider="GotPhoto" separators={"\\/"} />);
    expect(await screen.findByRole("button", { name: "Show screen photo \u2068SCREEN.JPG\u2069" }, { timeout: 8000 })).toBeTruthy();
  });

  it("a dismissal whose re-read fails offers Try Again, which reads the sheet again", async () => {
    const screenPhoto = photo("/s/SCREEN.JPG", { status: "calibration-frame", foreignScreen: { session: "42", holding: true }, body: "B3", model: "Nikon Z6" });
    const waiting = photo("/s/W.JPG", { status: "awaiting-phone-log", body: "B3", model: "Nikon Z6" });
    commands.photoSheet.mockResolvedValue(answered(withCalibration(calibrated({ outcome: "nothing-shot-nearby" }), [screenPhoto, waiting], { heldScreens: [{ session: "42", body: "B3", shotAtMs: T0 }] })));
    await page();
    fireEvent.click(screen.getByRole("button", { name: "Dismiss Screen…" }));
    await screen.findByRole("heading", { name: "Dismiss the screen the \u2068Nikon Z6\u2069 photographed at 10:00:00?" });
    commands.dismissScreen.mockResolvedValue({ outcome: "kept" });
    commands.photoSheet.mockRejectedValueOnce(new Error("photo_sheet: refused (500)"));
    fireEvent.click(screen.getByRole("button", { name: "Dismiss Screen" }));
    const notice = (await screen.findByText("Screen dismissed. The photos it held back show once this page reads them again.")).closest("p")!;
    const reads = commands.photoSheet.mock.calls.length;
    commands.photoSheet.mockResolvedValue(answered(withCalibration(calibrated({ outcome: "nothing-shot-nearby" }), [{ ...screenPhoto, foreignScreen: { session: "42", holding: false } }])));
    fireEvent.click(within(notice).getByRole("button", { name: "Try Again" }));
    await waitFor(() => expect(commands.photoSheet.mock.calls.length).toBe(reads + 1));
    await waitFor(() => expect(screen.queryByText("1 photo from the \u2068Nikon Z6\u2069 waits for the log of a phone it photographed.")).toBeNull());
    expect(screen.queryByText("Screen dismissed. The photos it held back show once this page reads them again.")).toBeNull();
  });
});

describe("the keys that ask to hide", () => {
  const key = (k: string, over: Partial<{ shiftKey: boolean; altKey: boolean; ctrlKey: boolean; metaKey: boolean; repeat: boolean }> = {}) => ({
    key: k, shiftKey: false, altKey: false, ctrlKey: false, metaKey: false, repeat: false, ...over,
  });
  it.each([
    ["Delete", key("Delete"), true],
    ["Backspace", key("Backspace"), true],
    ["Ctrl+Backspace", key("Backspace", { ctrlKey: true }), true],
    ["Shift+Delete", key("Delete", { shiftKey: true }), false],
    ["Alt+Backspace", key("Backspace", { altKey: true }), false],
    ["a held Delete", key("Delete", { repeat: true }), false],
    ["Ctrl+Delete", key("Delete", { ctrlKey: true }), false],
    ["a letter", key("d"), false],
  ])("%s: %s", (_, e, hides) => {
    expect(asksToHide(e)).toBe(hides);
  });
});

describe("the Move to sheet's highlight and keys", () => {
  it("opens with nothing highlighted, so Enter alone files nothing; typing highlights; Escape closes", () => {
    const move = vi.fn();
    const close = vi.fn();
    render(<MoveToSheet photos={[photo("/s/A.JPG")]} view={view({ rows: [row("subject:1", "Cleo Moor"), row("subject:2", "Bo Zed")] })} move={move} close={close} />);
    const search = screen.getByRole("searchbox", { name: "Find a name to move to", hidden: true });
    expect(screen.getAllByRole("option", { hidden: true }).filter((o) => o.getAttribute("aria-selected") === "true")).toEqual([]);
    expect((screen.getByRole("button", { name: "Move 1 photo", hidden: true }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(search, { key: "Enter" });
    expect(move).not.toHaveBeenCalled();
    fireEvent.keyDown(search, { key: "ArrowDown" });
    expect(screen.getByRole("option", { name: "Cleo Moor", hidden: true }).getAttribute("aria-selected")).toBe("true");
    fireEvent.change(search, { target: { value: "bo" } });
    expect(screen.getByRole("option", { name: "Bo Zed", hidden: true }).getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(search, { key: "Escape" });
    expect(close).toHaveBeenCalledTimes(1);
    expect(move).not.toHaveBeenCalled();
  });
});

describe("the Move to sheet's sections", () => {
  const tapped = (id: number, taps: number, latestTapAtMs: number | null) => ({ ...row(`subject:${id}`, `P${id}`), taps, latestTapAtMs });
  const people = [tapped(1, 1, 100), tapped(2, 0, null), tapped(3, 2, 1000), tapped(4, 1, 480), tapped(5, 0, null)];
  const shape = (...photos: ReturnType<typeof photo>[]) =>
    moveToSections(photos, people).map((s) => [s.title, s.entries.map((e) => e.key.slice("subject:".length)).join(",")]);
  it.each<[string, ReturnType<typeof photo>[], [string | null, string][]]>([
    ["a photo with no filing tap puts the untapped first, and heads the tapped",
      [photo("a", { correctedAtMs: 500 })], [["Not tapped", "2,5"], ["Tapped", "4,1,3"]]],
    ["the people its code names come first, and nobody twice",
      [photo("a", { correctedAtMs: 500, tapAtMs: 490, tapped: [person(4)], tagged: { tagged: "subjects", subjects: [person(3), person(4)] } })],
      [["Its access code", "3,4"], ["Tapped", "1"], ["Not tapped", "2,5"]]],
    ["then the people its tap names, the others tapped by how near their latest tap is",
      [photo("a", { correctedAtMs: 500, tapAtMs: 490, tapped: [person(4)] })], [["Its tap", "4"], ["Tapped", "1,3"], ["Not tapped", "2,5"]]],
    ["without a corrected instant the tapped keep the names' order, unheaded as the first section",
      [photo("a", { tapAtMs: 490 })], [[null, "1,3,4"], ["Not tapped", "2,5"]]],
    ["photos whose codes name different people give no code section",
      [photo("a", { tapAtMs: 1, tagged: { tagged: "subjects", subjects: [person(3)] } }), photo("b", { tapAtMs: 1, tagged: { tagged: "subjects", subjects: [person(4)] } })],
      [[null, "1,3,4"], ["Not tapped", "2,5"]]],
  ])("%s", (_, photos, sections) => {
    expect(shape(...photos)).toEqual(sections);
  });
});

describe("the Move to sheet over a season's names", () => {
  it("draws the first names and more as its list scrolls or the highlight goes on, and finds any name by typing", () => {
    const people = Array.from({ length: 3000 }, (_, i) => row(`subject:${i}`, `Name ${String(i).padStart(4, "0")}`));
    const move = vi.fn();
    render(<MoveToSheet photos={[photo("/s/A.JPG")]} view={view({ rows: people })} move={move} close={() => {}} />);
    const options = () => [...document.querySelectorAll<HTMLElement>('[role="option"]')];
    const drawn = options().length;
    expect(drawn).toBeGreaterThan(10);
    expect(drawn).toBeLessThan(500);
    expect(options()[0].getAttribute("aria-setsize")).toBe("3000");
    // Scrolled to its end, the list draws more.
    const list = screen.getByRole("listbox", { name: "Move to", hidden: true });
    for (const [prop, value] of [["scrollHeight", 4000], ["clientHeight", 400], ["scrollTop", 3600]] as const)
      Object.defineProperty(list, prop, { configurable: true, value });
    fireEvent.scroll(list);
    expect(options().length).toBeGreaterThan(drawn);
    // End goes to the last name of all, drawn and highlighted; Enter moves to it.
    const search = screen.getByRole("searchbox", { name: "Find a name to move to", hidden: true });
    fireEvent.keyDown(search, { key: "End" });
    const last = options().at(-1)!;
    expect(last.textContent).toBe("Name 2999");
    expect(last.getAttribute("aria-selected")).toBe("true");
    expect(last.getAttribute("aria-posinset")).toBe("3000");
    fireEvent.keyDown(search, { key: "Enter" });
    expect(move).toHaveBeenCalledWith("subject:2999");
    // A name far down the list is found by typing, and the list is drawn from its first page again.
    fireEvent.change(search, { target: { value: "name 27" } });
    expect(options().map((o) => o.textContent)).toEqual(Array.from({ length: 100 }, (_, i) => `Name ${2700 + i}`));
    fireEvent.change(search, { target: { value: "" } });
    expect(options().length).toBe(drawn);
  });
});

describe("the Move to sheet's Groups tab", () => {
  const group = (dimension: string, value: string, scope?: string) => ({
    reading: "resolved" as const,
    key: `\u0000group\u0000${dimension}\u0000${value}\u0000${scope ?? ""}`,
    field: dimension.toLowerCase(),
    dimension,
    value,
    scope: scope === undefined ? { kind: "job" as const } : { kind: "named" as const, value: scope },
    scopeField: scope === undefined ? null : "year",
  });
  it.each([
    ["fields keep their first appearance", [group("Class", "Cedar"), group("House", "Amber"), group("Class", "Birch")], ["\u2068Class\u2069: \u2068Birch\u2069", "\u2068Class\u2069: \u2068Cedar\u2069", "\u2068House\u2069: \u2068Amber\u2069"]],
    ["a later field follows whatever its value", [group("Group", "Z"), group("Teacher", "A")], ["\u2068Group\u2069: \u2068Z\u2069", "\u2068Teacher\u2069: \u2068A\u2069"]],
    ["values collate by number, then scope", [group("Class", "10"), group("Class", "9", "Year 2"), group("Class", "9", "Year 1")], ["\u2068Class\u2069: \u20689\u2069 Year 1", "\u2068Class\u2069: \u20689\u2069 Year 2", "\u2068Class\u2069: \u206810\u2069"]],
  ])("%s", (_, groups, listed) => {
    render(
      <MoveToSheet photos={[photo("/s/G.JPG", { group: groups[0] })]} view={view({ groups: groups.map((g) => ({ group: g, narrowed: "kept" as const })) })} move={() => {}} close={() => {}} />,
    );
    expect(screen.getAllByRole("option", { hidden: true }).map((o) => o.textContent)).toEqual(listed);
  });
});

describe("the Photos menu's offer", () => {
  it("offers Move to for any pick of the sheet and Remove Name for a named one, none while Hidden Photos is open, and nothing once the page goes", async () => {
    const view = await page();
    type Offer = { hide: boolean; moveTo: boolean; removeName: boolean; showHidden: boolean };
    const offered = () => (commands.offerPhotos.mock.calls.at(-1) as unknown as [Offer])[0];
    await waitFor(() => expect(offered()).toEqual({ hide: false, moveTo: false, removeName: false, showHidden: true }));
    act(() => void fireEvent.click(screen.getByRole("button", { name: /^\u2068LOST\.JPG\u2069/ })));
    await waitFor(() => expect(offered()).toMatchObject({ moveTo: true, removeName: false, showHidden: true }));
    act(() => void fireEvent.click(screen.getByRole("button", { name: /^\u2068A1\.JPG\u2069/ })));
    await waitFor(() => expect(offered()).toMatchObject({ moveTo: true, removeName: true, showHidden: true }));
    commands.hiddenPhotos.mockResolvedValue({ photos: [], unreadable: [] });
    act(() => handlers.get("photos-menu-pressed")!({ payload: { act: "showHidden" } }));
    await screen.findByText("No photos are hidden.");
    await waitFor(() => expect(offered()).toMatchObject({ moveTo: false, removeName: false, hide: false, showHidden: true }));
    commands.movePhotos.mockClear();
    act(() => handlers.get("photos-menu-pressed")!({ payload: { act: "removeName" } }));
    expect(commands.movePhotos).not.toHaveBeenCalled();
    view.unmount();
    await waitFor(() => expect(offered()).toEqual({ hide: false, moveTo: false, removeName: false, showHidden: false }));
  });
});

describe("the Hidden Photos sheet's unhide", () => {
  it("ticks by its toggle, labels its button by the ticks, sends one unhide at a time and says what came of it", async () => {
    await page();
    const hidden = (ids: string[]) => ({ photos: ids.map((id) => ({ id, tile: "t", thumbnail: "h", body: "B1", model: "M", shotAtMs: 0 })), unreadable: [] });
    commands.hiddenPhotos.mockResolvedValue(hidden(["H1", "H2"]));
    fireEvent.click(screen.getByRole("tab", { name: "Job" }));
    fireEvent.click(screen.getByRole("button", { name: "Show hidden photos" }));
    const boxes = await screen.findAllByRole("checkbox");
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole("button", { name: "Done" })));
    const unhide = () => screen.getByRole("button", { name: /^Unhide/ }) as HTMLButtonElement;
    expect(unhide().disabled).toBe(true);
    expect(screen.getByRole("button", { name: "Select All" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Select All" }));
    expect(screen.getByRole("button", { name: "Select None" })).toBeTruthy();
    expect(unhide().textContent).toBe("Unhide 2 Photos");
    fireEvent.click(boxes[1]);
    expect(unhide().textContent).toBe("Unhide");
    let answer: (v: unknown) => void = () => {};
    commands.unhidePhotos.mockImplementation(() => new Promise((r) => (answer = r)));
    fireEvent.click(unhide());
    fireEvent.click(unhide());
    expect(commands.unhidePhotos).toHaveBeenCalledTimes(1);
    expect(commands.unhidePhotos).toHaveBeenCalledWith(7, ["H1"]);
    await act(async () => answer({ outcome: "refused", detail: { refusal: "uploading" } }));
    expect(await screen.findByText("This job's photos are being uploaded. Try again once that is done.")).toBeTruthy();
    commands.unhidePhotos.mockResolvedValue({ outcome: "done", detail: { count: 1 } });
    fireEvent.click(unhide());
    expect(await screen.findByText("Unhid 1 photo.")).toBeTruthy();
  });
});

describe("a drop on the Not matched photos", () => {
  it("moves the photos to nobody and says only what the drag says", async () => {
    await page();
    commands.movePhotos.mockResolvedValue({ outcome: "moved", detail: { count: 1, atMs: 9 } });
    const a1 = within(cardOf("Ann Lee")).getAllByRole("button", { name: /\.JPG\u2069, / })[0];
    const pile = document.querySelector(".pile-card") as HTMLElement;
    await drag(a1, pile);
    expect(say).toHaveBeenCalledWith("Over Not matched. Drop to move the photo there.");
    expect(commands.movePhotos).toHaveBeenCalledWith(7, ["/s/A1.JPG"], null);
    await waitFor(() => expect(commands.photoSheet).toHaveBeenCalledTimes(2));
    expect(say).toHaveBeenLastCalledWith("Moved the photo to \u2068Not matched\u2069.");
    expect(say).not.toHaveBeenCalledWith("Removed the name from the photo.");
  });
});

describe("a refused confirm", () => {
  it("says so as a fault and reads the sheet again only where the photo changed", async () => {
    const confirm = await boundaryPicked();
    commands.confirmPhoto.mockResolvedValue({ outcome: "refused", detail: { refusal: "changed" } });
    commands.photoSheet.mockClear();
    fireEvent.click(confirm);
    expect(await screen.findByText("That photo is no longer under \u2068Bo Zed\u2069, so it was not confirmed.")).toBeTruthy();
    await waitFor(() => expect(commands.photoSheet).toHaveBeenCalledTimes(1));
    await waitFor(() => expect((screen.getByRole("button", { name: /^Confirm \u2068Bo Zed\u2069/ }) as HTMLButtonElement).getAttribute("aria-disabled")).not.toBe("true"));
    commands.confirmPhoto.mockResolvedValue({ outcome: "refused", detail: { refusal: "nobody-there" } });
    commands.photoSheet.mockClear();
    fireEvent.click(screen.getByRole("button", { name: /^Confirm \u2068Bo Zed\u2069/ }));
    expect(await screen.findByText("That name has nobody to file a photo under yet. They have not been tapped.")).toBeTruthy();
    await new Promise((r) => setTimeout(r, 50));
    expect(commands.photoSheet).not.toHaveBeenCalled();
  });
});

describe("the Move to sheet's search", () => {
  it("finds a group by its label or its scope without accents, and says when nothing is like what was typed", () => {
    const g = (value: string, scope?: string) => ({ reading: "resolved" as const, key: `\u0000group\u0000class\u0000${value}\u0000${scope ?? ""}`, field: "class", dimension: "Class", value,
      scope: scope === undefined ? { kind: "job" as const } : { kind: "named" as const, value: scope }, scopeField: scope === undefined ? null : "School" });
    const v = view({ rows: [row("subject:1", "Cleo Moor")], groups: [] });
    const { unmount } = render(<MoveToSheet photos={[photo("/s/G.JPG", { group: g("4B") })]} view={v} move={() => {}} close={() => {}} />);
    expect(screen.queryByText("No group like that on this job.")).toBeNull();
    const search = screen.getByRole("searchbox", { hidden: true });
    fireEvent.change(search, { target: { value: "zz" } });
    expect(screen.getByText("No group like that on this job.")).toBeTruthy();
    unmount();
    const v2 = view({ rows: [row("subject:1", "Cleo Moor")], groups: [{ group: g("4B", "Écoles Nord"), narrowed: "kept" }, { group: g("5C"), narrowed: "kept" }] });
    render(<MoveToSheet photos={[photo("/s/G.JPG", { group: g("4B") })]} view={v2} move={() => {}} close={() => {}} />);
    const s2 = screen.getByRole("searchbox", { hidden: true });
    fireEvent.change(s2, { target: { value: "ecoles" } });
    expect(screen.getAllByRole("option", { hidden: true }).length).toBe(1);
    fireEvent.change(s2, { target: { value: "class: 5" } });
    expect(screen.getAllByRole("option", { hidden: true }).length).toBe(1);
    fireEvent.keyDown(s2, { key: "1", ctrlKey: true });
    fireEvent.change(screen.getByRole("searchbox", { hidden: true }), { target: { value: "qq" } });
    expect(screen.getByText("No name like that on this job.")).toBeTruthy();
  });
});

describe("a photo's menu", () => {
  const rowsOf = () => (commands.popupMenu.mock.calls.at(-1) as unknown as [{ kind: string; title?: string; enabled?: boolean }[]])[0].map((e) => [e.kind, e.title ?? null, e.enabled ?? null]);
  it("a disagreeing photo offers its tap's and its code's names first", async () => {
    commands.popupMenu.mockResolvedValue(null);
    const odd = photo("/s/ODD.JPG", { status: "tag-disagrees", subjects: [person(1)], tapped: [person(1)], tagged: { tagged: "subjects", subjects: [person(2)] } });
    commands.photoSheet.mockResolvedValue(answered(sheetOf([...photos, odd], {}, 0)));
    await page();
    fireEvent.contextMenu(screen.getByRole("button", { name: /^\u2068ODD\.JPG\u2069/ }), { clientX: 10, clientY: 10, button: 2 });
    await waitFor(() => expect(commands.popupMenu).toHaveBeenCalled());
    expect(rowsOf()).toEqual([
      ["header", "Its tap", null], ["item", "Move to \u2068Ann Lee\u2069", true],
      ["header", "Its access code", null], ["item", "Move to \u2068Bo Zed\u2069", true],
      ["separator", null, null],
      ["item", "Move to\u2026", true], ["item", "Remove Name", true], ["separator", null, null], ["item", "Hide Photo", true],
    ]);
  });
  it("two photos of a card: Hide 2 Photos; a photo waiting: Remove Name dimmed", async () => {
    commands.popupMenu.mockResolvedValue(null);
    await page();
    const [a1, a2] = within(cardOf("Ann Lee")).getAllByRole("button", { name: /\.JPG\u2069, / });
    fireEvent.click(a1);
    fireEvent.click(a2, { shiftKey: true });
    fireEvent.contextMenu(a2, { clientX: 10, clientY: 10, button: 2 });
    await waitFor(() => expect(commands.popupMenu).toHaveBeenCalled());
    expect(rowsOf()).toEqual([["item", "Move to\u2026", true], ["item", "Remove Name", true], ["separator", null, null], ["item", "Hide 2 Photos", true]]);
    fireEvent.contextMenu(screen.getByRole("button", { name: /^\u2068LOST\.JPG\u2069/ }), { clientX: 10, clientY: 10, button: 2 });
    await waitFor(() => expect(commands.popupMenu).toHaveBeenCalledTimes(2));
    expect(rowsOf()).toEqual([["item", "Move to\u2026", true], ["item", "Remove Name", false], ["separator", null, null], ["item", "Hide Photo", true]]);
  });
});

describe("the remembered tile size", () => {
  it("drops a stored size that answers after the operator changed it, and starts the next job there", async () => {
    let answer: (n: number) => void = () => {};
    commands.tileSize.mockReturnValueOnce(new Promise<number>((r) => (answer = r)) as never);
    const first = await page();
    const slider = screen.getByRole("slider", { name: "Photo size" }) as HTMLInputElement;
    fireEvent.input(slider, { target: { value: "200" } });
    await act(async () => answer(120));
    expect(slider.value).toBe("200");
    first.unmount();
    commands.tileSize.mockReturnValueOnce(new Promise(() => {}) as never);
    await page();
    expect((screen.getByRole("slider", { name: "Photo size" }) as HTMLInputElement).value).toBe("200");
    expect(document.querySelector<HTMLElement>(".jobpage")!.style.getPropertyValue("--tile-scale")).toBe("2");
  });
});
