// The job switcher: a sheet over the job page that finds another job this machine can open by
// typing, and opens it. The list answers come from the native side; only the newest is drawn.
// What this machine holds comes through the root's holdings reader, the job list's own.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";

import { commands, type Holdings, type JobRow, type JobsView } from "../bindings";
import { useHoldings, type HoldingsReader } from "../jobs/runner";
import { todayText } from "../jobs/words";
import { Sheet } from "../sheet";

// The rows a switch can land on: those this machine can open, in the list's order.
export function switchableRows(view: JobsView | null, holdings: Holdings | null): JobRow[] {
  if (view === null || holdings === null) return [];
  const openable = new Set(holdings.jobs.filter((h) => h.openable).map((h) => h.job));
  return view.rows.filter((r) => openable.has(r.id));
}

// The line a row is listed by: its lead, and the job's name where the lead is its client's.
export function switcherLine(row: JobRow): string {
  return row.detail ? `${row.lead} — ${row.detail}` : row.lead;
}

export function JobSwitcher({
  current,
  device,
  onOpen,
  onClose,
  holdings: shared,
}: {
  current: number;
  device: string;
  // The root's reader; a page drawn without one reads through its own.
  holdings?: HoldingsReader;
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

  const rows = useMemo(() => switchableRows(view, holdings), [view, holdings]);
  useEffect(() => setActive(0), [rows]);

  const open = (row: JobRow) => {
    onClose();
    if (row.id !== current) onOpen(row.id, row.lead, row);
  };
  const keys = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      if (rows.length > 0) setActive((a) => (a + (e.key === "ArrowDown" ? 1 : rows.length - 1)) % rows.length);
    } else if (e.key === "Enter" && rows[active]) {
      e.preventDefault();
      open(rows[active]);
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
        {rows.map((row, i) => (
          <li
            key={row.id}
            id={`job-switcher-${row.id}`}
            role="option"
            aria-selected={i === active}
            aria-current={row.id === current ? "page" : undefined}
            onMouseEnter={() => setActive(i)}
            onClick={() => open(row)}
          >
            {switcherLine(row)}
          </li>
        ))}
      </ul>
    );

  return (
    <Sheet className="job-switcher" labelledBy="job-switcher-title" onCancel={onClose}>
      <h2 id="job-switcher-title">Open Job</h2>
      <input
        type="search"
        autoFocus
        aria-label="Find a job"
        placeholder="Find a job"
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
      <div className="sheet-buttons">
        <button className="secondary" onClick={onClose}>
          Cancel
        </button>
      </div>
    </Sheet>
  );
}
