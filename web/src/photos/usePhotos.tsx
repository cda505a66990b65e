// The photos of the open job as its page handles them: the sheet and its cards, the pick, the
// opened cards, the tile size, a drag in flight, the move routine and the landing that follows a
// move to the photos' new card.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type MouseEvent, type PointerEvent } from "react";

import { commands, events, type HourCycle, type PhotoDto } from "../bindings";
import { listenWhileLive } from "../listen";
import { menuAt, strictPoint, type MenuRow } from "../menus/menus";
import { askQuickLook } from "../standing/quickLook";
import { keepInPlace, noteAnchor, type Anchor } from "./anchor";
import { asksToHide, inTextField } from "./dialogs";
import { buildCards, instantOf, isGroupKey, moveTarget, pickRun, pickToggle, PILE, withFiled, withoutHidden, zoomed, type Cards, type Filed } from "./cards";
import { landFocus, noteFocus, type FocusNote } from "./focusAfter";
import { usePhotoSheet, waitOver, type SheetDoor } from "./sheet";
import type { TileHands } from "./Strip";
import { fileName, hideWords, moveRefusalWords, moveWords } from "./words";
import { isolated } from "../outside";

export type StripKit = { hands: TileHands; label: (p: PhotoDto) => string; scale: number; open: (card: string, opened: boolean, shown?: string[]) => void };

export type PhotoPick = { card: string | null; ids: string[]; anchor: string | null };
const NO_PICK: PhotoPick = { card: null, ids: [], anchor: null };

// The pick with only the photos `keeps` holds; none left is no pick, and a dropped anchor moves to
// the first photo kept.
function pickKeeping(p: PhotoPick, keeps: (id: string) => boolean): PhotoPick {
  const ids = p.ids.filter(keeps);
  return ids.length === p.ids.length ? p : ids.length === 0 ? NO_PICK : { ...p, ids, anchor: ids.includes(p.anchor ?? "") ? p.anchor : ids[0] };
}

type Landing = { ids: string[]; card: string | null; after: number; press: boolean };
type Drag = { ids: string[]; from: string; over: string | null; x: number; y: number };
// The page's own larger view: the photo shown, the card it was opened on (none for a photo
// picked outside the cards), and the photos its arrows walk.
export type Viewer = { card: string | null; walk: string[]; at: string };

// The tile size is the page's, not the job's: kept across jobs for the page's life.
let pagePercent: number | null = null;

export function utcTimeFormat(cycle: HourCycle | null): (ms: number) => string {
  const hourCycle = cycle === "twenty-four-hour" ? "h23" : cycle === "twelve-hour" ? "h12" : undefined;
  const f = new Intl.DateTimeFormat(undefined, { timeStyle: "medium", timeZone: "UTC", ...(hourCycle ? { hourCycle } : {}) });
  return (ms) => f.format(ms);
}

// An act's instant in the operator's own zone and hour cycle: the time alone today, else the day
// and the time.
export function localWhenFormat(cycle: HourCycle | null): (ms: number) => string {
  const hourCycle = cycle === "twenty-four-hour" ? "h23" : cycle === "twelve-hour" ? "h12" : undefined;
  const time = new Intl.DateTimeFormat(undefined, { timeStyle: "short", ...(hourCycle ? { hourCycle } : {}) });
  const day = new Intl.DateTimeFormat(undefined, { dateStyle: "medium" });
  return (ms) => {
    const at = new Date(ms);
    return at.toDateString() === new Date().toDateString() ? time.format(at) : `${day.format(at)}, ${time.format(at)}`;
  };
}

export type PhotosFacts = {
  job: number;
  device: string;
  separators: string;
  namesPulledAtMs: number | null;
  // The job's sheet as the page above reads it.
  sheet: SheetDoor;
  downloading: boolean;
  // Whether the job's upload waits in the queue or runs.
  uploading: boolean;
  // Whether the names list draws this person or group card now.
  drawn: (key: string) => boolean;
  // A person's name or a group's label.
  nameOf: (key: string) => string;
  selectRow: (key: string | null) => void;
  showPhotoTab: () => void;
  say: (text: string) => void;
  tell: (text: string, fault: boolean) => void;
  // Takes down the plain notice shown: a landed move makes what the last one said of its photos
  // untrue, though its own words may only be spoken.
  dropNotice: () => void;
  // The visible part of the list, where drops count.
  list: () => HTMLElement | null;
  // The page's acts on photos: the hide question, the Move to sheet and the Hidden Photos sheet.
  hide: (ids: string[]) => void;
  moveTo: (ids: string[]) => void;
  showHidden: () => void;
  hiddenOpen: boolean;
  // Whether a hide question stands.
  hideAsked: boolean;
  // The names list's selected row.
  selectedRow: string | null;
  // Whether the job switcher is open over the page: no zoom is offered meanwhile.
  switching: boolean;
};

