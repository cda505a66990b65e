// A job's names: the title bar with the count, the search field and the order and filter menus,
// the notices, and one card per person, in folding sections when a level is chosen, with the
// inspector beside them. Only the latest answer of the native side is drawn; the grouping kept
// for the job is read before the first question; leaving the page lets the held names go.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type KeyboardEvent, type MouseEvent, type ReactNode, type RefObject } from "react";

import { commands, events, type Asked, type DownloadStep, type JobHolding, type JobRow, type SubjectRowDto, type SubjectsView } from "../bindings";
import type { HoldingsReader } from "../jobs/runner";
import { downloadStepWords } from "../jobs/words";
import { listenWhileLive } from "../listen";
import { TitleBarEnd } from "../frame";
import { menuUnder, strictPoint, type MenuRow } from "../menus/menus";
import { flagLabels } from "./flagWords";
import { useInspectorPane } from "./inspectorPane";
import { Inspector } from "./Inspector";
import { JobSwitcher, type SwitcherDownloads } from "./JobSwitcher";
import { effectiveFilters, shownRows, type PageFilters } from "./model";
import { filterButtonLabel, filterMenuRows, filtering, orderMenuLabel, orderMenuRows } from "./nameMenus";
import { arrange, type GroupCard, type NamesSheet } from "./sections";
import { useFlags } from "./useFlags";
import { useCrowdedHead } from "./giveWay";
import { CardStrip, DragPicture, groupTitle, PhotoViewer, PileSection, photosSheet, stripFacts } from "../photos/PhotoCards";
import type { PhotoDto } from "../bindings";
import { CardGrid, type Place } from "./CardGrid";
import { TileSizeBar, usePhotos, type StripKit } from "../photos/usePhotos";
import { PhotoTab } from "../photos/PhotoTab";
import type { RowNames } from "../photos/photoTab";
import { asksToHide, MoveToSheet, useHiding } from "../photos/dialogs";
import { CalibrationPanel, useDismissal } from "../photos/CalibrationPanel";
import { filedWords, isGroupKey, sheetTipFacts } from "../photos/cards";
import type { SheetDoor } from "../photos/sheet";
import { TipBox, tipSentence, useJobTip } from "../standing/tips";
import { useUploadStanding } from "../upload/board";
import { moveWords } from "../photos/words";
import { countText, emptyState, filedByCodes, journalsNotice, refusalNotice, type Notice } from "./words";
import { unreadWords } from "../photos/words";
import "./names.css";
import { SystemSymbol } from "../standing/SystemSymbol";
import { Outside } from "../outside";
import { onFresherDirectory } from "../directory/refresh";

const EVERYONE: PageFilters = { completion: "everyone", absence: "everyone", marks: [] };

function NoticeLine({ notice, dismiss }: { notice: Notice; dismiss?: () => void }) {
  return (
    <p className={notice.fault ? "message fault" : "message notice"}>
      <SystemSymbol className="sigil" name={notice.fault ? "exclamationmark.triangle.fill" : "info.circle"} />
      {notice.text}
      {dismiss && (
        <button aria-label="Dismiss" onClick={dismiss}>
          <SystemSymbol className="sigil" name="xmark" />
        </button>
      )}
    </p>
  );
}

// What a card says under the name when it has no photos.
export function cardState(row: SubjectRowDto, counted: boolean, sheetHasPhotos: boolean): { text: string | null; frames: number; more: number } {
  if (!counted) return { text: null, frames: 0, more: 0 };
  if (row.flags.includes("absent")) return { text: "Marked absent", frames: 0, more: 0 };
  if (row.taps === 0) return { text: "Not tapped", frames: 0, more: 0 };
  if (sheetHasPhotos) return { text: "Tapped, no photo matched yet", frames: 1, more: 0 };
  return { text: row.taps === 1 ? "One tap" : `${row.taps} taps`, frames: Math.min(row.taps, 4), more: Math.max(row.taps - 4, 0) };
}

const ATTENTION = new Set(["needs-review", "eyes-closed", "reshoot-requested"]);

// The row keys of a list of rows, the same array for the same rows: a grid handed the same keys
// does not lay out its rows again.
const rowKeys = new WeakMap<SubjectRowDto[], string[]>();
function keysOf(rows: SubjectRowDto[]): string[] {
  let keys = rowKeys.get(rows);
  if (keys === undefined) rowKeys.set(rows, (keys = rows.map((r) => r.key)));
  return keys;
}

// The card a key moves focus to within one walk of cards: Left and Right by order, Home and End
// to the ends, Up and Down to the nearest card of the row above or below.
export function nextCard(cards: HTMLElement[], from: HTMLElement, key: string): HTMLElement | null {
  const at = cards.indexOf(from);
  if (at < 0) return null;
  if (key === "ArrowLeft") return cards[at - 1] ?? null;
  if (key === "ArrowRight") return cards[at + 1] ?? null;
  if (key === "Home") return cards[0] ?? null;
  if (key === "End") return cards[cards.length - 1] ?? null;
  if (key !== "ArrowUp" && key !== "ArrowDown") return null;
  const box = from.getBoundingClientRect();
  const down = key === "ArrowDown";
  const others = cards.map((c) => ({ c, r: c.getBoundingClientRect() })).filter(({ r }) => (down ? r.top > box.top : r.top < box.top));
  if (others.length === 0) return null;
  const rowTop = down ? Math.min(...others.map((o) => o.r.top)) : Math.max(...others.map((o) => o.r.top));
  const inRow = others.filter((o) => o.r.top === rowTop);
  inRow.sort((a, b) => Math.abs(a.r.left - box.left) - Math.abs(b.r.left - box.left));
  return inRow[0].c;
}

// What a person's card does when clicked, focused or keyed: the same object for the page's life.
type CardActs = {
  select: (key: string) => void;
  focused: (key: string, on: boolean) => void;
  key: (e: KeyboardEvent<HTMLElement>, row: SubjectRowDto) => void;
  menu: (e: MouseEvent<HTMLElement>, row: SubjectRowDto) => void;
};

