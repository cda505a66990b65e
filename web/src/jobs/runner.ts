// What the main window's root keeps for every screen that shows jobs: the holdings reader, which
// draws only the newest reading and is cleared when the session ends, and the download runner, which runs downloads, shows the
// progress of its own and words what each one came to.
import { useCallback, useRef, useState } from "react";

import type { Say } from "../announcer";
import { Channel, commands, type DownloadStep, type Holdings } from "../bindings";
import { downloadIsClean, downloadWords, namedDownloadWords, type JobWords, type Said } from "./words";

// Whether a reading is to be drawn: not below the highest one drawn (equal is drawn).
export function drawsReading(highest: number, reading: number): boolean {
  return reading >= highest;
}

export type HoldingsReader = { holdings: Holdings | null; read: () => Promise<void>; clear: () => void };

export function useHoldings(): HoldingsReader {
  const [holdings, setHoldings] = useState<Holdings | null>(null);
  const highest = useRef(0);
  // Counts the clears: a reading asked before the last one is of what was cleared.
  const clears = useRef(0);
  const read = useCallback(async () => {
    const asked = clears.current;
    try {
      const next = await commands.holdings();
      if (asked !== clears.current || !drawsReading(highest.current, next.reading)) return;
      highest.current = next.reading;
      setHoldings(next);
    } catch {
      // A failed reading changes nothing.
    }
  }, []);
  // Forgets the drawn reading but keeps its number: nothing below it is drawn afterwards either.
  const clear = useCallback(() => {
    clears.current += 1;
    setHoldings(null);
  }, []);
  return { holdings, read, clear };
}

export type Running = { job: number; step: DownloadStep } | null;
export type DownloadSaid = { job: number; said: Said; clean: boolean } | null;

export type DownloadRunner = {
  start: (job: number, lead: string) => Promise<void>;
  running: Running;
  said: DownloadSaid;
  dismiss: () => void;
};

export function useDownloadRunner(words: JobWords | null, say: Say, readHoldings: () => Promise<void>): DownloadRunner {
  const [running, setRunning] = useState<Running>(null);
  const [said, setSaid] = useState<DownloadSaid>(null);
  // The runner's one slot: the job whose progress is shown.
  const slot = useRef<number | null>(null);
  const wordsRef = useRef(words);
  wordsRef.current = words;

  const start = useCallback(
    async (job: number, lead: string) => {
      const mine = slot.current === null;
      if (mine) {
        slot.current = job;
        setRunning({ job, step: { step: "subjects" } });
      }
      const progress = new Channel<DownloadStep>((step) => {
        if (mine && slot.current === job) setRunning({ job, step });
      });
      try {
        const outcome = await commands.downloadRoster(job, progress);
        if (mine) await readHoldings();
        const w = wordsRef.current;
        const spoken = w ? downloadWords(outcome, w) : null;
        if (w && spoken) {
          const named = namedDownloadWords(lead, spoken);
          setSaid({ job, said: named, clean: downloadIsClean(outcome, w) });
          say(named.text, named.fault);
        }
      } catch {
        // A rejected call leaves what was said as it was.
      } finally {
        if (mine) {
          slot.current = null;
          setRunning(null);
        }
      }
    },
    [say, readHoldings],
  );
  const dismiss = useCallback(() => setSaid(null), []);
  return { start, running, said, dismiss };
}