export type Photos = {
  door: SheetDoor;
  cards: Cards | null;
  pick: PhotoPick;
  setPick: (p: PhotoPick) => void;
  picked: PhotoDto[];
  opened: Set<string>;
  // Opens a card's strip, or closes it keeping on that card's pick only the photos `shown` still draws.
  open: (card: string, opened: boolean, shown?: string[]) => void;
  percent: number;
  // Whether the sheet holds photos: only then is the size drawn, offered and stepped.
  hasPhotos: boolean;
  scale: number;
  slide: (percent: number) => void;
  keep: (percent: number) => void;
  zoom: (larger: boolean) => void;
  hands: TileHands;
  // What every strip is drawn with: the same object until the tile size or the labels' words change.
  kit: StripKit;
  drag: Drag | null;
  move: (ids: string[], key: string | null, quiet: boolean, press?: { name: string; confirm: boolean }) => Promise<{ atMs: number; after: number } | null>;
  removeName: (ids: string[]) => void;
  // Picks the photos on whichever card holds the first once a sheet read after `after` arrives.
  follow: (ids: string[], after: number) => void;
  // A display-coordinate instant as a medium time in UTC, in the operator's hour cycle.
  time: (ms: number) => string;
  // A move's instant in the operator's own zone, in the operator's hour cycle.
  when: (ms: number) => string;
  showPhotoTab: () => void;
  enter: (card: string) => void;
  look: (card: string) => void;
  viewer: Viewer | null;
  setViewer: (v: Viewer | null) => void;
  // Puts the larger view away and gives focus back to the photo it showed.
  closeViewer: () => void;
  pickIn: (card: string, ids: string[], anchor: string | null) => void;
  // Where the focus should go once these photos leave the sheet; null where nowhere is noted.
  focusNote: (ids: string[]) => FocusNote | null;
  // Moves the focus as noted once the sheet of this re-read generation, or a later one, is drawn.
  focusOnceRead: (note: FocusNote, generation: number) => void;
  // Draws the photos of an answered hide gone until the sheet of this re-read generation comes.
  hid: (ids: string[], generation: number) => void;
};

