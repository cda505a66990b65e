// The job switcher: a sheet over the job page that finds another job by typing and opens it, or
// downloads it first when its names are not on this machine yet. The list answers come from the
// native side; only the newest is drawn. What this machine holds comes through the root's
// holdings reader, the job list's own, and downloads run through the root's download runner.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";

import { commands, type Holdings, type JobRow, type JobsView } from "../bindings";
import { useHoldings, type DownloadRunner, type DownloadSaid, type HoldingsReader } from "../jobs/runner";
import { downloadStepWords, todayText } from "../jobs/words";
import { Sheet } from "../sheet";
import { Outside } from "../outside";

export type SwitcherDownloads = Pick<DownloadRunner, "start" | "running" | "said">;

// What choosing a row does: download it where that is its offer, as the job list's button would.
type Choice = "open" | "download";

// The rows a switch can land on, in the list's order: those this machine can open, and, where it
// can download, those whose offer is a download.
export function switchableRows(view: JobsView | null, holdings: Holdings | null, downloads = false): { row: JobRow; choice: Choice }[] {
  if (view === null || holdings === null) return [];
  const choices = new Map<number, Choice>();
  for (const h of holdings.jobs) {
    if (downloads && h.offer?.act === "download") choices.set(h.job, "download");
    else if (h.openable) choices.set(h.job, "open");
  }
  return view.rows.flatMap((row) => {
    const choice = choices.get(row.id);
    return choice ? [{ row, choice }] : [];
  });
}

// The sentence the switcher shows: the runner's newest, once it is of a download this switcher
// started and came after the one shown when the first of them started.
function switcherSaid(said: DownloadSaid, started: { jobs: Set<number>; before: DownloadSaid } | null): DownloadSaid {
  if (said === null || started === null || said === started.before || !started.jobs.has(said.job)) return null;
  return said;
}


export function JobSwitcher({
  current,
  device,
  onOpen,
  onClose,
  holdings: shared,
  downloads,
}: {
  current: number;
  device: string;
  // The root's reader; a page drawn without one reads through its own.
  holdings?: HoldingsReader;
  // The root's download runner; without it only the jobs this machine can open are listed.
  downloads?: SwitcherDownloads;
  onOpen: (job: number, name: string, row: JobRow) => void;
  onClose: () => void;
}) {
  const [query, setQuery] = useState("");
  const [view, setView] = useState<JobsView | null>(null);
  const own = useHoldings();
  const reader = shared ?? own;
  // Set once this opening's reading has settled, drawn or not.
  const [settled, setSettled] = useState(false);
  const [active, setActive] = useState(0);
  const asked = useRef(0);
  const today = useMemo(() => todayText(new Date()), []);

  const { read } = reader;
  useEffect(() => {
    void read().finally(() => setSettled(true));
  }, [read]);
  // With nothing drawn once the reading settled, what this machine holds could not be read.
  const holdings: Holdings | null = reader.holdings ?? (settled ? { reading: 0, jobs: [], couldNotBeRead: true } : null);
  useEffect(() => {
    const mine = ++asked.current;
    commands.jobs(query, today).then(
      (v) => {
        if (mine === asked.current) setView(v);
      },
      () => {},
    );
  }, [query, today]);

  const listed = useMemo(() => switchableRows(view, holdings, downloads !== undefined), [view, holdings, downloads]);
  const rows = useMemo(() => listed.map((l) => l.row), [listed]);
  // The active row goes back to the first when the rows listed change, and is kept across a
  // download's reading of the holdings, which redraws the rows without moving them. It is reset
  // while drawing: an effect could run after an arrow already pressed and undo it.
  const ids = rows.map((r) => r.id).join(" ");
  const [activeOf, setActiveOf] = useState(ids);
  if (activeOf !== ids) {
    setActiveOf(ids);
    setActive(0);
  }

  // The downloads this opening started, and the runner's sentence when the first of them began.
  const [started, setStarted] = useState<{ jobs: Set<number>; before: DownloadSaid } | null>(null);
  const said = switcherSaid(downloads?.said ?? null, started);
  const running = downloads?.running ?? null;

  const choose = ({ row, choice }: { row: JobRow; choice: Choice }) => {
    if (choice === "open") {
      onClose();
      if (row.id !== current) onOpen(row.id, row.lead, row);
    } else if (downloads && running?.job !== row.id) {
      setStarted((s) => ({ jobs: new Set([...(s?.jobs ?? []), row.id]), before: s ? s.before : downloads.said }));
      // The runner re-reads the root's holdings; a switcher reading through its own reads again.
      void downloads.start(row.id, row.lead).then(() => (shared ? undefined : read()));
    }
  };
  const keys = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      if (rows.length > 0) setActive((a) => (a + (e.key === "ArrowDown" ? 1 : rows.length - 1)) % rows.length);
    } else if (e.key === "Enter" && listed[active]) {
      e.preventDefault();
      choose(listed[active]);
    }
  };

  let body;
  if (view === null || holdings === null) body = <p className="pending">Finding jobs…</p>;
  else if (rows.length === 0 && holdings.couldNotBeRead)
    body = <p className="empty">{`This ${device} could not read which jobs it holds just now, so none of them can be opened from here.`}</p>;
  else if (rows.length === 0)
    body = <p className="empty">{query ? `No job on this ${device} matches “${query}”.` : `No job is on this ${device}.`}</p>;
  else
    body = (
      <ul role="listbox" id="job-switcher-list" aria-label={`Jobs on this ${device}`}>
        {listed.map((l, i) => {
          const step = running?.job === l.row.id ? running.step : null;
          return (
            <li
              key={l.row.id}
              id={`job-switcher-${l.row.id}`}
              role="option"
              aria-selected={i === active}
              aria-current={l.row.id === current ? "page" : undefined}
              aria-disabled={step !== null || undefined}
              onMouseEnter={() => setActive(i)}
              onClick={() => choose(l)}
            >
              {/* The row's lead, and the job's name where the lead is its client's. */}
              <Outside text={l.row.lead} />
              {l.row.detail ? (
                <>
                  {" — "}
                  <Outside text={l.row.detail} />
                </>
              ) : null}
              {step && (
                <span className="job-step" aria-live="polite">
                  {" "}
                  {downloadStepWords(step)}
                </span>
              )}
            </li>
          );
        })}
      </ul>
    );

  return (
    <Sheet className="job-switcher" labelledBy="job-switcher-title" onCancel={onClose}>
      <h2 id="job-switcher-title">Open Job</h2>
      <input
        type="search"
        autoFocus data-autofocus
        aria-label="Find a job to open"
        placeholder="Find a job to open"
        spellCheck={false}
        role="combobox"
        aria-expanded={rows.length > 0}
        aria-controls="job-switcher-list"
        aria-activedescendant={rows[active] ? `job-switcher-${rows[active].id}` : undefined}
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        onKeyDown={keys}
      />
      {body}
      {said && <p className={said.said.fault ? "message fault" : "message notice"}>{said.said.text}</p>}
      <div className="sheet-buttons">
        <button className="secondary" onClick={onClose}>
          Cancel
        </button>
      </div>
    </Sheet>
  );
}