// A double click away from a card's buttons shows all its photos, or fewer again.
function showAllOrFewer(event: MouseEvent<HTMLElement>) {
  const on = (event.target as HTMLElement).closest("button, .tile");
  if (on !== null && on !== event.currentTarget && event.currentTarget.contains(on)) return;
  event.currentTarget.querySelector<HTMLElement>(".strip .more-photos, .strip .fewer")?.click();
}

// "Find a name": the field keeps what is typed itself, so that a key draws the field alone and
// the list only with the key's answer. The page sets it only through `set` (a new object each
// time); `shows` is what it holds as it is put in the page.
const FindField = memo(function FindField({ field, set, shows, description, onText }: {
  field: RefObject<HTMLInputElement | null>; set: { text: string }; shows: string; description: string | undefined; onText: (text: string) => void;
}) {
  const [text, setText] = useState(shows);
  const [setBy, setSetBy] = useState(set);
  if (setBy !== set) {
    setSetBy(set);
    setText(set.text);
  }
  return (
    <input
      ref={field}
      id="find-a-subject"
      type="search"
      aria-label="Find a name"
      aria-description={description}
      placeholder="Find a name"
      spellCheck={false}
      autoComplete="off"
      value={text}
      onChange={(e) => {
        setText(e.target.value);
        onText(e.target.value);
      }}
    />
  );
});

// One person's card; drawn again only when something it shows changes.
const PersonCard = memo(function PersonCard({
  row, walk, reachable, selected, counted, sheetAny, count, acts, kit, list, opened, dropping, picked, held, index, setSize, measure, rowOf, style,
}: {
  row: SubjectRowDto; walk: string; reachable: boolean; selected: boolean; counted: boolean; sheetAny: boolean; count: number; acts: CardActs;
  kit: StripKit; list: PhotoDto[]; opened: boolean; dropping: number; picked: readonly string[]; held: readonly string[];
  index: number; setSize: number; measure: ((el: Element | null) => void) | null; rowOf: number; style: CSSProperties | undefined;
}) {
  const state = cardState(row, counted, sheetAny);
  const marked = count === 0 && state.text === "Marked absent";
  const attention = row.flags.some((f) => ATTENTION.has(f));
  return (
    <li
      ref={measure}
      data-index={measure === null ? undefined : rowOf}
      style={style}
      aria-setsize={setSize}
      aria-posinset={index + 1}
      data-key={row.key}
      data-walk={walk}
      data-drop={row.key}
      tabIndex={reachable ? 0 : -1}
      aria-selected={selected}
      className={`card person-card${attention ? " attention" : ""}${selected ? " selected" : ""}`}
      onClick={() => acts.select(row.key)}
      onFocus={(e) => e.target === e.currentTarget && acts.focused(row.key, true)}
      onBlur={(e) => e.target === e.currentTarget && acts.focused(row.key, false)}
      onDoubleClick={showAllOrFewer}
      onKeyDown={(e) => acts.key(e, row)}
      onContextMenu={(e) => acts.menu(e, row)}
    >
      <span className="person-name"><Outside text={row.name} /></span>
      {row.detail !== "" && <span className="person-detail"><Outside text={row.detail} /></span>}
      {count === 0 && state.text !== null && (
        state.frames === 0 ? (
          <span className="card-state">{state.text}</span>
        ) : (
          <span className="frames" aria-label={state.text} role="img">
            {Array.from({ length: state.frames }, (_, i) => <span key={i} className="frame" />)}
            {state.more > 0 && <span className="more">+{state.more}</span>}
          </span>
        )
      )}
      <CardStrip kit={kit} card={row.key} facts={{ list, opened, dropping, picked, held }} />
      {row.flags
        .filter((flag) => !(marked && flag === "absent"))
        .map((flag) => (
          <span key={flag} className="tag">
            <SystemSymbol className="sigil" name={flagLabels[flag].symbol} />
            {flagLabels[flag].label}
          </span>
        ))}
    </li>
  );
});

