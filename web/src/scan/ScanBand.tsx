// The scan controls: the window's scan controller that starts, follows, pauses and cancels a job's
// scan, its view from one job page, the band drawn at the head of the job page, its banner and the
// cancel question.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";

import { Channel, commands, type ScanStateDto, type ScanStep, type UploadLeftDto } from "../bindings";
import type { Say } from "../announcer";
import { Sheet } from "../sheet";
import {
  bandOf,
  bodyRowCount,
  boundText,
  cancelBody,
  cancelTitle,
  cancelingWords,
  detailLine,
  foldStep,
  meterWidth,
  pausedCount,
  pausedWords,
  scannedWords,
  scanningCount,
  startRunning,
  stopInert,
  type Band,
  type Running,
  type Said,
} from "./words";

// The scan as one job page sees it: the window's running scan, the message of this window's scan
// presses, and the presses themselves for the page's job.
export type ScanController = {
  running: Running | null;
  said: { job: number; said: Said } | null;
  dismiss: () => void;
  // Puts words in the band's message, replacing any earlier, and says them.
  tell: (words: Said | null) => void;
  start: (standing: ScanStateDto | null) => Promise<void>;
  pause: () => Promise<void>;
  cancel: (ask: (left: UploadLeftDto) => Promise<boolean>) => Promise<void>;
};

// Told when a job's photo sheet is owed a fresh read: its scan stopped running in this window (with
// the scan as last followed), or a cancel took it back (with null).
type Owed = (job: number, last: Running | null) => void;

type WindowScan = {
  running: Running | null;
  said: { job: number; said: Said } | null;
  dismiss: (job: number) => void;
  tell: (job: number, words: Said | null) => void;
  start: (job: number, standing: ScanStateDto | null) => Promise<void>;
  pause: (job: number) => Promise<void>;
  cancel: (job: number, ask: (left: UploadLeftDto) => Promise<boolean>) => Promise<void>;
  owe: (heard: Owed) => () => void;
};

const WindowScanContext = createContext<WindowScan | null>(null);

// The window's scan: one running scan per window, followed here rather than by a job page, so that
// leaving the page and coming back, or switching jobs, neither loses it nor draws it on another job.
// `device` is null until the device noun is known: starting waits for it, a cancel then says
// nothing, a pause runs regardless.
export function ScanWindow({ device, say, children }: { device: string | null; say: Say; children: ReactNode }) {
  const [running, setRunning] = useState<Running | null>(null);
  const [said, setSaid] = useState<{ job: number; said: Said } | null>(null);
  // The running scan as last folded, for the progress and the end of the call that took it.
  const followed = useRef<Running | null>(null);
  const hearers = useRef(new Set<Owed>());

  const follow = useCallback((r: Running | null) => {
    followed.current = r;
    setRunning(r);
  }, []);
  const owed = useCallback((job: number, last: Running | null) => {
    for (const heard of [...hearers.current]) heard(job, last);
  }, []);

  const tell = useCallback(
    (job: number, words: Said | null) => {
      if (!words) return;
      setSaid({ job, said: words });
      say(words.text, words.fault);
    },
    [say],
  );

  const start = useCallback(
    async (job: number, standing: ScanStateDto | null) => {
      if (device === null) return;
      const took = followed.current === null;
      if (took) {
        setSaid(null);
        follow(startRunning(job, standing));
      }
      const progress = new Channel<ScanStep>((step) => {
        if (took && followed.current) follow(foldStep(followed.current, job, step));
      });
      try {
        const outcome = await commands.scan(job, progress);
        const words = scannedWords(outcome, device);
        if (outcome.outcome === "finished" && words) say(words.text, false);
        else tell(job, words);
      } catch {
        // A call that failed says nothing.
      } finally {
        if (took) {
          const last = followed.current;
          follow(null);
          owed(job, last);
        }
      }
    },
    [device, follow, owed, say, tell],
  );

  const pause = useCallback(
    async (job: number) => {
      try {
        tell(job, pausedWords(await commands.pauseScan(job)));
      } catch {
        // A call that failed says nothing.
      }
    },
    [tell],
  );

  const cancel = useCallback(
    async (job: number, ask: (left: UploadLeftDto) => Promise<boolean>) => {
      try {
        let answer = await commands.cancelScan(job, null);
        while (answer.outcome === "the-upload-left-work") {
          const left = answer.left;
          if (!(await ask(left))) return;
          answer = await commands.cancelScan(job, left);
        }
        if (device !== null) tell(job, cancelingWords(answer, device));
        if (answer.outcome === "canceled" || answer.outcome === "canceled-and-kept") owed(job, null);
      } catch {
        // A call that failed says nothing.
      }
    },
    [device, owed, tell],
  );

  const dismiss = useCallback((job: number) => setSaid((s) => (s?.job === job ? null : s)), []);
  const owe = useCallback((heard: Owed) => {
    hearers.current.add(heard);
    return () => void hearers.current.delete(heard);
  }, []);
  const value = useMemo(
    () => ({ running, said, dismiss, tell, start, pause, cancel, owe }),
    [running, said, dismiss, tell, start, pause, cancel, owe],
  );
  return <WindowScanContext.Provider value={value}>{children}</WindowScanContext.Provider>;
}