export function usePhotos(f: PhotosFacts): Photos {
  const { job } = f;
  const door = usePhotoSheet(job, { downloading: f.downloading, uploading: f.uploading, namesPulledAtMs: f.namesPulledAtMs }, f.sheet);
  const sheetCards = useMemo(() => (door.sheet === null ? null : buildCards(door.sheet)), [door.sheet]);
  // The moves answered since the sheet drawn was read: their photos are drawn where they were filed,
  // in the strips and in the inspector, until a sheet read after them (or its failure) comes.
  const [filed, setFiled] = useState<(Filed & { after: number })[]>([]);
  const standing = useMemo(() => filed.filter((m) => !waitOver(door, m.after)), [filed, door]);
  useEffect(() => {
    if (standing.length < filed.length) setFiled(standing);
  }, [standing, filed]);
  // The hides answered since the sheet drawn was read: their photos are drawn gone until a sheet
  // read after them (or its failure) comes.
  const [gone, setGone] = useState<{ ids: string[]; after: number }[]>([]);
  const goneStanding = useMemo(() => gone.filter((h) => !waitOver(door, h.after)), [gone, door]);
  useEffect(() => {
    if (goneStanding.length < gone.length) setGone(goneStanding);
  }, [goneStanding, gone]);
  const cards = useMemo(
    () => (sheetCards === null ? null : withoutHidden(withFiled(sheetCards, standing), goneStanding.map((h) => h.ids))),
    [sheetCards, standing, goneStanding],
  );
  const [pick, setPick] = useState<PhotoPick>(NO_PICK);
  const [opened, setOpened] = useState<Set<string>>(new Set());
  const [percent, setPercent] = useState(pagePercent ?? 100);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [viewer, setViewer] = useState<Viewer | null>(null);
  const [cycle, setCycle] = useState<HourCycle | null>(null);
  const landing = useRef<Landing | null>(null);
  const facts = useRef(f);
  facts.current = f;

  useEffect(() => {
    commands.hourCycle().then(setCycle, () => {});
  }, []);
  const time = useMemo(() => utcTimeFormat(cycle), [cycle]);
  const when = useMemo(() => localWhenFormat(cycle), [cycle]);

  // Another job drops the pick, the opened cards and every act in flight.
  useEffect(() => {
    setPick(NO_PICK);
    setOpened(new Set());
    setDrag(null);
    setViewer(null);
    landing.current = null;
    const leaving = () => void askQuickLook(job, [], null, "close");
    if (pagePercent !== null) return leaving;
    let live = true;
    commands.tileSize().then(
      (p) => live && pagePercent === null && setPercent(p),
      () => {},
    );
    return () => {
      live = false;
      leaving();
    };
  }, [job]);

  // A fresh sheet: the pick keeps only the photos still on its card, and a queued landing settles.
  // A sheet read before the one a move asked for may already show the moved photos on their new
  // card; the pick keeps them until the move's own sheet settles where they landed.
  useEffect(() => {
    if (cards === null) return;
    const pending = landing.current !== null && !waitOver(door, landing.current.after) ? new Set(landing.current.ids) : null;
    setPick((p) => {
      if (p.card === null) return p;
      const on = new Set((cards.map.get(p.card) ?? []).map((x) => x.id));
      return pickKeeping(p, (id) => on.has(id) || (pending?.has(id) === true && cards.byId.has(id)));
    });
    const l = landing.current;
    if (l === null || !waitOver(door, l.after)) return;
    const cardOf = l.card ?? [...cards.map.entries()].find(([, ps]) => ps.some((p) => p.id === l.ids[0]))?.[0] ?? null;
    const on = new Set((cardOf === null ? [] : (cards.map.get(cardOf) ?? [])).map((p) => p.id));
    const settled = cardOf !== null && l.ids.every((id) => on.has(id));
    if (!settled) {
      if (l.press || door.failed > l.after) landing.current = null;
      return;
    }
    landing.current = null;
    setPick({ card: cardOf, ids: l.ids, anchor: l.ids[0] });
    if (cardOf !== PILE && !isGroupKey(cardOf)) facts.current.selectRow(cardOf);
    else if (l.card === null) facts.current.selectRow(null);
    if (!l.press) focusTile(cardOf, l.ids[0]);
  }, [cards, door]);

  // Selecting another name row takes the pick to that person's card where every picked photo is on
  // it, and lets it go otherwise; a pick in the calibration panel, the pile or a group stays.
  useEffect(() => {
    const row = f.selectedRow;
    setPick((p) => {
      if (row === null || p.card === null || p.card === row || p.card === PILE || isGroupKey(p.card)) return p;
      const on = new Set((cards?.map.get(row) ?? []).map((x) => x.id));
      return p.ids.every((id) => on.has(id)) ? { ...p, card: row } : NO_PICK;
    });
  }, [f.selectedRow]);

  const picked = useMemo(() => (cards === null ? [] : pick.ids.map((id) => cards.byId.get(id)).filter((p): p is PhotoDto => p !== undefined)), [cards, pick]);

  const hasPhotos = (door.sheet?.photos.photos.length ?? 0) > 0;
  const scale = hasPhotos ? percent / 100 : 1;
  // A resize keeps the selected name, or else the first name in view, where it was on screen.
  const anchor = useRef<Anchor | null>(null);
  const slide = useCallback((p: number) => {
    anchor.current = noteAnchor(facts.current.list(), facts.current.selectedRow);
    pagePercent = p;
    setPercent(p);
  }, []);
  useLayoutEffect(() => {
    if (anchor.current !== null) keepInPlace(facts.current.list(), anchor.current);
    anchor.current = null;
  }, [percent]);
  const keep = useCallback((p: number) => {
    void commands.chooseTileSize(p).catch(() => {});
  }, []);
  const dragging = drag !== null;
  const zoom = useCallback(
    (larger: boolean) => {
      if (dragging || document.querySelector("dialog[open]")) return;
      const next = zoomed(pagePercent ?? percent, larger);
      slide(next);
      keep(next);
    },
    [dragging, percent, slide, keep],
  );
  useEffect(() => listenWhileLive(events.tileZoom, ({ payload }) => zoom(payload.larger)), [zoom]);
  useEffect(() => {
    // Ctrl+= steps up only while there are photos to grow, and never with Alt or the system key.
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key === "=" && e.ctrlKey && !e.metaKey && !e.altKey && hasPhotos) {
        e.preventDefault();
        zoom(true);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [zoom, hasPhotos]);
  useEffect(() => {
    const zooms = hasPhotos && !f.switching;
    void commands.offerTileZoom(zooms && percent < 300, zooms && percent > 100).catch(() => {});
  }, [hasPhotos, percent, f.switching]);
  useEffect(() => () => void commands.offerTileZoom(false, false).catch(() => {}), []);

  const move = useCallback(
    async (ids: string[], key: string | null, quiet: boolean, press?: { name: string; confirm: boolean }) => {
      const { job, device, drawn, nameOf, tell, say, selectRow, dropNotice } = facts.current;
      const to = moveTarget(key);
      const sheetNow = cards;
      const groups = ids.every((id) => (sheetNow?.byId.get(id)?.group ?? null) !== null);
      let answer;
      try {
        answer = press?.confirm && key !== null ? await commands.confirmPhoto(job, ids[0], key) : await commands.movePhotos(job, ids, to);
      } catch {
        return null;
      }
      if (answer.outcome === "refused") {
        tell(moveRefusalWords(answer.detail, device, press?.name ?? null), true);
        if (answer.detail.refusal === "changed") {
          const after = door.reread();
          if (press) landing.current = { ids, card: null, after: after - 1, press: true };
        }
        return null;
      }
      dropNotice();
      const inView = key === null || drawn(key);
      const after = door.reread() - 1;
      if (!press?.confirm) setFiled((m) => [...m, { ids, key, atMs: answer.detail.atMs, after }]);
      if (inView && (!press || ids.length === 1)) {
        landing.current = { ids, card: key ?? PILE, after, press: press !== undefined };
        if (key !== null && !isGroupKey(key)) selectRow(key);
      }
      if (!inView && key !== null) tell(moveWords.moved(ids.length, nameOf(key)), false);
      if (key === null && !quiet) say(moveWords.removed(ids.length, groups));
      return { atMs: answer.detail.atMs, after };
    },
    [cards, door],
  );

  const removeName = useCallback(
    (ids: string[]) => {
      const having = ids.filter((id) => {
        const p = cards?.byId.get(id);
        return p !== undefined && (p.subjects.length > 0 || p.group !== null);
      });
      if (having.length > 0) void move(having, null, false);
    },
    [cards, move],
  );

  const cardIds = (card: string) => (cards?.map.get(card) ?? []).map((p) => p.id);
  const choose = (card: string, ids: string[], anchor: string | null) => {
    setPick(ids.length === 0 ? NO_PICK : { card, ids, anchor });
    if (card !== PILE && !isGroupKey(card)) facts.current.selectRow(card);
    else facts.current.selectRow(null);
    if (isGroupKey(card)) facts.current.showPhotoTab();
  };

  // Pressing, then dragging once the pointer has moved 6 pixels.
  const pressed = useRef<{ x: number; y: number; card: string; id: string } | null>(null);
  const dragNow = useRef<Drag | null>(null);
  dragNow.current = drag;
  const targetAt = (x: number, y: number): string | null => {
    const list = facts.current.list();
    if (list) {
      // The visible part of the list: below the notices docked at its top, above the size slider.
      const r = list.getBoundingClientRect();
      const dock = list.querySelector(":scope > .notice-dock")?.getBoundingClientRect();
      const bar = list.querySelector(":scope > .tile-size-bar")?.getBoundingClientRect();
      const top = Math.max(r.top, dock?.bottom ?? r.top);
      const bottom = Math.min(r.bottom, bar?.top ?? r.bottom);
      if (x < r.left || x > r.right || y < top || y > bottom) return null;
    }
    const under = (document.elementsFromPoint?.(x, y) ?? []).filter((e): e is HTMLElement => e instanceof HTMLElement && e.dataset.drop !== undefined);
    if (under.length === 0) return null;
    const area = (e: HTMLElement) => {
      const r = e.getBoundingClientRect();
      return r.width * r.height;
    };
    under.sort((a, b) => area(a) - area(b));
    return under[0].dataset.drop ?? null;
  };
  const overWords = (over: string | null, n: number) => {
    if (over === null) return moveWords.overNothing;
    if (over === PILE) return moveWords.overPile(n);
    if (isGroupKey(over)) return moveWords.overGroup(facts.current.nameOf(over), n);
    return moveWords.overPerson(facts.current.nameOf(over), n);
  };
  useEffect(() => {
    const moved = (e: globalThis.PointerEvent) => {
      const p = pressed.current;
      if (p === null) return;
      const d = dragNow.current;
      if (d === null) {
        if (Math.hypot(e.clientX - p.x, e.clientY - p.y) < 6) return;
        const ids = pickRef.current.card === p.card && pickRef.current.ids.includes(p.id) ? pickRef.current.ids : [p.id];
        facts.current.say(moveWords.pickedUp(ids.length));
        setDrag({ ids, from: p.card, over: null, x: e.clientX, y: e.clientY });
        return;
      }
      const over = targetAt(e.clientX, e.clientY);
      if (over !== d.over) facts.current.say(overWords(over, d.ids.length));
      setDrag({ ...d, over, x: e.clientX, y: e.clientY });
    };
    const up = () => {
      const d = dragNow.current;
      pressed.current = null;
      if (d === null) return;
      setDrag(null);
      if (d.over === null || d.over === d.from) {
        facts.current.say(moveWords.putBack);
        focusTile(d.from, d.ids[0]);
        return;
      }
      const name = d.over === PILE ? "Not matched" : facts.current.nameOf(d.over);
      facts.current.say(moveWords.moved(d.ids.length, name));
      void move(d.ids, d.over === PILE ? null : d.over, true);
    };
    // Escape drops nothing: the photos go back where they were, and the pick stays as it was.
    const cancel = (e: globalThis.KeyboardEvent) => {
      if (e.key !== "Escape" || dragNow.current === null) return;
      e.preventDefault();
      e.stopPropagation();
      pressed.current = null;
      dragNow.current = null;
      setDrag(null);
      facts.current.say(moveWords.putBack);
    };
    window.addEventListener("pointermove", moved);
    window.addEventListener("pointerup", up);
    window.addEventListener("keydown", cancel, true);
    return () => {
      window.removeEventListener("pointermove", moved);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("keydown", cancel, true);
    };
  }, [move]);
  const pickRef = useRef(pick);
  pickRef.current = pick;

  const label = useCallback((p: PhotoDto) => `${isolated(fileName(p.id, f.separators))}, ${time(instantOf(p))}`, [f.separators, time]);
  const handsNow: TileHands = {
    click: (e, card, id) => {
      const ids = cardIds(card);
      if (e.ctrlKey || e.metaKey) choose(card, pickToggle(ids, pick.card === card ? pick.ids : [], id), id);
      else if (e.shiftKey && pick.card === card && pick.anchor !== null) choose(card, pickRun(ids, pick.anchor, id), pick.anchor);
      else choose(card, [id], id);
    },
    doubleClick: () => f.showPhotoTab(),
    key: (e, card, id) => {
      const ids = cardIds(card);
      const strip = (e.currentTarget.closest("[data-strip]") as HTMLElement | null) ?? null;
      const tiles = [...(strip?.querySelectorAll<HTMLElement>(".tile[data-photo]") ?? [])];
      const at = tiles.findIndex((t) => t.dataset.photo === id);
      const to =
        e.key === "ArrowLeft" ? at - 1 : e.key === "ArrowRight" ? at + 1 : e.key === "Home" ? 0 : e.key === "End" ? tiles.length - 1 : null;
      if (to !== null) {
        e.preventDefault();
        // Past the last tile lies the plus button or "Show Fewer": moving onto it clears the pick.
        const after = to === tiles.length && !e.shiftKey ? strip?.querySelector<HTMLElement>(".more-photos, .fewer") : null;
        if (after) {
          setPick(NO_PICK);
          after.focus();
          e.stopPropagation();
          return;
        }
        const target = tiles[Math.max(0, Math.min(tiles.length - 1, to))];
        const next = target.dataset.photo!;
        if (e.shiftKey && pick.card === card && pick.anchor !== null) choose(card, pickRun(ids, pick.anchor, next), pick.anchor);
        else choose(card, [next], next);
        target.focus();
        return;
      }
      if (e.key === "ArrowUp" || e.key === "ArrowDown") {
        e.preventDefault();
        e.stopPropagation();
        const target = lineStep(tiles, at, e.key === "ArrowDown");
        if (target !== null) {
          const next = target.dataset.photo!;
          if (e.shiftKey && pick.card === card && pick.anchor !== null) choose(card, pickRun(ids, pick.anchor, next), pick.anchor);
          else choose(card, [next], next);
          target.focus();
        } else if (!e.shiftKey) {
          // At the strip's edge: on to the row above or below.
          const row = e.currentTarget.closest<HTMLElement>(".card");
          row?.focus();
          row?.dispatchEvent(new KeyboardEvent("keydown", { key: e.key, bubbles: true }));
        }
        return;
      }
      if (e.key === " ") {
        e.preventDefault();
        const inPick = pick.card === card && pick.ids.includes(id);
        if (!inPick) choose(card, [id], id);
        setViewer({ card, walk: inPick && pick.ids.length > 1 ? pick.ids : ids, at: id });
      } else if (asksToHide(e)) {
        e.preventDefault();
        f.hide(pick.card === card && pick.ids.includes(id) ? pick.ids : [id]);
      } else if (e.key === "Enter") {
        e.preventDefault();
        f.showPhotoTab();
      } else if (e.key === "Escape") {
        e.preventDefault();
        setPick(NO_PICK);
        (e.currentTarget.closest(".card") as HTMLElement | null)?.focus();
      }
      e.stopPropagation();
    },
    pointerDown: (e: PointerEvent, card, id) => {
      if (e.button !== 0) return;
      pressed.current = { x: e.clientX, y: e.clientY, card, id };
    },
    menu: (e: MouseEvent, card, id) => {
      e.preventDefault();
      const ids = pick.card === card && pick.ids.includes(id) ? pick.ids : [id];
      if (ids.length === 1 && !(pick.card === card && pick.ids.includes(id))) choose(card, [id], id);
      const tile = e.currentTarget as HTMLElement;
      void menuAt(strictPoint(e, () => { const r = tile.getBoundingClientRect(); return { x: r.left, y: r.bottom + 4 }; }), menuRows(ids));
    },
  };
  const handsRef = useRef(handsNow);
  handsRef.current = handsNow;
  // The tiles' hands, the same for the page's life: each press goes to this render's acts.
  const hands = useMemo<TileHands>(() => ({
    click: (e, card, id) => handsRef.current.click(e, card, id),
    doubleClick: (card, id) => handsRef.current.doubleClick(card, id),
    key: (e, card, id) => handsRef.current.key(e, card, id),
    pointerDown: (e, card, id) => handsRef.current.pointerDown(e, card, id),
    menu: (e, card, id) => handsRef.current.menu(e, card, id),
  }), []);

  // A tile's menu: the tap's and the code's person for one photo that has them disagree, then
  // Move to…, Remove Name or Remove Group, and Hide.
  const menuRows = (ids: string[]): MenuRow[] => {
    const list = ids.map((x) => cards?.byId.get(x)).filter((p): p is PhotoDto => p !== undefined);
    const rows: MenuRow[] = [];
    const one = list.length === 1 ? list[0] : null;
    if (one && one.moved === null && one.status === "tag-disagrees") {
      const code = one.tagged?.tagged === "subjects" ? one.tagged.subjects : [];
      const side = (refs: typeof code) => (refs.length === 1 && refs[0].key !== null && f.drawn(refs[0].key) ? refs[0].key : null);
      const tapKey = side(one.tapped);
      const codeKey = side(code);
      if (tapKey !== null && codeKey !== null) {
        rows.push({ kind: "header", title: "Its tap" }, { kind: "item", title: moveWords.moveToName(f.nameOf(tapKey)), choose: () => void move(ids, tapKey, false) });
        rows.push({ kind: "header", title: "Its access code" }, { kind: "item", title: moveWords.moveToName(f.nameOf(codeKey)), choose: () => void move(ids, codeKey, false) });
        rows.push({ kind: "separator" });
      }
    }
    const groups = list.length > 0 && list.every((p) => p.group !== null);
    rows.push({ kind: "item", title: moveWords.moveTo, choose: () => f.moveTo(ids) });
    rows.push({ kind: "item", title: moveWords.removeName(groups), enabled: list.some((p) => p.subjects.length > 0 || p.group !== null), choose: () => removeName(ids) });
    rows.push({ kind: "separator" }, { kind: "item", title: hideWords.label(ids.length), choose: () => f.hide(ids) });
    return rows;
  };

  // The native Photos menu: what it offers, and its presses. Hide asks for picked photos on a
  // person's row only, and not while the focus is in a text field or a hide question stands.
  const pickedOn = picked.length > 0 && pick.card !== null;
  const [typing, setTyping] = useState(() => inTextField(document.activeElement));
  useEffect(() => {
    const into = (e: FocusEvent) => setTyping(inTextField(e.target));
    const out = (e: FocusEvent) => setTyping(inTextField(e.relatedTarget));
    document.addEventListener("focusin", into);
    document.addEventListener("focusout", out);
    return () => {
      document.removeEventListener("focusin", into);
      document.removeEventListener("focusout", out);
    };
  }, []);
  const onPersonRow = (card: string | null) => card !== null && card !== PILE && !isGroupKey(card);
  const pickedRef = useRef(picked);
  pickedRef.current = picked;
  const offer = {
    hide: pickedOn && onPersonRow(pick.card) && !f.hiddenOpen && !typing && !f.hideAsked,
    moveTo: picked.length > 0 && !f.hiddenOpen,
    removeName: !f.hiddenOpen && picked.some((p) => p.subjects.length > 0 || p.group !== null),
    showHidden: true,
  };
  const offerKey = JSON.stringify(offer);
  useEffect(() => {
    void commands.offerPhotos?.(JSON.parse(offerKey))?.catch(() => {});
  }, [offerKey]);
  useEffect(() => () => void commands.offerPhotos?.({ hide: false, moveTo: false, removeName: false, showHidden: false })?.catch(() => {}), []);
  useEffect(
    () =>
      listenWhileLive(events.photosMenuPressed, ({ payload }) => {
        const { act } = payload;
        const now = facts.current;
        if (act === "showHidden") return now.showHidden();
        const ids = pickRef.current.ids;
        if (ids.length === 0 || now.hiddenOpen) return;
        if (act === "hide") {
          const onSheet = pickedRef.current.map((p) => p.id);
          if (onSheet.length > 0 && onPersonRow(pickRef.current.card)) now.hide(onSheet);
        }
        else if (act === "moveTo") now.moveTo(ids);
        else removeName(ids);
      }),
    [removeName],
  );

  const open = useCallback((card: string, isOpen: boolean, shown?: string[]) => {
    setOpened((o) => {
      const next = new Set(o);
      if (isOpen) next.add(card);
      else next.delete(card);
      return next;
    });
    if (isOpen || shown === undefined) return;
    const still = new Set(shown);
    setPick((p) => (p.card === card ? pickKeeping(p, (id) => still.has(id)) : p));
  }, []);

  const kit = useMemo<StripKit>(() => ({ hands, label, scale, open }), [hands, label, scale, open]);

  // Into a card's strip: its first picked tile, else its first tile, picked.
  const enter = (card: string) => {
    const list = cards?.map.get(card) ?? [];
    if (list.length === 0) return;
    const at = pick.card === card && pick.ids.length > 0 ? pick.ids[0] : list[0].id;
    if (!(pick.card === card && pick.ids.length > 0)) choose(card, [at], at);
    focusTile(card, at);
  };
  // Space on a row: the pick in the viewer where it lives on that row, else as Enter.
  const look = (card: string) => {
    if (pick.card === card && pick.ids.length > 0) setViewer({ card, walk: pick.ids.length > 1 ? pick.ids : cardIds(card), at: pick.anchor ?? pick.ids[0] });
    else enter(card);
  };

  const closeViewer = () => {
    if (viewer === null) return;
    setViewer(null);
    if (viewer.card !== null) focusTile(viewer.card, viewer.at);
  };

  // File → Preview Photo: the larger view of the pick, or away with it where it shows; nothing
  // without a pick. It opens on the focused tile where that is picked, else the anchor, else the
  // first picked photo.
  const quickLook = () => {
    if (viewer !== null) return closeViewer();
    if (picked.length === 0) return;
    const focused = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const at =
      focused?.matches(".tile[data-photo]") && focused.dataset.card === pick.card && pick.ids.includes(focused.dataset.photo!)
        ? focused.dataset.photo!
        : pick.anchor !== null && pick.ids.includes(pick.anchor) ? pick.anchor : pick.ids[0];
    setViewer({ card: pick.card, walk: pick.ids.length > 1 || pick.card === null ? pick.ids : cardIds(pick.card), at });
  };
  const quickLookNow = useRef(quickLook);
  quickLookNow.current = quickLook;
  useEffect(() => listenWhileLive(events.quickLook, () => quickLookNow.current()), []);
  // The menu's Preview Photo is offered while a photo is picked or shown larger.
  const looking = picked.length > 0 || viewer !== null;
  useEffect(() => {
    void commands.offerQuickLook(looking).catch(() => {});
  }, [looking]);
  useEffect(() => () => void commands.offerQuickLook(false).catch(() => {}), []);

  const follow = useCallback((ids: string[], after: number) => {
    landing.current = { ids, card: null, after, press: true };
  }, []);

  // The focus to move once a sheet is drawn, and where it stood when that was asked: a person who
  // has put the focus somewhere else meanwhile (the photos went before the sheet came) keeps it there.
  const focusing = useRef<{ note: FocusNote; generation: number; from: Element | null } | null>(null);
  useEffect(() => {
    const wait = focusing.current;
    if (wait === null || (door.applied < wait.generation && door.failed < wait.generation)) return;
    focusing.current = null;
    const now = document.activeElement;
    const moved = now !== null && now !== document.body && now !== wait.from;
    if (door.applied >= wait.generation && !moved) landFocus(wait.note, facts.current.list());
  }, [door.applied, door.failed]);
  const focusNote = (ids: string[]) => (cards === null ? null : noteFocus(cards, f.list(), ids));
  const focusOnceRead = useCallback((note: FocusNote, generation: number) => {
    focusing.current = { note, generation, from: document.activeElement };
  }, []);
  // A hide answered: its photos leave the cards at once, the sheet of `generation` drawing them after.
  const hid = useCallback((ids: string[], generation: number) => {
    setGone((h) => [...h, { ids, after: generation - 1 }]);
  }, []);

  return { door, cards, pick, setPick, picked, opened, open, percent, hasPhotos, scale, slide, keep, zoom, hands, kit, drag, move, removeName, follow, time, when, showPhotoTab: () => facts.current.showPhotoTab(),
    enter, look, viewer, setViewer, closeViewer, pickIn: choose, focusNote, focusOnceRead, hid };
}

// The nearest tile on the line above or below (lines told apart in 4-pixel steps, then by the
// distance between centres); null at the strip's edge.
export function lineStep(tiles: HTMLElement[], at: number, down: boolean): HTMLElement | null {
  const boxes = tiles.map((t) => t.getBoundingClientRect());
  const line = (i: number) => Math.round(boxes[i].top / 4);
  const here = line(at);
  const others = tiles.map((_, i) => i).filter((i) => (down ? line(i) > here : line(i) < here));
  if (others.length === 0) return null;
  const next = down ? Math.min(...others.map(line)) : Math.max(...others.map(line));
  const centre = (i: number) => boxes[i].left + boxes[i].width / 2;
  const best = others.filter((i) => line(i) === next).sort((a, b) => Math.abs(centre(a) - centre(at)) - Math.abs(centre(b) - centre(at)))[0];
  return tiles[best];
}

function focusTile(card: string, id: string) {
  requestAnimationFrame(() =>
    [...document.querySelectorAll<HTMLElement>(".tile[data-photo]")].find((t) => t.dataset.card === card && t.dataset.photo === id)?.focus(),
  );
}

// The photo size slider at the foot of the names list: moving the thumb sets the size at each step;
// the input's change (the thumb let go, or a keyboard step) keeps it. React's onChange follows every
// input, so the native change event is listened to directly.
export function TileSizeBar({ photos }: { photos: Photos }) {
  const input = useRef<HTMLInputElement>(null);
  const keep = useRef(photos.keep);
  keep.current = photos.keep;
  useEffect(() => {
    const element = input.current;
    if (element === null) return;
    const kept = () => keep.current(Number(element.value));
    element.addEventListener("change", kept);
    return () => element.removeEventListener("change", kept);
  }, []);
  return (
    <div className="tile-size-bar">
      <input
        ref={input}
        type="range"
        className="tile-size"
        min={100}
        max={300}
        step={5}
        value={photos.percent}
        aria-label="Photo size"
        aria-valuetext={`${photos.percent}%`}
        style={{ "--fill": String((photos.percent - 100) / 200) } as CSSProperties}
        onChange={(e) => photos.slide(Number(e.currentTarget.value))}
      />
    </div>
  );
}
