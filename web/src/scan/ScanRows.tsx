// The scan rows of the inspector's job view: the job's folders, where its photos stand with the
// presses that move the scan on, its cameras, and the clocks while no calibration can be shown.
import { useEffect, useState, type ReactNode } from "react";

import type { ScanController } from "./ScanBand";
import { camerasRowCount, clocksRowText, photosRowText, stopInert, type Band } from "./words";

export type ScanRowsProps = {
  band: Band;
  controller: ScanController;
  folders: string[];
  onChoose: () => void;
  onStart: () => void;
  onCancel: () => void;
};

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div>
      <dt>{label}</dt>
      <dd>{children}</dd>
    </div>
  );
}

export function ScanRows({ band, controller, folders, onChoose, onStart, onCancel }: ScanRowsProps) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 30_000);
    return () => clearInterval(timer);
  }, []);
  const stopping = band.band === "scanning" || band.band === "paused";
  const inert = band.band === "scanning" && stopInert(band.step);
  const photos = photosRowText(band, now);
  const cameras = camerasRowCount(band);
  const clocks = clocksRowText(band);
  return (
    <section className="inspector-photos" aria-label="Photos">
      <h4>Photos</h4>
      <dl className="details">
        <Row label="Folder">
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
              {!stopping && (
                <button className="secondary" onClick={onChoose}>
                  Add Folder…
                </button>
              )}
            </>
          )}
        </Row>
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
        {clocks !== null && <Row label="Clocks">{clocks}</Row>}
      </dl>
    </section>
  );
}
