// The main window's one uploads reading: asked at start, whenever the signed-in flag changes and
// on every "uploads-changed"; only a reply newer than the last one used is shown. Each used
// reading is announced against the one before, and the fixes being marked are held here, so
// that every place that draws the board ticks the same checkboxes.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from "react";

import type { Say } from "../announcer";
import { Held, useHeldOf } from "../held";
import { commands, events, type JobKey } from "../bindings";
import { listenWhileLive } from "../listen";
import {
  announcements,
  FailureGathering,
  fixKey,
  NO_LOGIN,
  NOT_KEPT,
  NOT_MARKED_ALL,
  NOT_MARKED_ONE,
  photosText,
  toFixOf,
} from "./boardWords";
import type { FixShown, StorageShown, UploadRow, UploadsShown } from "./shown";

export type Board = {
  reading: UploadsShown | null;
  storage: StorageShown | null;
  platform: string;
  // Keys of the fixes whose mark is on its way.
  ticking: ReadonlySet<string>;
  stop: (row: UploadRow) => Promise<void>;
  // Marks one fix; answers whether the mark was taken.
  markOne: (job: JobKey, fix: FixShown) => Promise<boolean>;
  markAll: (row: UploadRow) => Promise<void>;
  // The popover, opened at a job's row (or closed, or toggled) by any place that draws the board.
  popover: { open: boolean; at: JobKey | null; serial: number };
  openAt: (job: JobKey | null) => void;
  setOpen: (open: boolean) => void;
};

export function askUploads(): Promise<UploadsShown> {
  return commands.uploads();
}

// The uploading rows' storage, the last such row winning; the figure stays without one.
function storageIn(reading: UploadsShown): StorageShown | undefined {
  let storage: StorageShown | undefined;
  for (const row of reading.rows) if (row.standing.standing === "uploading" && row.standing.storage) storage = row.standing.storage;
  return storage;
}

