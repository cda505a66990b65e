// The uploads control of the title bar and its popover: the queue's strip, a tree of the rows with
// their photos and fixes, and a footer with the storage used and whether the machine stays awake.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";

import { commands, type FixMenuItems, type JobKey } from "../bindings";
import { sleepSentence } from "../KeepAwakeBox";
import { menuAt, simplePoint, type MenuRow, type Point } from "../menus/menus";
import { fixMenuItems } from "../menus/fixItems";
import { SystemSymbol } from "../standing/SystemSymbol";
import type { SymbolName } from "../symbols";
import {
  allFixes,
  controlLabel,
  controlShown,
  dotShown,
  elsewhereLogin,
  elsewhereRows,
  failureText,
  fileName,
  fixIsGroup,
  fixKey,
  fixLines,
  fraction,
  gbText,
  headState,
  isActive,
  notConfirmedText,
  ownRows,
  queueStopText,
  shapeOf,
  statusOf,
  toFixOf,
  whoText,
  type Head,
  type Piece,
  type Shape,
} from "./boardWords";
import { useBoard, type Board } from "./holder";
import type { FailureShown, FixShown, UploadRow, UploadsShown } from "./shown";
import { isolated, Outside } from "../outside";

export type BoardCallbacks = {
  onOpenJob: (job: JobKey, name: string) => void;
  onUploadAgain: (job: JobKey, name: string) => void;
};

const percent = (f: number) => `${(Math.min(1, Math.max(0, f)) * 100).toFixed(1)}%`;

function Meter({ value, moving, label }: { value: number; moving?: boolean; label?: string }) {
  return (
    <span className={moving ? "upload-meter moving" : "upload-meter"} role="presentation" aria-label={label}>
      <i style={{ width: percent(value) }} />
    </span>
  );
}

// The control's drawing: the plain symbol while idle, else a small glyph over a bar.
export function ProgressGlyph({ shape }: { shape: Shape }) {
  if (shape.shape === "idle") return <SystemSymbol name="arrow.up.circle" />;
  const glyph: SymbolName = shape.shape === "uploading" ? "arrow.up" : shape.shape === "paused" ? "pause" : "exclamationmark";
  return (
    <span className={`uploads-glyph ${shape.shape}`}>
      <SystemSymbol name={glyph} />
      <span className={shape.shape === "uploading" ? "uploads-bar" : "uploads-bar grey"}>
        <i style={{ width: percent(shape.fraction) }} />
      </span>
    </span>
  );
}

