import { useEffect, useRef, useState } from "react";

import type { Say } from "../announcer";
import { SystemSymbol } from "../standing/SystemSymbol";
import { commands, type Diagnostics } from "../bindings";
import { Sheet } from "../sheet";
import { ReadingRow, SheetSection, SpokenRow } from "./rows";
import { UploadsSection } from "./uploads";
import {
  colleaguesWords,
  holdingRows,
  keySummary,
  passRows,
  peersFootnote,
  READOUT_REFUSED,
  refreshWords,
  refusalSentence,
  retentionWords,
  scanCountWords,
  updateWords,
  waitingWords,
  type PeersState,
  type SheetWords,
} from "./words";

export type SheetState = { state: "ok"; readout: Diagnostics } | { state: "refused" } | { state: "pending" };

const THIRTY_SECONDS = 30_000;

// "Reading other cameras": read on every opening, again on Refresh, its times against a clock of
// its own that moves every 30 seconds while the sheet is open.
function PeersSection({ w, say }: { w: SheetWords; say: Say }) {
  const [reading, setReading] = useState<PeersState>({ state: "pending" });
  const [refreshing, setRefreshing] = useState(false);
  const [now, setNow] = useState(() => Date.now());
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    commands.peerFiles().then(
      (readout) => live.current && setReading({ state: "read", readout }),
      () => live.current && setReading({ state: "refused" }),
    );
    const clock = setInterval(() => setNow(Date.now()), THIRTY_SECONDS);
    return () => {
      live.current = false;
      clearInterval(clock);
    };
  }, []);

  const refresh = async () => {
    setRefreshing(true);
    let next: PeersState;
    try {
      next = { state: "read", readout: await commands.peerFiles() };
    } catch {
      next = { state: "refused" };
    }
    if (!live.current) return;
    setReading(next);
    setRefreshing(false);
    const said = refreshWords(next, w);
    say(said.text, said.fault);
  };

  const head = (
    <button className="secondary" disabled={refreshing} onClick={() => void refresh()}>
      {refreshing ? "Refreshing\u2026" : "Refresh"}
    </button>
  );
  return (
    <SheetSection id="peers-heading" title="Reading other cameras" head={head}>
      <dl>
        {holdingRows(reading).map((row) => (
          <SpokenRow key={row.label} row={row} />
        ))}
      </dl>
      {reading.state === "read" ? (
        <>
          <p className="tagline">From the last download</p>
          <dl>
            {passRows(reading.readout, w, now).map((row) => (
              <SpokenRow key={row.label} row={row} />
            ))}
          </dl>
        </>
      ) : null}
      <p className="footnote">{peersFootnote(w)}</p>
    </SheetSection>
  );
}

// The readout's sections above "Reading other cameras".
function ReadoutHead({ d, w }: { d: Diagnostics; w: SheetWords }) {
  const updates = updateWords(d.updates, w);
  const colleagues = colleaguesWords(d.colleagues, Date.now());
  const signsAs =
    d.deviceKey.state === "filed"
      ? { value: d.deviceKey.message, detail: null }
      : d.deviceKey.state === "not-yet"
        ? { value: "not set up yet", detail: `made the first time this ${w.device} signs in or is set up` }
        : { value: "none", detail: refusalSentence(d.deviceKey.message, w) };
  return (
    <>
      <p className="tagline">Core {d.coreVersion}</p>
      <SheetSection id="build-heading" title="This build">
        <dl>
          <ReadingRow name="Version" value={d.appVersion} />
          <ReadingRow name="Updates" value={updates.value} detail={updates.detail} />
        </dl>
      </SheetSection>
      <SheetSection id="services-heading" title="This build talks to">
        <dl>
          <ReadingRow name="Service" value={d.apiUrl} />
        </dl>
      </SheetSection>
      <SheetSection id="hardware-heading" title={`This ${w.device}`}>
        <dl>
          <ReadingRow name="Signs as" value={signsAs.value} detail={signsAs.detail} />
          <ReadingRow
            name="Names tidied up at launch"
            value={retentionWords(d.retention, w)}
            detail={`jobs you have finished lose their names from this ${w.device}`}
          />
          <ReadingRow name="Names for other cameras" value={colleagues.value} detail={colleagues.detail} />
        </dl>
      </SheetSection>
    </>
  );
}

// The readout's sections below "Reading other cameras", and its key line.
function ReadoutTail({ d, w, say }: { d: Diagnostics; w: SheetWords; say: Say }) {
  const summary = keySummary(d, w);
  return (
    <>
      <SheetSection id="scans-heading" title="Reading photo folders">
        {d.scans.length === 0 ? (
          <p className="footnote">No job has been pointed at a folder</p>
        ) : (
          <dl>
            {d.scans.map((c) => {
              const words = scanCountWords(c);
              return <ReadingRow key={c.job} name={words.label} value={words.value} />;
            })}
          </dl>
        )}
        <dl>
          <ReadingRow name="Last thing that could not be kept" value={d.lastScanFault ?? "nothing refused yet"} />
        </dl>
      </SheetSection>
      <UploadsSection device={w.device} say={say} />
      <p className={summary.fault ? "reading refused" : "reading fine"}>
        <SystemSymbol className="sigil" name={summary.fault ? "exclamationmark.triangle.fill" : "checkmark.circle.fill"} />
        {summary.text}
      </p>
    </>
  );
}

// The Diagnostics sheet, drawn while open.
export function DiagnosticsSheet({
  sheet,
  words,
  say,
  onClose,
}: {
  sheet: SheetState;
  words: SheetWords;
  say: Say;
  onClose: () => void;
}) {
  return (
    <Sheet className="diagnostics" labelledBy="diagnostics-heading" onCancel={onClose}>
      <div className="sheet-body">
        <div className="sheet-head">
          <h1 id="diagnostics-heading">Diagnostics</h1>
          <button className="quiet" onClick={onClose}>
            Done
          </button>
        </div>
        {sheet.state === "ok" ? (
          <ReadoutHead d={sheet.readout} w={words} />
        ) : sheet.state === "refused" ? (
          <p className="lone refused">{READOUT_REFUSED}</p>
        ) : (
          <p className="lone pending">{waitingWords(words)}</p>
        )}
        {/* In one place whatever the readout's state, so a readout that lands while the sheet is
            open leaves the section and its reading as they are. */}
        <PeersSection w={words} say={say} />
        {sheet.state === "ok" ? <ReadoutTail d={sheet.readout} w={words} say={say} /> : null}
      </div>
    </Sheet>
  );
}