export function NamesList({
  job,
  name,
  device,
  say,
  onBack,
  sheet: given,
  writable = true,
  scanning = false,
  row = null,
  holding = null,
  download = null,
  provider = null,
  onSwitch,
  holdingsReader,
  runner,
  photoRows = null,
  heads = null,
  notices = null,
  onNotice,
  noticesReplaced = 0,
  controls = null,
  separators = "/",
  onView,
  onNamesRead,
  photoSheet,
}: {
  job: number;
  name: string;
  device: string;
  say: (text: string, fault?: boolean) => void;
  onBack: () => void;
  sheet?: NamesSheet;
  writable?: boolean;
  scanning?: boolean;
  row?: JobRow | null;
  holding?: JobHolding | null;
  // The roster download of this job: its step while it runs, and how to start one.
  download?: { running: DownloadStep | null; start: () => void } | null;
  // The photo platform's name.
  provider?: string | null;
  // Opens another job in this page's place; without it the page offers no job switcher.
  onSwitch?: (job: number, name: string, row: JobRow) => void;
  // The root's holdings reader, which the job switcher reads what this machine holds through.
  holdingsReader?: HoldingsReader;
  // The root's download runner, through which the job switcher downloads a job not on this machine yet.
  runner?: SwitcherDownloads;
  // The inspector's scan rows for the job.
  photoRows?: ReactNode;
  // The job's bands drawn at the head of the list, under its notices (the upload row and the scan
  // band): they stay in place while the names below them fill.
  heads?: ReactNode;
  // The job's own notices, docked at the top of the list with the names' notices.
  notices?: ReactNode;
  // Told each plain notice of the names' own; raised each time one of the job's takes its place.
  onNotice?: () => void;
  noticesReplaced?: number;
  // The job's upload and access-code controls, drawn in the title bar before the search field.
  controls?: ReactNode;
  // Every character that separates the parts of a path on this host, as the platform's words say.
  separators?: string;
  // Told every names reading shown, and null while none is.
  onView?: (view: SubjectsView | null) => void;
  // Told the job each time a reading of its names comes back, answered or failed.
  onNamesRead?: (job: number) => void;
  // The job's photo sheet as the page around the list reads it.
  photoSheet: SheetDoor;
}) {
  // The question the drawn page goes by. A key's question is put at once (`askedNow`) but drawn
  // only with its answer: the key itself draws nothing but the field, not the list again.
  const [asked, setAskedDrawn] = useState<Asked | null>(null);
  const askedNow = useRef<Asked | null>(null);
  const setAsked = useCallback((next: Asked | null) => {
    askedNow.current = next;
    setAskedDrawn(next);
  }, []);
  const [view, setView] = useState<SubjectsView | null>(null);
  useEffect(() => onView?.(view), [view, onView]);
  const namesRead = useRef(onNamesRead);
  namesRead.current = onNamesRead;
  const [answeredAsked, setAnsweredAsked] = useState<Asked | null>(null);
  const [reread, setReread] = useState(0);
  const rereadNow = useRef(0);
  const answeredGeneration = useRef(0);
  const [readBack, setReadBack] = useState(0);
  const [rereading, setRereading] = useState(0);
  const requestNumber = useRef(0);
  // What is typed in "Find a name" while it is not the question asked yet: keystrokes made while a
  // question is out are gathered, and the newest text is asked once that question comes back.
  const typed = useRef<string | null>(null);
  // The questions out, and a count of those come back, which the gathered text is asked after.
  const out = useRef(0);
  const [back, setBack] = useState(0);
  // The text the field is set to by the page itself (a new job, Show everyone), not by a key.
  const [fieldText, setFieldText] = useState<{ text: string }>({ text: "" });
  // Each key in the field goes to this drawing's handler.
  const queryNow = useRef<(query: string) => void>(() => {});
  const onText = useCallback((query: string) => queryNow.current(query), []);
  const [filters, setFilters] = useState<PageFilters>(EVERYONE);
  const [selectedKey, setSelectedKey] = useState<string | null>(null);
  const [focusedKey, setFocusedKey] = useState<string | null>(null);
  const [folded, setFolded] = useState<Set<string>>(new Set());
  const { open: inspector, setOpen: setInspector, tab, setTab } = useInspectorPane();
  // Faults on the list; one may carry an act that tries again.
  const [faults, setFaults] = useState<(Notice & { again?: () => void })[]>([]);
  const [switching, setSwitching] = useState(false);
  const search = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  // The job the question in hand was made for: a page switched to another job in place asks
  // nothing with the last job's query or grouping while its own grouping is read.
  const askedFor = useRef<number | null>(null);
  // The card that had the focus when the grouping changed, put back once the new grouping is drawn.
  const keepFocus = useRef<{ key: string; groupBy: string | null } | null>(null);

  // The kept grouping first; only then the names.
  useEffect(() => {
    let live = true;
    askedFor.current = null;
    setView(null);
    setAsked(null);
    setFilters(EVERYONE);
    setSelectedKey(null);
    setFolded(new Set());
    typed.current = null;
    setFieldText({ text: "" });
    const start = (groupBy: string | null) => {
      if (!live) return;
      askedFor.current = job;
      setAsked({ query: "", within: [], order: "given-name", groupBy });
    };
    commands.groupBy(job).then(start, () => start(null));
    return () => {
      live = false;
      void commands.closeSubjects().catch(() => {});
    };
  }, [job, setAsked]);

  // Asks the native side a question: at once from the key that makes it, so that the answer is
  // worked out while the page draws the key, or from the drawing that changed what is asked.
  const sent = useRef<{ job: number; asked: Asked; reread: number } | null>(null);
  const send = useCallback((job: number, asked: Asked, reread: number) => {
    if (askedFor.current !== job) return false;
    sent.current = { job, asked, reread };
    const number = ++requestNumber.current;
    const due = reread !== answeredGeneration.current;
    const generation = due ? reread : answeredGeneration.current;
    const call = due ? commands.rereadSubjects(job, asked) : commands.subjects(job, asked);
    if (due) setRereading((n) => n + 1);
    out.current += 1;
    const cameBack = () => {
      namesRead.current?.(job);
      out.current -= 1;
      setBack((n) => n + 1);
      // The page is drawn by the question now put, a key's among them, along with its answer.
      setAskedDrawn(askedNow.current);
      if (due) setRereading((n) => n - 1);
      if (number === requestNumber.current) setReadBack((r) => Math.max(r, generation));
    };
    call.then(
      (answer) => {
        if (due) answeredGeneration.current = Math.max(answeredGeneration.current, generation);
        if (number === requestNumber.current && answer.job === job) {
          if (queryDrawn.current !== null && queryDrawn.current !== answer.query && (list.current?.scrollTop ?? 0) > 0) setFromTop((n) => n + 1);
          setView(answer);
          setAnsweredAsked(asked);
          if (answer.query.trim() !== "") setFolded(new Set());
        }
        cameBack();
      },
      cameBack,
    );
    return true;
  }, []);
  useEffect(() => {
    const now = askedNow.current;
    if (asked === null || now === null) return;
    const last = sent.current;
    if (last !== null && last.job === job && last.asked === now && last.reread === reread) return;
    send(job, now, reread);
  }, [job, asked, reread, send]);

  // A reading of another query is shown from the list's top: the scroll offset of the last list
  // means nothing in the new one, and a short answer would otherwise leave its first names above
  // the view. Where the list stood scrolled down, its grids draw their first rows at once, in the
  // grids they have, rather than drawing the rows at the old place and then again at the top.
  const queryDrawn = useRef<string | null>(null);
  const [fromTop, setFromTop] = useState(0);
  const fromTopDrawn = useRef(0);
  useLayoutEffect(() => {
    fromTopDrawn.current = fromTop;
  }, [fromTop]);
  useLayoutEffect(() => {
    if (view === null) {
      queryDrawn.current = null;
      return;
    }
    const before = queryDrawn.current;
    queryDrawn.current = view.query;
    if (before !== null && before !== view.query && list.current !== null) list.current.scrollTop = 0;
  }, [view]);

  // A text put to the question: sent at once and drawn with its answer, or drawn at once where it
  // cannot be sent.
  const putQuery = useCallback(
    (at: Asked, query: string) => {
      const next = { ...at, query };
      askedNow.current = next;
      if (!send(job, next, reread)) setAsked(next);
    },
    [job, reread, send, setAsked],
  );

  // Once every question is back, the text gathered meanwhile is asked, and drawn with its answer.
  useEffect(() => {
    const now = askedNow.current;
    const text = typed.current;
    if (text === null || now === null || out.current > 0 || text === now.query) return;
    putQuery(now, text);
  }, [back, putQuery]);

  const askReread = useCallback(() => {
    rereadNow.current += 1;
    setReread(rereadNow.current);
    return rereadNow.current;
  }, []);

  // A fresher member directory may name this machine's operator, whom a mark is written as.
  useEffect(() => onFresherDirectory(() => void askReread()), [askReread]);

  // A download of this job that ends makes a re-read due.
  const downloading = download?.running ?? null;
  const wasDownloading = useRef(false);
  useEffect(() => {
    if (wasDownloading.current && downloading === null) askReread();
    wasDownloading.current = downloading !== null;
  }, [downloading, askReread]);

  const chooseGroupBy = useCallback(
    (field: string | null) => {
      const focused = document.activeElement;
      const card = focused instanceof HTMLElement && list.current?.contains(focused) ? focused.closest<HTMLElement>(".person-card") : null;
      if (card?.dataset.key !== undefined) keepFocus.current = { key: card.dataset.key, groupBy: field };
      const a = askedNow.current;
      if (a !== null) setAsked({ ...a, groupBy: field });
      void commands.chooseGroupBy(job, field).catch(() => {});
    },
    [job, setAsked],
  );

  // A grouping the roster no longer offers comes back as the view's own, which is then kept.
  useEffect(() => {
    if (view === null || asked === null || answeredAsked !== asked || view.refusal !== null || view.job !== job) return;
    if (view.groupBy !== asked.groupBy) chooseGroupBy(view.groupBy);
  }, [view, asked, answeredAsked, chooseGroupBy, job]);

  useEffect(
    () =>
      listenWhileLive(events.search, () => {
        search.current?.focus();
        search.current?.select();
      }),
    [],
  );
  useEffect(() => listenWhileLive(events.groupBy, ({ payload }) => chooseGroupBy(payload.field)), [chooseGroupBy]);
  useEffect(() => listenWhileLive(events.toggleInspector, () => setInspector((s) => !s)), []);
  const switchable = onSwitch !== undefined;
  useEffect(() => {
    if (!switchable) return;
    void commands.offerOpenJob(true).catch(() => {});
    const stop = listenWhileLive(events.openJob, () => setSwitching(true));
    return () => {
      stop();
      void commands.offerOpenJob(false).catch(() => {});
    };
  }, [switchable]);

  const shownView = view !== null && view.refusal === null;
  const searchOffered = shownView && !switching;
  useEffect(() => {
    void commands.offerSearch(searchOffered).catch(() => {});
  }, [searchOffered]);
  const arrangement = shownView ? view.arrangement : [];
  const offeredGroupBy = view?.groupBy ?? null;
  const arrangementKey = JSON.stringify(arrangement);
  useEffect(() => {
    void commands.offerGroupBy(JSON.parse(arrangementKey) as string[], offeredGroupBy).catch(() => {});
  }, [arrangementKey, offeredGroupBy]);
  useEffect(() => {
    void commands.showInspector(true, inspector).catch(() => {});
  }, [inspector]);
  useEffect(
    () => () => {
      void commands.offerSearch(false).catch(() => {});
      void commands.offerGroupBy([], null).catch(() => {});
      void commands.showInspector(false, false).catch(() => {});
    },
    [],
  );

  const [photoNotice, setPhotoNotice] = useState<Notice | null>(null);
  const [moveIds, setMoveIds] = useState<string[] | null>(null);
  // A photo act's fault joins the list of faults; a plain outcome replaces the notice; both are spoken.
  const photoTell = (text: string, fault: boolean, again?: () => void) =>
    fault ? tell(text, true, again) : (setPhotoNotice({ text, fault }), onNotice?.(), say(text));
  const replacedBefore = useRef(noticesReplaced);
  useEffect(() => {
    if (noticesReplaced === replacedBefore.current) return;
    replacedBefore.current = noticesReplaced;
    setPhotoNotice(null);
  }, [noticesReplaced]);
  const hiding = useHiding({
    job, device, provider, tell: photoTell, reread: () => photos.door.reread(),
    focus: { note: (ids) => photos.focusNote(ids), land: (note, generation) => photos.focusOnceRead(note, generation), gone: (ids, generation) => photos.hid(ids, generation) },
  });
  // The job's upload while it waits in the queue or runs.
  const upload = useUploadStanding(job);
  const queued = upload === "active";
  const photos = usePhotos({
    hide: hiding.ask, moveTo: setMoveIds, showHidden: hiding.openHidden, hiddenOpen: hiding.hiddenOpen, hideAsked: hiding.asking, selectedRow: selectedKey, switching,
    job, device, separators, namesPulledAtMs: view?.pulledAtMs ?? null, sheet: photoSheet, downloading: downloading !== null, uploading: queued,
    drawn: (key) => drawn.has(key) || [...(arranged?.groupCards ?? []), ...(arranged?.otherCards ?? []), ...(arranged?.sections ?? []).flatMap((s) => s.cards)].some((c) => c.key === key),
    nameOf: (key) => groupTitle(photos.cards, key) ?? [...(view?.rows ?? []), ...(view?.elsewhere ?? []), ...(view?.destinations ?? [])].find((r) => r.key === key)?.name ?? key,
    selectRow: (key) => setSelectedKey(key), showPhotoTab: () => setTab("photo"), say: (text) => say(text),
    tell: photoTell, dropNotice: () => setPhotoNotice(null), list: () => list.current,
  });
  const sheet = given ?? photosSheet(photos);
  const dismissal = useDismissal({ photos, job, device, separators, tell: photoTell });
  // Everyone's names by row key, gathered once the photo tab looks one up: an answer carries the
  // whole job's names, and gathering them at every key costs a season's job a good few
  // milliseconds a key while the tab is not even shown.
  const rowNames = useMemo<RowNames>(() => {
    let names: Map<string, string> | null = null;
    const all = () => {
      if (names === null) {
        names = new Map();
        for (const list of [view?.destinations, view?.elsewhere, view?.rows]) for (const r of list ?? []) names.set(r.key, r.name);
      }
      return names;
    };
    return { get: (key) => all().get(key), has: (key) => all().has(key) };
  }, [view]);
  const photoDay = useMemo(() => {
    const f = new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeZone: "UTC" });
    return (ms: number) => f.format(ms);
  }, []);
  const door = photos.door;
  const effective = useMemo(() => (view ? effectiveFilters(view, filters) : EVERYONE), [view, filters]);
  const rows = useMemo(() => (view ? shownRows(view.rows, effective) : []), [view, effective]);
  const elsewhere = useMemo(() => (view ? shownRows(view.elsewhere, effective) : []), [view, effective]);
  const arranged = useMemo(() => (view ? arrange(view, effective, sheet.groupPhotos) : null), [view, effective, sheet.groupPhotos]);
  const drawn = useMemo(() => {
    const keys = new Set<string>();
    for (const list of [rows, elsewhere]) for (const r of list) keys.add(r.key);
    return keys;
  }, [rows, elsewhere]);
  const selected = useMemo(
    () => (selectedKey === null ? null : (rows.find((r) => r.key === selectedKey) ?? elsewhere.find((r) => r.key === selectedKey) ?? null)),
    [selectedKey, rows, elsewhere],
  );

  // The job's one tip, chosen once the sheet tells what the job holds; for the tips the job is
  // queued once the uploads board lists it at all, its upload ended included. Without the
  // platform's name there is no upload to point at.
  // What the page reads off every photo of the sheet, once per sheet rather than at every change.
  const sheetFacts = useMemo(() => (door.sheet && photos.cards ? sheetTipFacts(door.sheet, photos.cards) : null), [door.sheet, photos.cards]);
  const filed = useMemo(() => (door.sheet && photos.cards ? filedWords(door.sheet, photos.cards) : null), [door.sheet, photos.cards]);
  const byCodes = useMemo(() => door.sheet !== null && filedByCodes(door.sheet), [door.sheet]);
  const chosenTip = useJobTip(sheetFacts && { ...sheetFacts, selected: selected !== null, queued: upload !== "none" });
  const tip = chosenTip === "finish" && provider === null ? null : chosenTip;
  const tipBox = tip && sheetFacts && (
    <TipBox tip={tip}>
      {tipSentence(tip, sheetFacts.waiting, { moveTo: moveWords.moveTo, removeName: moveWords.removeName(false), notMatched: "Not matched", uploadLabel: `Upload to ${provider}…` })}
    </TipBox>
  );

  useEffect(() => {
    const keep = keepFocus.current;
    if (keep === null || view === null || view.groupBy !== keep.groupBy) return;
    keepFocus.current = null;
    const card = [...(list.current?.querySelectorAll<HTMLElement>(".person-card") ?? [])].find((c) => c.dataset.key === keep.key);
    if (card) card.focus();
    else setFocusedKey(null);
  }, [view]);

  // A selection that leaves the list is let go.
  useEffect(() => {
    if (view !== null && selectedKey !== null && !drawn.has(selectedKey)) setSelectedKey(null);
  }, [view, selectedKey, drawn]);

  // The section holding the selected person, the picked group card or the focused card unfolds
  // by itself.
  const sectionOfKey = useMemo(() => {
    const m = new Map<string, string>();
    for (const s of arranged?.sections ?? []) {
      for (const r of s.rows) m.set(r.key, s.pageKey);
      for (const c of s.cards) m.set(c.key, s.pageKey);
    }
    return m;
  }, [arranged]);
  // The person cards drawn, the folded sections' left out: their keys and the first of them.
  const cardsShown = useMemo(() => {
    const lists = [...(arranged?.sections == null ? [rows] : arranged.sections.filter((s) => !folded.has(s.pageKey)).map((s) => s.rows)), elsewhere];
    const keys = new Set<string>();
    for (const list of lists) for (const r of list) keys.add(r.key);
    return { keys, first: lists.find((l) => l.length > 0)?.[0].key ?? null };
  }, [arranged, rows, elsewhere, folded]);
  useEffect(() => {
    const holding = [selectedKey, focusedKey].map((k) => (k === null ? undefined : sectionOfKey.get(k))).filter((k) => k !== undefined);
    if (holding.some((k) => folded.has(k!)))
      setFolded((f) => new Set([...f].filter((k) => !holding.includes(k))));
  }, [selectedKey, focusedKey, sectionOfKey, folded]);
  // A group card picked inside a folded section unfolds it once, as it is picked: the operator may
  // fold the section again over the pick.
  const pickedCard = photos.pick.card;
  const sectionOfNow = useRef(sectionOfKey);
  sectionOfNow.current = sectionOfKey;
  useEffect(() => {
    const at = pickedCard === null ? undefined : sectionOfNow.current.get(pickedCard);
    if (at !== undefined) setFolded((f) => (f.has(at) ? new Set([...f].filter((k) => k !== at)) : f));
  }, [pickedCard]);

  const tell = useCallback(
    (text: string, fault: boolean, again?: () => void) => {
      if (fault) setFaults((f) => [...f, { text, fault, again }]);
      say(text, fault);
    },
    [say],
  );
  const flags = useFlags({
    job, view, selected, drawn, device, photosOn: sheet.photosOn, writable,
    rereadGeneration: reread, readBackGeneration: readBack, askReread, tell, say: (text) => say(text),
  });

  const select = (key: string | null) => setSelectedKey(key);
  const pick = (key: string) => {
    setSelectedKey(key);
    const section = sectionOfKey.get(key);
    if (section !== undefined) setFolded((f) => new Set([...f].filter((k) => k !== section)));
    requestAnimationFrame(() =>
      [...(list.current?.querySelectorAll<HTMLElement>(".person-card") ?? [])].find((c) => c.dataset.key === key)?.scrollIntoView?.({ block: "nearest" }),
    );
  };

  // The cards' acts, the same object for the page's life: each goes to this render's handlers.
  const actsNow = useRef<CardActs | null>(null);
  const cardActs = useMemo<CardActs>(() => ({
    select: (key) => actsNow.current?.select(key),
    focused: (key, on) => actsNow.current?.focused(key, on),
    key: (e, row) => actsNow.current?.key(e, row),
    menu: (e, row) => actsNow.current?.menu(e, row),
  }), []);

  if (asked === null) return <TitleBar name={name} onBack={onBack} count={row?.detail || null} detail={row?.detail || null} />;

  // The question as now put, a key's not drawn yet included: what a menu's choice adds to.
  const now = () => askedNow.current ?? asked;
  // A key in the field: its question goes at once, and the list is drawn again with the answer.
  const setQuery = (query: string) => {
    typed.current = query;
    const at = askedNow.current;
    if (out.current > 0 || at === null) return;
    putQuery(at, query);
  };
  queryNow.current = setQuery;
  const setWithin = (within: Asked["within"]) => setAsked({ ...now(), within });
  const everyone = () => {
    setFilters(EVERYONE);
    typed.current = null;
    setFieldText({ text: "" });
    setAsked({ ...now(), query: "", within: [] });
  };
  // The filters only: what is typed in the search field stays.
  const resetFilters = () => {
    setFilters(EVERYONE);
    setWithin([]);
  };
  const orderRows = (v: SubjectsView): MenuRow[] =>
    orderMenuRows(v, v.order, v.groupBy, (order) => setAsked({ ...now(), order }), chooseGroupBy);
  const filterRows = (v: SubjectsView): MenuRow[] =>
    filterMenuRows(v, filters, effective, { set: setFilters, within: setWithin, reset: resetFilters });

  const scanned = door.sheet?.state.state.phase === "scanned" && !scanning ? door.sheet.state.state.detail : undefined;
  const atRest = scanned && scanned.photos > 0 ? { photos: scanned.photos, cameras: scanned.bodies } : null;
  const count = shownView ? countText(rows.length, view.everyone, view.withinLabel, atRest) : null;
  const titleCount = downloading ? downloadStepWords(downloading) : (count ?? (row?.detail || null));
  const updating = download !== null && (
    <button className="secondary in-more" disabled={downloading !== null || rereading > 0} onClick={download.start}>
      {downloading && <span className="spinner" aria-hidden="true" />}
      {downloading ? downloadStepWords(downloading) : "Update this job"}
    </button>
  );
  const counted = view?.journals.state === "read";

  const onCardKey = (event: KeyboardEvent<HTMLElement>, row: SubjectRowDto) => {
    if (event.target !== event.currentTarget) return;
    if ((event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey)) && flags.door) {
      event.preventDefault();
      select(row.key);
      const at = event.currentTarget.querySelector(".person-name") ?? event.currentTarget;
      flags.door.open(at, row);
      return;
    }
    // Delete or Backspace on the row that holds the pick asks to hide the picked photos.
    if (asksToHide(event) && photos.pick.card === row.key && photos.pick.ids.length > 0) {
      event.preventDefault();
      hiding.ask(photos.pick.ids);
      return;
    }
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      if (event.key === "Enter") photos.enter(row.key);
      else photos.look(row.key);
      return;
    }
    const walk = event.currentTarget.dataset.walk;
    const cards = [...(list.current?.querySelectorAll<HTMLElement>(`.card[data-walk="${walk}"]`) ?? [])];
    const to = nextCard(cards, event.currentTarget, event.key);
    if (to === null) return;
    event.preventDefault();
    to.focus();
    const key = to.dataset.key;
    if (key !== undefined && to.classList.contains("person-card")) select(key);
  };
  const onCardMenu = (event: MouseEvent<HTMLElement>, row: SubjectRowDto) => {
    if (event.defaultPrevented || !flags.door) return;
    event.preventDefault();
    select(row.key);
    const card = event.currentTarget;
    // At the pointer for a click of its own, else under the row.
    flags.door.open(strictPoint(event, () => ({ x: card.getBoundingClientRect().left, y: card.getBoundingClientRect().bottom + 4 })), row);
  };
  actsNow.current = {
    select,
    focused: (key, on) => (on ? setFocusedKey(key) : setFocusedKey((k) => (k === key ? null : k))),
    key: onCardKey,
    menu: onCardMenu,
  };
  const sections = arranged?.sections ?? null;
  const reachable = [focusedKey, selectedKey].find((k) => k !== null && cardsShown.keys.has(k)) ?? cardsShown.first;
  const card = (row: SubjectRowDto, walk: string, place?: Place) => {
    const facts = stripFacts(photos, row.key);
    return (
      <PersonCard key={row.key} row={row} walk={walk} reachable={row.key === reachable} selected={row.key === selectedKey} counted={counted}
        sheetAny={sheet.any} count={sheet.photosOn(row.key)} acts={cardActs} kit={photos.kit} {...facts}
        index={place?.index ?? 0} setSize={place?.count ?? 0} measure={place?.measure ?? null} rowOf={place?.row ?? 0} style={place?.style} />
    );
  };
  // A grid of person cards, only those in view drawn; a section's grid that leads with its group
  // cards draws them all.
  const grid = (people: SubjectRowDto[], walk: string, before: GroupCard[] = []) =>
    before.length > 0 ? (
      <ul className="card-grid person-cards">
        {before.map(groupCard)}
        {people.map((r) => card(r, walk))}
      </ul>
    ) : (
      <CardGrid atTop={fromTop !== fromTopDrawn.current} keys={keysOf(people)} draw={(i, place) => card(people[i], walk, place)} kept={[focusedKey, selectedKey, photos.pick.card, reachable]}
        scroller={list} className="card-grid person-cards" scale={photos.scale} rowEstimate={(photos.hasPhotos ? 110 : 64) * photos.scale} />
    );
  const groupCard = (c: GroupCard) => (
    <li key={c.key} data-key={c.key} data-drop={c.key} data-walk="groups" tabIndex={-1} className="card group-card" aria-label={c.label}
      onClick={(e) => {
        select(null);
        setTab("photo");
        const first = photos.cards?.map.get(c.key)?.[0];
        if (first && photos.pick.card !== c.key && !(e.target as HTMLElement).closest(".strip")) photos.setPick({ card: c.key, ids: [first.id], anchor: first.id });
      }}
      onDoubleClick={showAllOrFewer}
      onKeyDown={(e) => {
        const cards = [...(list.current?.querySelectorAll<HTMLElement>('.card[data-walk="groups"]') ?? [])];
        const to = nextCard(cards, e.currentTarget, e.key);
        if (to) { e.preventDefault(); to.focus(); }
      }}>
      <span className="group-title"><Outside text={c.title} /></span>
      {c.scopeText !== null && <span className="person-detail"><Outside text={c.scopeText} /></span>}
      <CardStrip kit={photos.kit} card={c.key} facts={stripFacts(photos, c.key)} />
    </li>
  );

  const filterLabel = shownView ? filterButtonLabel(view, effective) : "";
  const titleBar = (
    <TitleBar name={name} onBack={onBack} count={titleCount} detail={row?.detail || null} onName={onSwitch ? () => setSwitching(true) : undefined}>
      {controls}
      {shownView && (
        <>
          <FindField field={search} set={fieldText} shows={typed.current ?? now().query} description={count ?? undefined} onText={onText} />
          <button className="secondary in-more" onClick={(e) => void menuUnder(e.currentTarget, orderRows(view))}>
            <SystemSymbol className="sigil" name="arrow.up.arrow.down" />
            {orderMenuLabel(view)}
          </button>
          <button
            className={filtering(view, effective) ? "primary filled in-more" : "secondary in-more"}
            aria-label={filterLabel}
            aria-description={count ?? undefined}
            onClick={(e) => void menuUnder(e.currentTarget, filterRows(view))}
          >
            <SystemSymbol className="sigil" name={filtering(view, effective) ? "line.3.horizontal.decrease.circle.fill" : "line.3.horizontal.decrease.circle"} />
            Filter names
          </button>
        </>
      )}
      {updating}
      <button className="secondary in-more" aria-pressed={inspector} onClick={() => setInspector((s) => !s)}>
        Inspector
      </button>
      <button
        className="secondary"
        aria-label={downloading ? downloadStepWords(downloading) : "More controls"}
        onClick={(e) =>
          void menuUnder(e.currentTarget, [
            ...(download !== null
              ? ([{ kind: "item", title: "Update this job", enabled: downloading === null && rereading === 0, choose: download.start }] as MenuRow[])
              : []),
            ...(shownView
              ? ([
                  { kind: "submenu", title: orderMenuLabel(view), rows: orderRows(view) },
                  { kind: "submenu", title: filterLabel, checked: filtering(view, effective), rows: filterRows(view) },
                ] as MenuRow[])
              : []),
            { kind: "item", title: "Inspector", checked: inspector, choose: () => setInspector((s) => !s) },
          ])
        }
      >
        <SystemSymbol className="sigil" name="chevron.right.2" />
      </button>
    </TitleBar>
  );

  // The names' own notices, docked with the job's; then what the list draws under the bands.
  let said: ReactNode = null;
  let body: ReactNode = null;
  if (view === null) body = <p className="pending">Opening this job's names…</p>;
  else if (view.refusal !== null) said = <NoticeLine notice={refusalNotice(view.refusal, device)} />;
  else {
    const notice = journalsNotice(view.journals, device, byCodes);
    const inSections = (sections ?? []).some((s) => s.cards.length > 0);
    const groupCards = [...(arranged?.groupCards ?? []), ...(arranged?.otherCards ?? [])];
    const empty = rows.length === 0 && elsewhere.length === 0 && groupCards.length === 0 && !inSections;
    said = (
      <>
        {notice && <NoticeLine notice={notice} />}
        {photoNotice && <NoticeLine notice={photoNotice} dismiss={() => setPhotoNotice(null)} />}
        {door.sheet?.unread.map((u) => <NoticeLine key={u} notice={{ text: unreadWords(u), fault: true }} />)}
      </>
    );
    body = (
      <>
        {tip === "folder" && tipBox}
        <CalibrationPanel key={job} photos={photos} job={job} device={device} separators={separators} tell={photoTell} dismissal={dismissal} />
        {tip !== "folder" && !empty && tipBox}
        <PileSection photos={photos} device={device} separators={separators} dismissal={dismissal} />
        {faults.map((f, i) => (
          <p key={i} className="message fault">
            <SystemSymbol className="sigil" name="exclamationmark.triangle.fill" />
            {f.text}
            {f.again && (
              <button type="button" className="link" onClick={() => { setFaults((all) => all.filter((_, j) => j !== i)); f.again!(); }}>
                Try Again
              </button>
            )}
            <button aria-label="Dismiss" onClick={() => setFaults((all) => all.filter((_, j) => j !== i))}>
              <SystemSymbol className="sigil" name="xmark" />
            </button>
          </p>
        ))}
        {empty ? (
          <div className="empty">
            <p>{emptyState(view.query, effective.marks.length > 0, effective.completion, effective.absence)}</p>
            <button className="secondary" onClick={everyone}>
              Show everyone
            </button>
          </div>
        ) : (
          <>
            {groupCards.length > 0 && (
              <section aria-label="Group Photos">
                <h2>
                  Group Photos <span className="count">{groupCards.reduce((n, c) => n + c.photos.length, 0)}</span>
                </h2>
                <ul className="card-grid">{(arranged?.groupCards ?? []).map(groupCard)}</ul>
                {(arranged?.otherCards.length ?? 0) > 0 && (
                  <>
                    <h3>Other Group Photos</h3>
                    <ul className="card-grid">{arranged!.otherCards.map(groupCard)}</ul>
                  </>
                )}
              </section>
            )}
            {groupCards.length > 0 || (photos.cards?.pile.total ?? 0) > 0 ? <h2>Names</h2> : sections !== null ? <h2 className="visually-hidden">Names</h2> : null}
            {sections === null ? (
              grid(rows, "names")
            ) : (
              sections.map((s) => {
                const isFolded = folded.has(s.pageKey);
                return (
                  <section key={s.pageKey} className="names-section">
                    <h3>
                      <button
                        className="section-head"
                        aria-expanded={!isFolded}
                        aria-label={s.label}
                        onClick={() => {
                          setFolded((f) => {
                            const next = new Set(f);
                            if (isFolded) next.delete(s.pageKey);
                            else next.add(s.pageKey);
                            return next;
                          });
                          if (!isFolded && selectedKey !== null && s.rows.some((r) => r.key === selectedKey)) setSelectedKey(null);
                        }}
                      >
                        <SystemSymbol className="sigil" name={isFolded ? "chevron.right" : "chevron.down"} />
                        {s.heading}
                      </button>
                      <span className="count">{s.rows.length}</span>
                    </h3>
                    {!isFolded && (
                      grid(s.rows, "names", s.cards)
                    )}
                  </section>
                );
              })
            )}
            {elsewhere.length > 0 && (
              <section aria-label="Elsewhere on this job">
                <h2>
                  Elsewhere on this job <span className="count">{elsewhere.length}</span>
                </h2>
                {grid(elsewhere, "elsewhere")}
              </section>
            )}
          </>
        )}
      </>
    );
  }

  return (
    <div className="names-page jobpage" style={{ "--tile-scale": photos.scale } as CSSProperties}>
      {titleBar}
      <div className="names-body">
        <div className="names-column">
          <div className="names jobpage-list" ref={list}>
            <div className="notice-dock">
              {said}
              {notices}
            </div>
            {heads}
            {body}
            {photos.hasPhotos && <TileSizeBar photos={photos} />}
          </div>
        </div>
        {inspector && (
          <Inspector
            tab={tab}
            withheld={photos.pick.card !== null && isGroupKey(photos.pick.card) ? "subject" : null}
            choose={setTab}
            job={job}
            view={shownView ? view : null}
            selected={selected}
            device={device}
            drawn={drawn}
            pick={pick}
            door={flags.door}
            scanning={scanning}
            jobFacts={{ row, holding, view, device, downloading: downloading !== null, filed,
              showHidden: door.sheet?.state.folder ? hiding.openHidden : undefined, photos: photoRows }}
            photoTab={
              <PhotoTab photos={photos} job={job} device={device} separators={separators} names={rowNames} drawn={drawn} time={photos.time} day={photoDay}
                pickRow={pick} tell={tell} acts={{ moveTo: setMoveIds, hide: hiding.ask, dismiss: dismissal.ask, dismissing: dismissal.flying }} />
            }
          />
        )}
      </div>
      {flags.question}
      <DragPicture photos={photos} />
      <PhotoViewer photos={photos} separators={separators} />
      {hiding.sheets}
      {dismissal.sheet}
      {moveIds !== null && shownView && (
        <MoveToSheet photos={moveIds.map((id) => photos.cards?.byId.get(id)).filter((p) => p !== undefined)} view={view}
          move={(key) => { setMoveIds(null); void photos.move(moveIds, key, false); }} close={() => setMoveIds(null)} />
      )}
      {switching && onSwitch && (
        <JobSwitcher
          current={job}
          device={device}
          onOpen={onSwitch}
          onClose={() => setSwitching(false)}
          holdings={holdingsReader}
          downloads={runner}
        />
      )}
    </div>
  );
}

function TitleBar({
  name,
  onBack,
  count,
  detail,
  onName,
  children,
}: {
  name: string;
  onBack: () => void;
  count: string | null;
  detail?: string | null;
  onName?: () => void;
  children?: ReactNode;
}) {
  const tip = [name, detail ?? null, count].filter((l, i, all) => l !== null && all.indexOf(l) === i).join("\n");
  const head = useRef<HTMLElement>(null);
  const crowded = useCrowdedHead(head, name);
  return (
    <header className={crowded ? "job-head crowded" : "job-head"} ref={head}>
      <button className="secondary" onClick={onBack}>
        Jobs
      </button>
      <h1 title={tip}>
        {onName ? (
          <button className="job-name" aria-haspopup="dialog" onClick={onName}>
            <Outside text={name} />
          </button>
        ) : (
          <Outside text={name} />
        )}
      </h1>
      {count !== null && <span className="names-count">{count}</span>}
      {children}
      <TitleBarEnd />
    </header>
  );
}
