// The inspector's job tab: the job's band and its standing on this machine, as the page already
// holds them (the job row, the holdings, the names view and a running download). It calls no
// command of its own and draws itself again every 30 seconds so that "Synced …" stays true.
import { useEffect, useState, type ReactNode } from "react";

import type { JobHolding, JobRow, SubjectsView } from "../bindings";
import { whenWords } from "../jobs/words";
import { JobTabRowsContext } from "../scan/ScanRows";

export type JobTabFacts = {
  row: JobRow | null;
  holding: JobHolding | null;
  view: SubjectsView | null;
  device: string;
  downloading: boolean;
  // How the job's photos are filed, where the photo sheet says.
  filed?: string | null;
  // Opens the Hidden Photos sheet, once the job has a folder.
  showHidden?: () => void;
  // The rows under the "Photos" heading, where the page that holds the scan draws them; "Filed"
  // and "Hidden" are handed to them to take their places among those rows.
  photos?: ReactNode;
};

export function jobDetails(facts: JobTabFacts, nowMs: number, day: (ms: number) => string): [string, string][] {
  const { row, holding, view, device } = facts;
  const numbers = new Intl.NumberFormat();
  const out: [string, string][] = [];
  out.push(["Day", row?.day ? day(new Date(row.day.year, row.day.month - 1, row.day.day, 12).getTime()) : "Date not set"]);
  const shown = view !== null && view.refusal === null;
  const expected = row?.expected ?? null;
  if (shown && expected === view.everyone) out.push(["Names", numbers.format(view.everyone)]);
  else {
    if (expected !== null && expected !== 0) out.push(["Expected", numbers.format(expected)]);
    if (view !== null) out.push(["Names", numbers.format(view.everyone)]);
  }
  let updated: string;
  if (facts.downloading) updated = "Syncing…";
  else if (holding === null || holding.state === "absent" || holding.state === "closed-and-empty") updated = `Not synced on this ${device} yet`;
  else if (holding.state === "unknown") updated = `This ${device} could not read its names just now`;
  else if (holding.pulledAtMs === null) updated = `On this ${device}`;
  else updated = `Synced ${whenWords(holding.pulledAtMs, nowMs)}`;
  out.push(["Updated", updated]);
  if (view !== null) {
    const logs = view.journals.state === "read" ? "Read" : view.journals.state === "nothing-here" ? `Not on this ${device} yet` : "Could not be read";
    out.push(["Cameras' logs", logs]);
  }
  return out;
}

export function JobTab({ facts, day }: { facts: JobTabFacts; day: (ms: number) => string }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 30_000);
    return () => clearInterval(timer);
  }, []);
  return (
    <div className="job-tab">
      <p className="band">{facts.row?.band === "past" ? "Past" : "Active"}</p>
      <dl className="details">
        {jobDetails(facts, now, day).map(([label, value]) => (
          <div key={label}>
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
        {!facts.photos && facts.filed && (
          <div>
            <dt>Filed</dt>
            <dd>{facts.filed}</dd>
          </div>
        )}
        {!facts.photos && facts.showHidden && (
          <div>
            <dt>Hidden</dt>
            <dd><button type="button" className="link" aria-label="Show hidden photos" onClick={facts.showHidden}>Show…</button></dd>
          </div>
        )}
      </dl>
      {facts.photos && (
        <JobTabRowsContext.Provider value={{ device: facts.device, filed: facts.filed ?? null, showHidden: facts.showHidden }}>
          {facts.photos}
        </JobTabRowsContext.Provider>
      )}
      <p className="soft footnote">
        Pexa keeps small previews of the photos on this {facts.device} so the job opens quickly. They are removed when the job is finished.
      </p>
    </div>
  );
}
