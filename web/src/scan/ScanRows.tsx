// The rows under the "Photos" heading of the inspector's job view: the job's folders, where its
// photos stand with the presses that move the scan on, its cameras, how they are filed, their
// clocks and the hidden photos.
import { createContext, useContext, useEffect, useState, type ReactNode } from "react";

import { folderWords } from "../folders/words";
import type { ClocksWords } from "../photos/calibration";
import { SHOW_CALIBRATION } from "../photos/CalibrationPanel";
import type { ScanController } from "./ScanBand";
import { camerasRowCount, clocksRowText, photosRowText, stopInert, type Band } from "./words";

export type ScanRowsProps = {
  band: Band;
  controller: ScanController;
  folders: string[];
  // Whether the job's folders and its photo sheet have been read once: until then the folder row
  // waits, so that it never offers a folder to choose for a job that has one.
  read?: boolean;
  onChoose: () => void;
  // Opens the job's Photo Folders sheet; left out while the job has no folder.
  onFolders?: () => void;
  onStart: () => void;
  onCancel: () => void;
  // The clocks once the photos are scanned, where the job's sheet is in.
  clocks?: ClocksWords | null;
  // Whether no photo of the job is known to carry a code Pexa wrote.
  noneCommitted?: boolean;
};

// What the job tab puts among these rows: the "Filed" row's words and the hidden photos' sheet.
export type JobTabRows = { device: string; filed: string | null; showHidden?: () => void };
export const JobTabRowsContext = createContext<JobTabRows | null>(null);

const LOOKED_FOR = "Looked for once the photos are scanned";

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div>
      <dt>{label}</dt>
      <dd>{children}</dd>
    </div>
  );
}

export function ScanRows({ band, controller, folders, read = true, onChoose, onFolders, onStart, onCancel, clocks = null, noneCommitted = false }: ScanRowsProps) {
  const tab = useContext(JobTabRowsContext);
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 30_000);
    return () => clearInterval(timer);
  }, []);
  const stopping = band.band === "scanning" || band.band === "paused";
  const inert = band.band === "scanning" && stopInert(band.step);
  const photos = photosRowText(band, now);
  const cameras = camerasRowCount(band);
  const clocksText = clocksRowText(band);
  return (
    <section className="inspector-photos" aria-label="Photos">
      <h4>Photos</h4>
      <dl className="details">
        {read && <Row label="Folder">
          {band.band === "no-folder" ? (
            <>
              None yet <button onClick={onChoose}>Choose Folder…</button>
            </>
          ) : (
            <>
              {folders.map((f) => (
                <span key={f} className="folder-path">
                  {f}
                </span>
              ))}
              {!stopping && band.band !== "bound" && (
                <button className="secondary" onClick={onStart}>
                  Re-scan
                </button>
              )}
              {!stopping && onFolders && (
                <button className="secondary" onClick={onFolders}>
                  {folderWords.folders}
                </button>
              )}
              {!stopping && (
                <button className="secondary" onClick={onChoose}>
                  Add Folder…
                </button>
              )}
            </>
          )}
        </Row>}
        {photos !== null && (
          <Row label="Photos">
            {photos}
            {band.band === "bound" && <button onClick={onStart}>Scan</button>}
            {band.band === "scanning" && (
              <button className="secondary" aria-disabled={inert} onClick={() => !inert && void controller.pause()}>
                Pause
              </button>
            )}
            {band.band === "paused" && <button onClick={onStart}>Continue</button>}
            {stopping && (
              <button className="secondary" aria-disabled={inert} onClick={() => !inert && onCancel()}>
                Cancel
              </button>
            )}
          </Row>
        )}
        {cameras !== null && <Row label="Cameras">{cameras}</Row>}
        {tab?.filed && (
          <Row label="Filed">
            {tab.filed}
            {noneCommitted && " "}
            {noneCommitted && (
              <span className="soft note">
                Access codes are read as the photos carry them. An access code Pexa wrote on another {tab.device}, or before this job
                was last finished, reads as the camera's own.
              </span>
            )}
          </Row>
        )}
        <Row label="Clocks">
          {clocksText ?? (clocks === null ? LOOKED_FOR : <ClocksAtRest clocks={clocks} />)}
        </Row>
        {tab?.showHidden && (
          <Row label="Hidden">
            <button type="button" className="link" aria-label="Show hidden photos" onClick={tab.showHidden}>
              Show…
            </button>
          </Row>
        )}
      </dl>
    </section>
  );
}

function ClocksAtRest({ clocks }: { clocks: ClocksWords }) {
  if (clocks.passes === null) return <>{clocks.text}</>;
  return (
    <>
      <span className={clocks.look ? "attention" : "fine"}>{clocks.text}</span> · {clocks.passes}{" "}
      <button type="button" className="link" onClick={() => window.dispatchEvent(new CustomEvent(SHOW_CALIBRATION, { detail: null }))}>
        Show calibration
      </button>
    </>
  );
}
