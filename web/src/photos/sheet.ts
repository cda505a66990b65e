// The job's photo sheet as the page holds it: one fetch per re-read, numbered by a counter that
// goes up at every trigger, the newest answer winning and a failed fetch remembered by its
// number, so that acts waiting on the sheet know when to stop waiting.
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
  state: SheetState = { sheet: null, applied: 0, failed: 0 };

  // A new re-read: its generation.
  ask(): number {
    this.counter += 1;
    return this.counter;
  }

  get latest(): number {
    return this.counter;
  }

  // Applies an answer only while no newer fetch was started; says whether it applied.
  answer(generation: number, sheet: PhotoSheet): boolean {
    if (generation !== this.counter) return false;
    this.state = { ...this.state, sheet, applied: generation };
    return true;
  }

  fail(generation: number): boolean {
    if (generation !== this.counter) return false;
    this.state = { ...this.state, failed: generation };
    return true;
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
  const reads = useRef(new SheetReads());
  const [state, setState] = useState<SheetState>(reads.current.state);
  const jobNow = useRef(job);

  const reread = useCallback(() => {
    const generation = reads.current.ask();
    const asked = job;
    commands.photoSheet(job).then(
      (sheet) => {
        if (jobNow.current === asked && reads.current.answer(generation, sheet)) setState(reads.current.state);
      },
      () => {
        if (jobNow.current === asked && reads.current.fail(generation)) setState(reads.current.state);
      },
    );
    return generation;
  }, [job]);

  useEffect(() => {
    jobNow.current = job;
    reads.current = new SheetReads();
    setState(reads.current.state);
    reread();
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