// The window's scan bound to a job page. `reread` asks for a fresh photo sheet of the job and
// answers the number of that ask; `read` is the number of the last ask answered. When the job's scan
// stops running in this window, or a cancel takes it back, the sheet is read again, and until that
// read is in the page goes on drawing the scan as last followed rather than the older sheet.
export function useScanController(job: number, reread: () => number, read: number): ScanController {
  const scan = useContext(WindowScanContext);
  if (scan === null) throw new Error("a job page's scan controls are drawn inside a window's scan");
  const [held, setHeld] = useState<{ job: number; run: Running; after: number } | null>(null);
  const ask = useRef(reread);
  useEffect(() => {
    ask.current = reread;
  });
  const { owe, dismiss, tell, start, pause, cancel } = scan;
  useEffect(
    () =>
      owe((j, last) => {
        if (j !== job) return;
        const after = ask.current();
        setHeld(last === null ? null : { job, run: last, after });
      }),
    [owe, job],
  );
  const running = scan.running ?? (held !== null && held.job === job && read < held.after ? held.run : null);
  return useMemo(
    () => ({
      running,
      said: scan.said,
      dismiss: () => dismiss(job),
      tell: (words: Said | null) => tell(job, words),
      start: (standing: ScanStateDto | null) => start(job, standing),
      pause: () => pause(job),
      cancel: (ask: (left: UploadLeftDto) => Promise<boolean>) => cancel(job, ask),
    }),
    [running, scan.said, job, dismiss, tell, start, pause, cancel],
  );
}

export function ScanBanner({ band }: { band: Band }) {
  if (band.band !== "scanning") return null;
  const n = scanningCount(band.done, band.of);
  return (
    <p className="message notice scan-progress" role="status">
      <span className="spinner" aria-hidden="true" />
      Scanning photos…{n && ` ${n}`}
    </p>
  );
}

// The cancel question: nothing is sent before the operator confirms.
export function CancelQuestion({ band, onConfirm, onKeep }: { band: Band; onConfirm: () => void; onKeep: () => void }) {
  return (
    <Sheet className="asking" labelledBy="cancel-scan-title" onCancel={onKeep}>
      <h2 id="cancel-scan-title">{cancelTitle}</h2>
      <p>{cancelBody(band)}</p>
      <div className="sheet-actions">
        <button className="secondary" onClick={onKeep}>
          Keep Scanning
        </button>
        <button className="destructive" onClick={onConfirm}>
          Cancel Scan
        </button>
      </div>
    </Sheet>
  );
}

export function ScanBand({
  job,
  controller,
  state,
  onChoose,
  onCancel,
}: {
  job: number;
  controller: ScanController;
  state: ScanStateDto | null;
  onChoose: () => void;
  onCancel: () => void;
}) {
  const band = bandOf(job, controller.running, state);
  switch (band.band) {
    case "rest":
      return null;
    case "no-folder":
      return (
        <section className="dropwell" aria-label="No photos yet">
          <h2>No photos yet</h2>
          <p>
            Choose the folders this job's photos were exported to, or drop them on this window. Pexa reads them where they are.
            Nothing is moved or copied.
          </p>
          <button onClick={onChoose}>Choose Folder…</button>
        </section>
      );
    case "bound":
      return (
        <section className="dropwell" aria-label="Not scanned yet">
          <h2>Not scanned yet</h2>
          <p>{boundText(band.folder)}</p>
          <button onClick={() => void controller.start(state)}>Scan</button>
        </section>
      );
    case "scanning":
    case "paused": {
      const inert = band.band === "scanning" && stopInert(band.step);
      const count = band.band === "scanning" ? scanningCount(band.done, band.of) : pausedCount(band.done, band.of);
      return (
        <section className="scan-band" aria-label="Scan">
          <p className="scan-lead">
            {band.band === "scanning" ? "Scanning photos…" : "Paused"} <span className="scan-count">{count}</span>
          </p>
          <div
            className="meter"
            role="progressbar"
            aria-valuemin={0}
            {...(band.of !== null ? { "aria-valuemax": band.of, "aria-valuenow": band.done } : {})}
          >
            <div className="meter-fill" style={{ width: `${meterWidth(band.done, band.of)}%` }} />
          </div>
          <p className="scan-detail">{detailLine(band.band, band.bodies.length, band.done, band.of)}</p>
          <div className="scan-actions">
            {band.band === "scanning" ? (
              <button className="secondary" aria-disabled={inert} onClick={() => !inert && void controller.pause()}>
                Pause
              </button>
            ) : (
              <button onClick={() => void controller.start(state)}>Continue</button>
            )}
            {band.cancelable && (
              <button className="secondary" aria-disabled={inert} onClick={() => !inert && onCancel()}>
                Cancel
              </button>
            )}
          </div>
          <ul className="scan-bodies" aria-label="Cameras">
            {band.bodies.map((b) => (
              <li key={b.body}>
                <span className="body-model">{b.model}</span> <span className="body-count">{bodyRowCount(b.photos)}</span>
                {band.band === "scanning" &&
                  band.recent
                    .filter((p) => p.body === b.body)
                    .map((p) => <img key={p.id} className="scan-tile" src={p.tile} alt="" />)}
              </li>
            ))}
          </ul>
        </section>
      );
    }
  }
}
