// The job's photo sheet as the page holds it: one read at a time, numbered by a counter that goes
// up at every trigger. A trigger while a read is in flight waits for it, and however many came
// meanwhile, one read follows for the newest, so the native side never computes two sheets beside
// each other. Answers arrive in the order asked and each is applied; a failed read is remembered by
// its number, so that acts waiting on the sheet know when to stop waiting.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";

import { commands, events, type PhotoSheet } from "../bindings";
import { listenWhileLive } from "../listen";

export type SheetState = {
  sheet: PhotoSheet | null;
  // The generation of the sheet applied; 0 before any.
  applied: number;
  // The generation of the latest fetch that failed; 0 when none did.
  failed: number;
};

export class SheetReads {
  private counter = 0;
  private running = false;
  private due = false;
  private dropped = false;
  state: SheetState = { sheet: null, applied: 0, failed: 0 };

  constructor(
    private readonly fetch: () => Promise<PhotoSheet>,
    private readonly changed: (state: SheetState) => void,
  ) {}

  // A new re-read: its generation. It starts now, or once the read in flight has come back.
  ask(): number {
    this.counter += 1;
    if (this.running) this.due = true;
    else this.run();
    return this.counter;
  }

  get latest(): number {
    return this.counter;
  }

  // No answer is applied after this, and no waiting read starts.
  drop() {
    this.dropped = true;
  }

  private run() {
    const generation = this.counter;
    this.running = true;
    this.due = false;
    this.fetch().then(
      (sheet) => this.settle({ sheet, applied: generation }),
      () => this.settle({ failed: generation }),
    );
  }

  private settle(change: Partial<SheetState>) {
    if (this.dropped) return;
    this.running = false;
    this.state = { ...this.state, ...change };
    this.changed(this.state);
    if (this.due) this.run();
  }
}

// Whether a wait begun after an answer that read the sheet at `after` is over: a sheet of a
// later generation arrived, or the newest fetch since then failed.
export function waitOver(state: SheetState, after: number): boolean {
  return state.applied > after || state.failed > after;
}

// Calls `then` when `running` turns false.
function useEnded(running: boolean, then: () => void) {
  const was = useRef(running);
  useEffect(() => {
    if (was.current && !running) then();
    was.current = running;
  }, [running, then]);
}

export type SheetDoor = SheetState & {
  // Starts a re-read; its generation.
  reread: () => number;
};

// Reads the open job's sheet at opening and on every trigger: the photos re-read event, the
// page's own folder-change event naming this job, a scan, a download or an upload of the job
// ending, and a names list pulled at another instant than the sheet's (once per job and names instant).
export function usePhotoSheet(job: number, facts: { scanning: boolean; downloading: boolean; uploading: boolean; namesPulledAtMs: number | null }): SheetDoor {
  const reads = useRef<SheetReads | null>(null);
  const [state, setState] = useState<SheetState>({ sheet: null, applied: 0, failed: 0 });

  // Each job has its own reads; the last job's answers are dropped.
  const readsOf = useCallback(() => {
    const now = reads.current;
    if (now !== null) return now;
    const made = new SheetReads(() => commands.photoSheet(job), setState);
    reads.current = made;
    return made;
  }, [job]);
  const reread = useCallback(() => readsOf().ask(), [readsOf]);

  useEffect(() => {
    reads.current?.drop();
    reads.current = null;
    setState({ sheet: null, applied: 0, failed: 0 });
    reread();
    return () => {
      reads.current?.drop();
      reads.current = null;
    };
  }, [job, reread]);

  useEffect(() => listenWhileLive(events.photosReread, () => reread()), [reread]);
  useEffect(() => {
    const changed = (e: Event) => {
      if ((e as CustomEvent<number>).detail === job) reread();
    };
    window.addEventListener("pexa-source-folders-changed", changed);
    return () => window.removeEventListener("pexa-source-folders-changed", changed);
  }, [job, reread]);

  useEnded(facts.scanning, reread);
  useEnded(facts.downloading, reread);
  useEnded(facts.uploading, reread);

  // A names list pulled at another instant than the sheet's names: read again, once per pair.
  const lastPair = useRef<string | null>(null);
  const sheetNames = state.sheet?.photos.namesPulledAtMs;
  useEffect(() => {
    if (sheetNames === undefined || facts.namesPulledAtMs === null || sheetNames === facts.namesPulledAtMs) return;
    const pair = `${job}:${facts.namesPulledAtMs}`;
    if (lastPair.current === pair) return;
    lastPair.current = pair;
    reread();
  }, [job, sheetNames, facts.namesPulledAtMs, reread]);

  return useMemo(() => ({ ...state, reread }), [state, reread]);
}