// A key as an attribute selector's quoted value.
function quoted(key: string): string {
  return key.replace(/["\\]/g, "\\$&");
}

function focusSearch() {
  const field =
    document.querySelector<HTMLInputElement>('.titlebar input[type="search"]') ??
    document.querySelector<HTMLInputElement>('input[type="search"]');
  field?.focus();
}

function nobodyFocused(): boolean {
  return document.activeElement === null || document.activeElement === document.body;
}

// The board of the reading held above it (BoardHolder), drawn again at each reading alone.
export function HeldUploadsBoard({ callbacks }: { callbacks: BoardCallbacks }) {
  const board = useBoard();
  return board ? <UploadsBoard board={board} callbacks={callbacks} /> : null;
}

// The control and, while open, the popover. Rendered into the title bar by the screens.
export function UploadsBoard({ board, callbacks }: { board: Board; callbacks: BoardCallbacks }) {
  const { reading, platform, popover } = board;
  const shown = controlShown(reading);
  const control = useRef<HTMLButtonElement>(null);
  const wasShown = useRef(false);
  useEffect(() => {
    if (wasShown.current && !shown && nobodyFocused()) focusSearch();
    wasShown.current = shown;
  }, [shown]);

  const close = useCallback(() => {
    const inside = document.getElementById("uploads-popover")?.contains(document.activeElement) ?? false;
    board.setOpen(false);
    if (inside) control.current?.focus();
  }, [board]);

  if (!shown || reading === null) return null;
  const shape = shapeOf(reading);
  const dot = dotShown(reading);
  return (
    <span className="uploads-anchor">
      <button
        ref={control}
        className="uploads-control"
        aria-label={controlLabel(reading, platform)}
        aria-expanded={popover.open}
        aria-controls={popover.open ? "uploads-popover" : undefined}
        onClick={() => (popover.open ? board.setOpen(false) : board.openAt(null))}
      >
        <ProgressGlyph shape={shape} />
        {dot ? <span className="uploads-dot" data-dot="refused" /> : null}
      </button>
      {/* The page draws the tooltip itself: the window's own would stay up over the board's corner
          once the board opens under the pointer. */}
      <span className="uploads-tip" aria-hidden="true">
        Uploads
      </span>
      {popover.open ? (
        <Popover board={board} reading={reading} shape={shape} control={control} onClose={close} callbacks={callbacks} />
      ) : null}
    </span>
  );
}

// ---- The tree's items ----

type Item = { key: string; parent: string | null; row: UploadRow; own: boolean; kind: ItemKind };
type ItemKind =
  | { kind: "row"; expandable: boolean }
  | { kind: "photo" }
  | { kind: "fix"; fix: FixShown; done: boolean }
  | { kind: "mark-all" }
  | { kind: "open" }
  | { kind: "again" };

export function rowKey(row: UploadRow, own: boolean): string {
  return `${own ? "row" : "elsewhere"}-${row.job}`;
}

export function expandable(row: UploadRow): boolean {
  const s = row.standing;
  const fixes = toFixOf(s).length > 0 || (s.standing !== "unreadable" && s.fixed.length > 0);
  switch (s.standing) {
    case "uploading":
      return s.flying.length > 0 || s.failed.length > 0 || fixes;
    case "ended":
      return fixes || s.notUploaded.length > 0 || s.unconfirmed.length > 0;
    case "discarded":
      return fixes || s.failed.length > 0;
    case "waiting":
    case "stopped":
    case "interrupted":
      return fixes;
    case "unreadable":
      return false;
  }
}

// The row left work to upload again: fixes, photos not uploaded or unconfirmed, failures.
function leftWork(row: UploadRow): boolean {
  const s = row.standing;
  if (s.standing === "ended") return s.toFix.length > 0 || s.notUploaded.length > 0 || s.unconfirmed.length > 0;
  if (s.standing === "discarded") return s.toFix.length > 0 || s.failed.length > 0;
  return false;
}

function childItems(row: UploadRow, key: string): Item[] {
  const s = row.standing;
  const items: Item[] = [];
  const add = (k: string, kind: ItemKind) => items.push({ key: `${key}:${k}`, parent: key, row, own: true, kind });
  if (s.standing === "uploading") {
    for (const f of s.flying) add(`flying:${f.frame}`, { kind: "photo" });
    for (const f of s.failed) add(`failed:${f.frame}`, { kind: "photo" });
  }
  if (s.standing === "ended") for (const f of s.notUploaded) add(`left:${f.frame}`, { kind: "photo" });
  if (s.standing === "discarded") for (const f of s.failed) add(`left:${f.frame}`, { kind: "photo" });
  if (s.standing === "ended") for (const f of s.unconfirmed) add(`unconfirmed:${f.frame}`, { kind: "photo" });
  const fixes = allFixes(s);
  for (const { fix, done } of fixes) add(`fix:${fix.frame}:${fix.photo}`, { kind: "fix", fix, done });
  if (fixes.length > 0) add("mark-all", { kind: "mark-all" });
  if (fixes.length > 0 && row.listed) add("open", { kind: "open" });
  if (leftWork(row) && row.listed) add("again", { kind: "again" });
  return items;
}

// The rows in the popover's order, each with the head state it is drawn with.
export function treeRows(reading: UploadsShown): { row: UploadRow; own: boolean; head: Head }[] {
  const own = ownRows(reading);
  const active = own.filter((r) => isActive(r.standing));
  const head = headState(reading);
  return [
    ...active.map((row, i) => ({ row, own: true, head: i === 0 ? head : null })),
    ...elsewhereRows(reading).map((row, i) => ({ row, own: false, head: (i === 0 ? "paused" : null) as Head })),
    ...own.filter((r) => !isActive(r.standing)).map((row) => ({ row, own: true, head: null as Head })),
  ];
}

function Pieces({ pieces }: { pieces: Piece[] }) {
  return (
    <>
      {pieces.map((p, i) => (typeof p === "string" ? <span key={i}>{p}</span> : <b key={i}>{p.bold}</b>))}
    </>
  );
}

// One fix as the popover and the job screen's band draw it.
export function FixEntry({
  job,
  fix,
  done,
  platform,
  items,
  ticking,
  onTick,
  checkboxRef,
}: {
  job: JobKey;
  fix: FixShown;
  done: boolean;
  platform: string;
  items: FixMenuItems | null;
  ticking: ReadonlySet<string>;
  onTick: (fix: FixShown, byKeyboard: boolean) => void;
  checkboxRef?: (element: HTMLInputElement | null) => void;
}) {
  const lines = fixLines(fix, platform, items);
  const ticked = ticking.has(fixKey(job, fix));
  const keyboard = useRef(false);
  return (
    <div className="upload-fix">
      <SystemSymbol name="photo" />
      <div className="upload-fix-lines">
        <div className="upload-fix-name">
          <Outside text={fix.name} />
          {fixIsGroup(fix) ? <span className="upload-who"> Group photo</span> : null}
        </div>
        {lines.why ? <div className="upload-fix-why">{lines.why}</div> : null}
        {lines.how ? (
          <div className="upload-fix-how">
            <Pieces pieces={lines.how} />
          </div>
        ) : null}
      </div>
      {done ? (
        <span className="upload-fixed">Fixed</span>
      ) : (
        <input
          type="checkbox"
          ref={checkboxRef}
          aria-label={`${isolated(fileName(fix.name))} fixed`}
          checked={ticked}
          tabIndex={-1}
          onKeyDown={(e) => {
            if (e.key === " ") keyboard.current = true;
          }}
          onChange={() => {
            if (!ticked) onTick(fix, keyboard.current);
            keyboard.current = false;
          }}
        />
      )}
    </div>
  );
}

// "Mark All as Fixed": inert while every fix still to do is being marked.
export function MarkAllButton({ row, board, tabIndex }: { row: UploadRow; board: Board; tabIndex?: number }) {
  const open = toFixOf(row.standing).filter((f) => !board.ticking.has(fixKey(row.job, f)));
  const inert = open.length === 0;
  return (
    <button
      className="secondary"
      tabIndex={tabIndex}
      aria-disabled={inert || undefined}
      onClick={(e) => {
        e.stopPropagation();
        if (!inert) void board.markAll(row);
      }}
    >
      Mark All as Fixed
    </button>
  );
}

function PhotoEntry({ frame, people, group, symbol, note }: { frame: string; people: string[]; group: boolean; symbol?: SymbolName; note?: ReactNode }) {
  const who = whoText(people, group);
  return (
    <>
      {symbol ? <SystemSymbol name={symbol} /> : null}
      <span className="upload-photo-lines">
        <span className="upload-file"><Outside text={fileName(frame)} /></span>
        {who ? <span className="upload-who">{who}</span> : null}
        {note}
      </span>
    </>
  );
}

function failureNote(why: FailureShown | null, platform: string) {
  return why ? <span className="upload-failure">{failureText(why, platform)}</span> : null;
}

type Tone = "plain" | "stopped" | "running" | "alert" | "fine";

function iconOf(row: UploadRow, head: Head): { symbol: SymbolName; tone: Tone } {
  const s = row.standing;
  switch (s.standing) {
    case "waiting":
      if (head === "paused") return { symbol: "pause.circle", tone: "stopped" };
      if (head === "stopped") return { symbol: "stop.circle", tone: "stopped" };
      return { symbol: "clock", tone: "plain" };
    case "uploading":
      return { symbol: "arrow.up.circle.fill", tone: "running" };
    case "ended":
      return s.toFix.length > 0 || s.notUploaded.length > 0 || s.unconfirmed.length > 0
        ? { symbol: "exclamationmark.triangle.fill", tone: "alert" }
        : { symbol: "checkmark.circle.fill", tone: "fine" };
    case "discarded":
    case "interrupted":
      return { symbol: "stop.circle", tone: "stopped" };
    case "stopped":
    case "unreadable":
      return { symbol: "exclamationmark.triangle.fill", tone: "alert" };
  }
}

// The row's meter: moving while uploading, still for a paused or stopped head or a stopped row.
export function meterOf(row: UploadRow, head: Head): { value: number; moving: boolean } | null {
  const s = row.standing;
  if (s.standing === "uploading") return { value: fraction(s), moving: true };
  if (s.standing === "waiting" && head !== null && s.photos !== null)
    return { value: s.photos > 0 ? s.uploaded / s.photos : 0, moving: false };
  if ((s.standing === "discarded" || s.standing === "interrupted") && s.photos.confirmed !== null)
    return { value: s.photos.confirmed > 0 ? s.photos.uploaded / s.photos.confirmed : 0, moving: false };
  return null;
}

function Popover({
  board,
  reading,
  shape,
  control,
  onClose,
  callbacks,
}: {
  board: Board;
  reading: UploadsShown;
  shape: Shape;
  control: React.RefObject<HTMLButtonElement | null>;
  onClose: () => void;
  callbacks: BoardCallbacks;
}) {
  const { platform } = board;
  const box = useRef<HTMLDivElement>(null);
  const [now, setNow] = useState(() => Date.now());
  const [awake, setAwake] = useState<{ keep: boolean; lid: boolean } | null>(null);
  const [device, setDevice] = useState("computer");
  const [expanded, setExpanded] = useState<ReadonlySet<JobKey>>(new Set());
  const [current, setCurrent] = useState<string | null>(null);
  const items = fixMenuItems();

  // The awake answers, on opening and whenever the window comes back into focus; the line
  // changes only once both have arrived, so a failed ask leaves it as it was.
  useEffect(() => {
    let live = true;
    const ask = () => {
      setNow(Date.now());
      void Promise.all([commands.keepAwake(), commands.hasLid()]).then(
        ([keep, lid]) => {
          if (live) setAwake({ keep, lid });
        },
        () => {},
      );
    };
    ask();
    commands.deviceNoun().then(
      (d) => {
        if (live) setDevice(d);
      },
      () => {},
    );
    window.addEventListener("focus", ask);
    return () => {
      live = false;
      window.removeEventListener("focus", ask);
    };
  }, []);

  // A press outside the popover and its control closes it.
  useEffect(() => {
    const onDown = (e: globalThis.MouseEvent) => {
      const target = e.target as Node | null;
      if (target && (box.current?.contains(target) || control.current?.contains(target))) return;
      onClose();
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [onClose, control]);

  const rows = useMemo(() => treeRows(reading), [reading]);
  const visible = useMemo(() => {
    const list: Item[] = [];
    for (const { row, own } of rows) {
      const key = rowKey(row, own);
      const can = own && expandable(row);
      list.push({ key, parent: null, row, own, kind: { kind: "row", expandable: can } });
      if (can && expanded.has(row.job)) list.push(...childItems(row, key));
    }
    return list;
  }, [rows, expanded]);

  const currentKey = visible.some((i) => i.key === current) ? current : (visible[0]?.key ?? null);

  const focusKey = useCallback((key: string) => {
    setCurrent(key);
    requestAnimationFrame(() => box.current?.querySelector<HTMLElement>(`[data-key="${quoted(key)}"]`)?.focus());
  }, []);

  // On opening, and at every later ask to open at a row: that row, else the current item.
  const serial = board.popover.serial;
  const at = board.popover.at;
  useEffect(() => {
    const target = at !== null ? `row-${at}` : currentKey;
    const element = target ? box.current?.querySelector<HTMLElement>(`[data-key="${quoted(target)}"]`) : null;
    if (element && target) {
      setCurrent(target);
      element.focus();
    } else box.current?.focus();
    // Only when asked to open.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [serial]);

  const toggle = (job: JobKey, open?: boolean) =>
    setExpanded((e) => {
      const next = new Set(e);
      if (open ?? !next.has(job)) next.add(job);
      else next.delete(job);
      return next;
    });

  const openJob = (row: UploadRow) => {
    onClose();
    callbacks.onOpenJob(row.job, row.name);
  };

  const showMenu = (row: UploadRow, point: Point) => {
    const active = isActive(row.standing);
    const menu: MenuRow[] = [
      ...(row.listed ? [{ kind: "item" as const, title: "Open Job", choose: () => openJob(row) }] : []),
      { kind: "item", title: `Show in ${platform}`, choose: () => void commands.showJobInProvider(row.job).catch(() => {}) },
      { kind: "separator" },
      { kind: "item", title: "Stop", enabled: active && !row.stopping, choose: () => void board.stop(row) },
    ];
    void menuAt(point, menu);
  };

  const rowElement = (key: string) => box.current?.querySelector<HTMLElement>(`[data-key="${quoted(key)}"] > .upload-row-line`);

  const activate = (item: Item) => {
    switch (item.kind.kind) {
      case "row":
        if (item.own && item.row.listed) openJob(item.row);
        return;
      case "mark-all":
        void board.markAll(item.row);
        return;
      case "open":
        openJob(item.row);
        return;
      case "again":
        onClose();
        callbacks.onUploadAgain(item.row.job, item.row.name);
        return;
      default:
        return;
    }
  };

  const onTreeKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const index = visible.findIndex((i) => i.key === currentKey);
    const item = visible[index];
    if (!item) return;
    const move = (to: number) => {
      const target = visible[Math.max(0, Math.min(visible.length - 1, to))];
      if (target) focusKey(target.key);
    };
    const kind = item.kind;
    switch (e.key) {
      case "ArrowDown":
        move(index + 1);
        break;
      case "ArrowUp":
        move(index - 1);
        break;
      case "Home":
        move(0);
        break;
      case "End":
        move(visible.length - 1);
        break;
      case "ArrowRight":
        if (kind.kind === "row" && kind.expandable) {
          if (!expanded.has(item.row.job)) toggle(item.row.job, true);
          else move(index + 1);
        } else return;
        break;
      case "ArrowLeft":
        if (item.parent !== null) focusKey(item.parent);
        else if (kind.kind === "row" && expanded.has(item.row.job)) toggle(item.row.job, false);
        else return;
        break;
      case "Enter":
        activate(item);
        break;
      case " ":
        if (kind.kind === "fix" && !kind.done && !board.ticking.has(fixKey(item.row.job, kind.fix))) void board.markOne(item.row.job, kind.fix);
        else if (kind.kind !== "fix") return;
        break;
      case "ContextMenu":
      case "F10": {
        if (e.key === "F10" && !e.shiftKey) return;
        if (kind.kind !== "row" || !item.own) return;
        const line = rowElement(item.key);
        if (line) {
          const r = line.getBoundingClientRect();
          showMenu(item.row, { x: r.left + 24, y: r.bottom });
        }
        break;
      }
      default:
        return;
    }
    e.preventDefault();
    e.stopPropagation();
  };

  // Tab and Shift+Tab cycle through the popover's focusable items; Escape closes it.
  const onKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === "Escape") {
      e.preventDefault();
      onClose();
      return;
    }
    if (e.key !== "Tab" || !box.current) return;
    const focusable = [
      ...box.current.querySelectorAll<HTMLElement>('button:not([tabindex="-1"]), [tabindex="0"], input:not([tabindex="-1"])'),
    ].filter((el) => el !== box.current);
    if (focusable.length === 0) return;
    const at = focusable.indexOf(document.activeElement as HTMLElement);
    const next = e.shiftKey ? (at <= 0 ? focusable.length - 1 : at - 1) : at === focusable.length - 1 || at < 0 ? 0 : at + 1;
    e.preventDefault();
    focusable[next]?.focus();
  };

  const queue = reading.queue;
  let strip: ReactNode = null;
  if (queue.state === "stopped") {
    const stop = queue.stop.stop;
    strip = (
      <div className="upload-strip alert" role="alert">
        <SystemSymbol name="exclamationmark.triangle.fill" />
        <p>{queueStopText(queue.stop, platform)}</p>
        {stop === "login-refused" ? (
          <button className="secondary" onClick={() => void commands.showAccount().catch(() => {})}>
            Show Account
          </button>
        ) : stop === "unreachable" ? (
          <button className="secondary" onClick={() => void commands.retryUploads().catch(() => {})}>
            Try Again
          </button>
        ) : null}
      </div>
    );
  } else if (elsewhereRows(reading).length > 0) {
    strip = (
      <div className="upload-strip quiet">
        <SystemSymbol name="pause.circle" />
        <p>{`Paused until ${elsewhereLogin(reading)} signs in to ${platform} again.`}</p>
      </div>
    );
  }

  const storage = board.storage;
  const storageLine =
    storage !== null && !storage.unlimited && storage.allowed > 0 ? (
      <div className="upload-storage">
        <p>{`${gbText(storage.used)} of ${gbText(storage.allowed)} used on ${platform}`}</p>
        <Meter value={Math.min(100, (storage.used / storage.allowed) * 100) / 100} />
      </div>
    ) : null;
  const awakeLine =
    shape.shape === "uploading" && awake !== null ? (
      <p className="lid">
        <SystemSymbol name={awake.keep ? (awake.lid ? "laptopcomputer" : "display") : "moon"} />
        {sleepSentence(awake.keep, awake.lid, device)}
      </p>
    ) : null;

  const renderChildren = (row: UploadRow, key: string) => {
    const s = row.standing;
    const children = childItems(row, key);
    const tab = (k: string) => (k === currentKey ? 0 : -1);
    const itemProps = (k: string) => ({
      role: "treeitem",
      "aria-level": 2,
      "data-key": k,
      tabIndex: tab(k),
      onFocus: () => setCurrent(k),
    });
    const groups: ReactNode[] = [];
    if (s.standing === "uploading") {
      if (s.flying.length > 0)
        groups.push(
          <div role="group" key="flying" aria-label="Uploading now" className="upload-group">
            <div className="upload-group-title">
              Uploading now <span className="tally">{s.flying.length}</span>
            </div>
            {s.flying.map((f) => (
              <div {...itemProps(`${key}:flying:${f.frame}`)} key={f.frame} className="upload-photo">
                <PhotoEntry
                  frame={f.frame}
                  people={f.people}
                  group={f.group}
                  symbol="arrow.up.circle"
                  note={<Meter value={f.size === 0 ? 0 : f.sent / f.size} moving />}
                />
              </div>
            ))}
          </div>,
        );
      const more = Math.max(0, s.photos - s.finished - s.flying.length);
      if (s.flying.length > 0 && more > 0)
        groups.push(
          <p key="more" className="upload-more">
            {`${more} more waiting`}
          </p>,
        );
      if (s.failed.length > 0)
        groups.push(
          <div role="group" key="failed" aria-label="Did not upload" className="upload-group">
            <div className="upload-group-title">Did not upload</div>
            {s.failed.map((f) => (
              <div {...itemProps(`${key}:failed:${f.frame}`)} key={f.frame} className="upload-photo">
                <PhotoEntry frame={f.frame} people={f.people} group={f.group} note={failureNote(f.why, platform)} />
              </div>
            ))}
          </div>,
        );
    }
    const left = s.standing === "ended" ? s.notUploaded : s.standing === "discarded" ? s.failed : [];
    if (left.length > 0)
      groups.push(
        <div role="group" key="left" aria-label="Not uploaded" className="upload-group">
          <div className="upload-group-title">Not uploaded</div>
          {left.map((f) => (
            <div {...itemProps(`${key}:left:${f.frame}`)} key={f.frame} className="upload-photo">
              <PhotoEntry frame={f.frame} people={f.people} group={f.group} note={failureNote(f.why, platform)} />
            </div>
          ))}
        </div>,
      );
    if (s.standing === "ended" && s.unconfirmed.length > 0)
      groups.push(
        <div role="group" key="unconfirmed" aria-label="Uploaded, not confirmed" className="upload-group">
          <div className="upload-group-title">Uploaded, not confirmed</div>
          {s.unconfirmed.map((f) => (
            <div {...itemProps(`${key}:unconfirmed:${f.frame}`)} key={f.frame} className="upload-photo">
              <PhotoEntry
                frame={f.frame}
                people={f.people}
                group={f.group}
                note={
                  <span className="upload-failure">
                    {f.why?.failure === "not-sent" ? failureText(f.why, platform) : notConfirmedText(platform)}
                  </span>
                }
              />
            </div>
          ))}
        </div>,
      );
    const fixes = allFixes(s);
    if (fixes.length > 0)
      groups.push(
        <div role="group" key="fixes" aria-label={`To fix in ${platform}`} className="upload-group">
          <div className="upload-group-title">
            {`To fix in ${platform}`} <span className="tally">{toFixOf(s).length}</span>
          </div>
          {fixes.map(({ fix, done }) => {
            const k = `${key}:fix:${fix.frame}:${fix.photo}`;
            return (
              <div {...itemProps(k)} key={k} aria-checked={done ? true : board.ticking.has(fixKey(row.job, fix))}>
                <FixEntry
                  job={row.job}
                  fix={fix}
                  done={done}
                  platform={platform}
                  items={items}
                  ticking={board.ticking}
                  onTick={(f) => void board.markOne(row.job, f)}
                />
              </div>
            );
          })}
          <div {...itemProps(`${key}:mark-all`)} className="upload-action">
            <MarkAllButton row={row} board={board} tabIndex={-1} />
          </div>
        </div>,
      );
    if (children.some((c) => c.kind.kind === "open"))
      groups.push(
        <div {...itemProps(`${key}:open`)} key="open" className="upload-action" onClick={() => openJob(row)}>
          Open Job
        </div>,
      );
    if (children.some((c) => c.kind.kind === "again"))
      groups.push(
        <div
          {...itemProps(`${key}:again`)}
          key="again"
          className="upload-action"
          onClick={() => {
            onClose();
            callbacks.onUploadAgain(row.job, row.name);
          }}
        >
          Upload Again…
        </div>,
      );
    return <div role="group">{groups}</div>;
  };

  return (
    <div
      id="uploads-popover"
      ref={box}
      role="dialog"
      aria-modal="false"
      aria-label="Uploads"
      className="uploads-popover"
      tabIndex={-1}
      onKeyDown={onKey}
    >
      <header className="uploads-head">
        <h2>Uploads</h2>
        <button className="small secondary" onClick={() => void commands.clearUploads().catch(() => {})}>
          Clear
        </button>
      </header>
      {strip}
      <div role="tree" aria-label="Uploads" className="uploads-tree" onKeyDown={onTreeKey}>
        {rows.map(({ row, own, head }) => {
          const key = rowKey(row, own);
          const can = own && expandable(row);
          const open = can && expanded.has(row.job);
          const status = statusOf(row, head, platform, now);
          const icon = iconOf(row, head);
          const meter = meterOf(row, head);
          return (
            <div
              key={key}
              role="treeitem"
              aria-level={1}
              aria-expanded={can ? open : undefined}
              aria-label={row.name}
              data-key={key}
              tabIndex={key === currentKey ? 0 : -1}
              className={`upload-row tone-${icon.tone}`}
              onFocus={(e) => {
                if (e.target === e.currentTarget) setCurrent(key);
              }}
              onDoubleClick={(e) => {
                if (own && row.listed && (e.target as HTMLElement).closest('[role="group"]') === null) openJob(row);
              }}
              onContextMenu={(e: MouseEvent<HTMLDivElement>) => {
                if ((e.target as HTMLElement).closest('[role="group"]') !== null) return;
                e.preventDefault();
                if (!own) return;
                const line = rowElement(key) ?? e.currentTarget;
                showMenu(row, simplePoint(e, line));
              }}
            >
              <div className="upload-row-line">
                {can ? (
                  <span className="upload-disclosure" aria-hidden="true" onClick={() => toggle(row.job)}>
                    <SystemSymbol name={open ? "chevron.down" : "chevron.right"} />
                  </span>
                ) : null}
                <SystemSymbol name={icon.symbol} className={`tone-${icon.tone}`} />
                <span className="upload-row-lines">
                  <span className="upload-name"><Outside text={row.name} /></span>
                  <span className={status.status.alert ? "upload-status alert" : "upload-status"}>{status.status.text}</span>
                  {status.second ? (
                    <span className={status.second.alert ? "upload-second alert" : "upload-second"}>{status.second.text}</span>
                  ) : null}
                  {meter ? <Meter value={meter.value} moving={meter.moving} /> : null}
                </span>
                {own ? <RowAction row={row} board={board} callbacks={callbacks} onClose={onClose} /> : null}
              </div>
              {open ? renderChildren(row, key) : null}
            </div>
          );
        })}
      </div>
      {storageLine || awakeLine ? (
        <footer className="uploads-foot">
          {storageLine}
          {awakeLine}
        </footer>
      ) : null}
    </div>
  );
}

function RowAction({ row, board, callbacks, onClose }: { row: UploadRow; board: Board; callbacks: BoardCallbacks; onClose: () => void }) {
  const s = row.standing;
  const platform = board.platform;
  if (isActive(s))
    return (
      <button
        className="upload-act"
        tabIndex={-1}
        aria-label={`Stop uploading ${isolated(row.name)}`}
        aria-disabled={row.stopping || undefined}
        onClick={(e) => {
          e.stopPropagation();
          if (!row.stopping) void board.stop(row);
        }}
      >
        <SystemSymbol name="xmark.circle.fill" />
      </button>
    );
  if (s.standing === "ended")
    return (
      <button
        className="upload-act"
        tabIndex={-1}
        aria-label={`Show ${isolated(row.name)} in ${platform}`}
        onClick={(e) => {
          e.stopPropagation();
          void commands.showJobInProvider(row.job).catch(() => {});
        }}
      >
        <SystemSymbol name="arrow.up.forward.app" />
      </button>
    );
  if ((s.standing === "stopped" || s.standing === "discarded" || s.standing === "interrupted") && row.listed)
    return (
      <button
        className="upload-act"
        tabIndex={-1}
        aria-label={`Upload ${isolated(row.name)} Again…`}
        onClick={(e) => {
          e.stopPropagation();
          onClose();
          callbacks.onUploadAgain(row.job, row.name);
        }}
      >
        <SystemSymbol name="arrow.clockwise.circle" />
      </button>
    );
  return null;
}