export function useUploadsHolder(say: Say, platform: string, signedIn: boolean): Board {
  const [reading, setReading] = useState<UploadsShown | null>(null);
  const [storage, setStorage] = useState<StorageShown | null>(null);
  const [ticking, setTicking] = useState<ReadonlySet<string>>(new Set());
  const [popover, setPopover] = useState<Board["popover"]>({ open: false, at: null, serial: 0 });
  const shown = useRef<UploadsShown | null>(null);
  const asked = useRef(0);
  const used = useRef(0);
  const gathering = useRef(new FailureGathering());
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const words = useRef({ say, platform });
  words.current = { say, platform };
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      clearTimeout(timer.current);
    };
  }, []);

  const speakDue = useCallback(() => {
    clearTimeout(timer.current);
    timer.current = undefined;
    const now = Date.now();
    for (const s of gathering.current.due(now)) words.current.say(s.text, s.fault);
    const next = gathering.current.nextDue();
    if (next !== null) timer.current = setTimeout(speakDue, Math.max(0, next - Date.now()));
  }, []);

  const land = useCallback(
    (next: UploadsShown) => {
      const previous = shown.current;
      shown.current = next;
      setReading(next);
      const figure = storageIn(next);
      if (figure) setStorage(figure);
      const now = Date.now();
      const { say: speak, platform: name } = words.current;
      if (previous) for (const s of announcements(previous, next, name, now)) speak(s.text, s.fault);
      if (previous) gathering.current.note(next, now);
      speakDue();
      const open = new Set(next.rows.flatMap((r) => toFixOf(r.standing).map((f) => fixKey(r.job, f))));
      setTicking((t) => {
        const kept = [...t].filter((k) => open.has(k));
        return kept.length === t.size ? t : new Set(kept);
      });
    },
    [speakDue],
  );

  useEffect(() => {
    if (!signedIn) setStorage(null);
    const ask = () => {
      const mine = ++asked.current;
      askUploads().then(
        (next) => {
          if (!mounted.current || mine <= used.current) return;
          used.current = mine;
          land(next);
        },
        () => {},
      );
    };
    ask();
    const unlisten = listenWhileLive(events.uploadsChanged, ask);
    return unlisten;
  }, [signedIn, land]);


  const stop = useCallback(async (row: UploadRow) => {
    try {
      const answer = await commands.stopUpload(row.job, row.press);
      if (answer.outcome === "not-kept") words.current.say(NOT_KEPT, true);
    } catch {
      // A call that failed says nothing; the next reading shows where the upload stands.
    }
  }, []);

  const untick = (keys: string[]) =>
    setTicking((t) => {
      const next = new Set(t);
      for (const k of keys) next.delete(k);
      return next;
    });

  const markOne = useCallback(async (job: JobKey, fix: FixShown) => {
    const key = fixKey(job, fix);
    setTicking((t) => new Set(t).add(key));
    let failure: string;
    try {
      const answer = await commands.markFixDone(job, fix.frame, fix.photo);
      if (answer.outcome === "marked") return true;
      failure = answer.outcome === "not-kept" ? NOT_KEPT : answer.outcome === "no-login" ? NO_LOGIN : NOT_MARKED_ONE;
    } catch {
      failure = NOT_MARKED_ONE;
    }
    untick([key]);
    words.current.say(failure, true);
    return false;
  }, []);

  const tickingRef = useRef(ticking);
  tickingRef.current = ticking;
  const markAll = useCallback(async (row: UploadRow) => {
    const fixes = toFixOf(row.standing).filter((f) => !tickingRef.current.has(fixKey(row.job, f)));
    if (fixes.length === 0) return;
    const keys = fixes.map((f) => fixKey(row.job, f));
    setTicking((t) => {
      const next = new Set(t);
      for (const k of keys) next.add(k);
      return next;
    });
    let failure: string;
    try {
      const answer = await commands.markFixesDone(
        row.job,
        fixes.map((f) => ({ frame: f.frame, photo: f.photo })),
      );
      if (answer.outcome === "marked") {
        words.current.say(`${photosText(fixes.length)} marked fixed`, false);
        return;
      }
      failure = answer.outcome === "not-kept" ? NOT_KEPT : answer.outcome === "no-login" ? NO_LOGIN : NOT_MARKED_ALL;
    } catch {
      failure = NOT_MARKED_ALL;
    }
    untick(keys);
    words.current.say(failure, true);
  }, []);

  const openAt = useCallback((job: JobKey | null) => setPopover((p) => ({ open: true, at: job, serial: p.serial + 1 })), []);
  const setOpen = useCallback((open: boolean) => setPopover((p) => ({ open, at: open ? p.at : null, serial: p.serial + 1 })), []);

  return useMemo(
    () => ({ reading, storage, platform, ticking, stop, markOne, markAll, popover, openAt, setOpen }),
    [reading, storage, platform, ticking, stop, markOne, markAll, popover, openAt, setOpen],
  );
}

const BoardContext = createContext<Board | null>(null);

// The reading beside the board, for what draws from a part of it alone (useReadingOf): told of a
// reading only when that part changes.
const ReadingContext = createContext<Held<UploadsShown | null> | null>(null);

export function BoardProvider({ board, children }: { board: Board; children: ReactNode }) {
  const [held] = useState(() => new Held<UploadsShown | null>(board.reading));
  useLayoutEffect(() => held.set(board.reading), [held, board.reading]);
  return (
    <ReadingContext.Provider value={held}>
      <BoardContext.Provider value={board}>{children}</BoardContext.Provider>
    </ReadingContext.Provider>
  );
}

// What `select` makes of the root's reading (of null outside it), drawn again only when that
// changes: `select` answers a value compared by identity, such as a flag or a word.
export function useReadingOf<T>(select: (reading: UploadsShown | null) => T): T {
  return useHeldOf(useContext(ReadingContext), null, select);
}

// Holds the uploads reading below the root: a reading draws again only what reads the board,
// not the screens it holds.
export function BoardHolder({ say, platform, signedIn, children }: { say: Say; platform: string; signedIn: boolean; children: ReactNode }) {
  return <BoardProvider board={useUploadsHolder(say, platform, signedIn)}>{children}</BoardProvider>;
}

// The board of the main window's root, or null outside it.
export function useBoard(): Board | null {
  return useContext(BoardContext);
}

// The job's row among all rows of the reading, cleared or not.
export function rowOf(reading: UploadsShown | null, job: JobKey): UploadRow | null {
  return reading?.rows.find((r) => r.job === job) ?? null;
}
