// The job page's scan controls: the controller that starts, follows, pauses and cancels the job's
// scan, the band drawn at the head of the job page, its banner and the cancel question.
import { useCallback, useRef, useState } from "react";

import { Channel, commands, type ScanStateDto, type ScanStep, type UploadLeftDto } from "../bindings";
import type { Say } from "../announcer";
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

// One controller per job page. `device` is null until the device noun is known: starting waits
// for it, a cancel then says nothing, a pause runs regardless. `reread` reads the job's sheet again.
export function useScanController(job: number, device: string | null, say: Say, reread: () => void): ScanController {
  const [running, setRunning] = useState<Running | null>(null);
  const [said, setSaid] = useState<{ job: number; said: Said } | null>(null);
  const following = useRef<number | null>(null);

  const tell = useCallback(
    (words: Said | null) => {
      if (!words) return;
      setSaid({ job, said: words });
      say(words.text, words.fault);
    },
    [job, say],
  );

  const start = useCallback(
    async (standing: ScanStateDto | null) => {
      if (device === null) return;
      const took = following.current === null;
      if (took) {
        following.current = job;
        setSaid(null);
        setRunning(startRunning(job, standing));
      }
      const progress = new Channel<ScanStep>((step) => {
        if (took) setRunning((r) => (r ? foldStep(r, job, step) : r));
      });
      try {
        const outcome = await commands.scan(job, progress);
        const words = scannedWords(outcome, device);
        if (outcome.outcome === "finished" && words) say(words.text, false);
        else tell(words);
      } catch {
        // A call that failed says nothing.
      } finally {
        if (took) {
          following.current = null;
          setRunning(null);
          reread();
        }
      }
    },
    [device, job, reread, say, tell],
  );

  const pause = useCallback(async () => {
    try {
      tell(pausedWords(await commands.pauseScan(job)));
    } catch {
      // A call that failed says nothing.
    }
  }, [job, tell]);

  const cancel = useCallback(
    async (ask: (left: UploadLeftDto) => Promise<boolean>) => {
      try {
        let answer = await commands.cancelScan(job, null);
        while (answer.outcome === "the-upload-left-work") {
          const left = answer.left;
          if (!(await ask(left))) return;
          answer = await commands.cancelScan(job, left);
        }
        if (device !== null) tell(cancelingWords(answer, device));
        if (answer.outcome === "canceled" || answer.outcome === "canceled-and-kept") reread();
      } catch {
        // A call that failed says nothing.
      }
    },
    [device, job, reread, tell],
  );

  return { running, said, dismiss: () => setSaid(null), tell, start, pause, cancel };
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
    <div className="sheet-backdrop">
      <section className="sheet" role="dialog" aria-label={cancelTitle}>
        <h2>{cancelTitle}</h2>
        <p>{cancelBody(band)}</p>
        <div className="sheet-actions">
          <button className="secondary" onClick={onKeep}>
            Keep Scanning
          </button>
          <button className="destructive" onClick={onConfirm}>
            Cancel Scan
          </button>
        </div>
      </section>
    </div>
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
