// The job list: the studio's jobs by day, found by typing, with what this machine holds of each
// and the one act its row offers. Every answer comes from the native side; the screen asks, drops
// replies to older questions, and words what it is told.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";

import type { Say } from "../announcer";
import { SystemSymbol } from "../standing/SystemSymbol";
import { commands, events, type JobHolding, type JobRow, type JobsView, type RowOffer } from "../bindings";
import { listenWhileLive } from "../listen";
import { TitleBarEnd } from "../frame";
import { menuUnder, type MenuRow } from "../menus/menus";
import { PracticeOffer } from "../practice/PracticeOffer";
import { cellOf, UploadCell } from "../upload/beside";
import { useBoard } from "../upload/holder";
import { useFinish } from "./finish";
import type { DownloadRunner, HoldingsReader } from "./runner";
import {
  dayTag,
  downloadStepWords,
  filterLabel,
  keptBy,
  listRefusalWords,
  reopenWords,
  sectionsOf,
  standingLine,
  todayText,
  whenWords,
  type Filter,
  type JobWords,
  type Said,
} from "./words";
import { isolated, Outside } from "../outside";

const FILTERS: { filter: Filter; symbol: string }[] = [
  { filter: "all", symbol: "tray.full" },
  { filter: "not-downloaded", symbol: "arrow.down.circle" },
  { filter: "on-this-device", symbol: "arrow.down.circle.fill" },
  { filter: "finished", symbol: "checkmark.circle.fill" },
];

export type JobListProps = {
  words: JobWords;
  say: Say;
  runner: DownloadRunner;
  holdings: HoldingsReader;
  // Opens a job this machine holds the names of.
  onOpen?: (job: number, name: string, row: JobRow) => void;
};

const CLOCK_MS = 30_000;

// A notice above the list, shown until dismissed; a live one is read out as it appears.
function Notice({ said, live = false, onDismiss }: { said: Said; live?: boolean; onDismiss: () => void }) {
  return (
    <div className={said.fault ? "message notice refused" : "message notice"} role={live ? "status" : undefined}>
      <p>{said.text}</p>
      <button onClick={onDismiss}>Dismiss</button>
    </div>
  );
}

function fullDate(row: JobRow): string {
  if (!row.day) return "Date not set";
  const date = new Date(row.day.year, row.day.month - 1, row.day.day);
  date.setFullYear(row.day.year);
  return date.toLocaleDateString(undefined, { weekday: "long", year: "numeric", month: "long", day: "numeric" });
}

function shortMonth(row: JobRow): string {
  if (!row.day) return "";
  const date = new Date(2000, row.day.month - 1, 1);
  return date.toLocaleDateString(undefined, { month: "short" });
}

export function JobList({ words, say, runner, holdings, onOpen }: JobListProps) {
  const [query, setQuery] = useState("");
  const [now, setNow] = useState(() => Date.now());
  const today = todayText(new Date(now));
  const [view, setView] = useState<JobsView | null>(null);
  const [syncing, setSyncing] = useState(false);
  const [counter, setCounter] = useState(0);
  const [dismissed, setDismissed] = useState(false);
  const [filter, setFilter] = useState<Filter>("all");
  const [selected, setSelected] = useState<number | null>(null);
  const search = useRef<HTMLInputElement>(null);
  const uploads = useBoard()?.reading ?? null;

  const asked = useRef(0);
  const refreshLanded = useRef(false);
  const refreshing = useRef(false);
  const current = useRef({ query, today });
  current.current = { query, today };

  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), CLOCK_MS);
    return () => clearInterval(timer);
  }, []);

  // Every keystroke, new day and landed refresh asks again; only the newest answer is drawn.
  useEffect(() => {
    const mine = ++asked.current;
    commands.jobs(query, today).then(
      (v) => {
        if (mine === asked.current) setView(v);
      },
      () => {},
    );
  }, [query, today, counter]);

  const refresh = useCallback(
    async (pressed: boolean) => {
      if (refreshing.current) return;
      refreshing.current = true;
      setSyncing(true);
      try {
        const v = await commands.refreshJobs(current.current.query, current.current.today);
        refreshLanded.current = true;
        if (v.refusal !== null) setDismissed(false);
        if (v.query === current.current.query) setView(v);
        setCounter((c) => c + 1);
        void holdings.read();
        if (pressed && v.refusal === null) {
          say(v.pulledAtMs === null ? `Not synced on this ${words.device} yet` : `Synced ${whenWords(v.pulledAtMs, Date.now())}`);
        }
      } catch {
        // A call that failed changes nothing but the spinner.
      } finally {
        refreshing.current = false;
        setSyncing(false);
      }
    },
    [holdings, say, words.device],
  );

  // On first display: the list last pulled, then a silent refresh.
  useEffect(() => {
    commands.restoreJobs(current.current.query, current.current.today).then(
      (v) => {
        if (refreshLanded.current) return;
        if (v.query === current.current.query) setView(v);
        void holdings.read();
      },
      () => {},
    );
    void holdings.read();
    void refresh(false);
    // Once, on first display.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // A new refusal is said once, as a fault.
  const lastRefusal = useRef<string | null>(null);
  useEffect(() => {
    const refusal = view?.refusal ?? null;
    if (refusal !== null && refusal !== lastRefusal.current) say(listRefusalWords(refusal, words), true);
    lastRefusal.current = refusal;
  }, [view?.refusal, say, words]);

  const byJob = useMemo(() => {
    const map = new Map<number, JobHolding>();
    for (const h of holdings.holdings?.jobs ?? []) if (!map.has(h.job)) map.set(h.job, h);
    return map;
  }, [holdings.holdings]);
  const couldNotBeRead = holdings.holdings?.couldNotBeRead ?? false;

  const rows = useMemo(() => (view ? view.rows.filter((r) => keptBy(filter, byJob.get(r.id))) : []), [view, filter, byJob]);
  const sections = useMemo(() => sectionsOf(rows), [rows]);
  const flat = useMemo(() => sections.flatMap((s) => s.rows), [sections]);

  // A selected row that the search or filter hides is let go.
  useEffect(() => {
    if (selected !== null && !rows.some((r) => r.id === selected)) setSelected(null);
  }, [rows, selected]);

  // The Job menu follows the selection; a row whose names are downloading offers nothing.
  const downloading = runner.running?.job ?? null;
  useEffect(() => {
    commands.selectJob(selected === null || selected === downloading ? null : selected).catch(() => {});
  }, [selected, downloading]);

  // What the last reopen or finish came to: said, and shown as a notice until dismissed or replaced.
  const [outcome, setOutcome] = useState<Said | null>(null);
  const tell = useCallback<Say>(
    (text, fault = false) => {
      setOutcome({ text, fault });
      say(text, fault);
    },
    [say],
  );

  const reopen = useCallback(
    async (job: number) => {
      try {
        const said = reopenWords(await commands.reopenJob(job), words);
        tell(said.text, said.fault);
      } catch {
        // Nothing to say for a call that failed.
      }
      await holdings.read();
    },
    [holdings, tell, words],
  );

  const { finish, sheets: finishing } = useFinish(words, tell, holdings.read);
  const act = useCallback(
    (row: JobRow, offer: RowOffer) => {
      switch (offer.act) {
        case "download":
          if (runner.running?.job !== row.id) void runner.start(row.id, row.lead);
          return;
        case "reopen":
          void reopen(row.id);
          return;
        case "finish":
          finish(row.id, offer.control, byJob.get(row.id)?.colleaguesTaps ?? false);
          return;
      }
    },
    [runner, reopen, finish, byJob],
  );

  // The Job menu's act on the selected row.
  const actRef = useRef({ act, flat, selected });
  actRef.current = { act, flat, selected };
  useEffect(() => {
    const stopActs = listenWhileLive(events.actOnTheSelectedJob, (e) => {
      const { act: run, flat: shown, selected: chosen } = actRef.current;
      const row = shown.find((r) => r.id === chosen);
      if (row) run(row, e.payload.act);
    });
    const stopSearch = listenWhileLive(events.search, () => {
      search.current?.focus();
      search.current?.select();
    });
    return () => {
      stopActs();
      stopSearch();
    };
  }, []);

  // Edit → Search is offered while the list shows.
  useEffect(() => {
    commands.offerSearch(true).catch(() => {});
    return () => void commands.offerSearch(false).catch(() => {});
  }, []);

  const showMenu = (row: JobRow, x: number, y: number) => {
    setSelected(row.id);
    void commands.popupJobMenu(row.id, x, y).catch(() => {});
  };

  const filterTitle =
    filter === "all" ? "Filter jobs" : `Filter jobs, showing ${filterLabel(filter, words)}`;
  const filterRows = (): MenuRow[] =>
    FILTERS.map(({ filter: f, symbol }) => ({
      kind: "item",
      title: filterLabel(f, words),
      symbol,
      checked: filter === f,
      choose: () => setFilter(f),
    }));
  const moreRows = (): MenuRow[] => [
    { kind: "item", title: "Check for new jobs", enabled: !syncing, choose: () => void refresh(true) },
    { kind: "submenu", title: filterTitle, checked: filter !== "all", rows: filterRows() },
  ];

  // A row opens when this machine holds its names and no download of it runs.
  const opens = (row: JobRow) => (byJob.get(row.id)?.openable ?? false) && downloading !== row.id;
  const open = (row: JobRow) => {
    if (opens(row)) onOpen?.(row.id, row.lead, row);
  };

  const onKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (flat.length === 0) return;
    const at = flat.findIndex((r) => r.id === selected);
    let next: number | null = null;
    if (e.key === "ArrowDown") next = at < 0 ? 0 : Math.min(flat.length - 1, at + 1);
    else if (e.key === "ArrowUp") next = at < 0 ? 0 : Math.max(0, at - 1);
    else if (e.key === "Home") next = 0;
    else if (e.key === "End") next = flat.length - 1;
    // Return on a button of a row is that button's own press.
    else if (e.key === "Enter" && at >= 0 && e.target === e.currentTarget) {
      e.preventDefault();
      open(flat[at]!);
      return;
    }
    if (next === null) return;
    e.preventDefault();
    setSelected(flat[next]!.id);
  };

  const counting = view !== null && (filter !== "all" || (view.query !== "" && view.rows.length !== view.held));
  const titleLine = counting
    ? `${rows.length} of ${view.held}`
    : view === null || view.pulledAtMs === null
      ? `Not synced on this ${words.device} yet`
      : `Synced ${whenWords(view.pulledAtMs, now)}`;

  const clear = () => {
    setQuery("");
    setFilter("all");
  };

  let body;
  if (view === null) body = <p className="lone pending">Starting up…</p>;
  else if (rows.length === 0 && view.rows.length > 0)
    body = (
      <div className="lone">
        <p>No job of that kind here.</p>
        <button onClick={clear}>Show all jobs</button>
      </div>
    );
  else if (rows.length === 0 && view.held > 0)
    body = (
      <div className="lone">
        <p>No job matches what you typed.</p>
        <button onClick={clear}>Clear the search</button>
      </div>
    );
  else if (rows.length === 0 && syncing) body = <p className="lone pending">Syncing…</p>;
  else if (rows.length === 0 && view.pulledAtMs === null)
    body = (
      <div className="lone">
        <p>No jobs read yet.</p>
        <p>Refresh to fetch them from {words.provider}.</p>
      </div>
    );
  else if (rows.length === 0)
    body = (
      <div className="lone">
        <p>No jobs on this {words.provider} login.</p>
        <p>One appears here once a job is set up in {words.provider}.</p>
      </div>
    );
  else
    body = (
      <div role="grid" aria-label="Jobs" className="job-grid" tabIndex={0} onKeyDown={onKey}>
        {sections.map((section) => (
          <div role="rowgroup" key={section.heading ?? "all"} className="job-section">
            {section.heading !== null && (
              <h2 className="job-section-heading">
                {section.heading} <span className="tally">{section.rows.length}</span>
              </h2>
            )}
            {section.rows.map((row) => {
              const holding = byJob.get(row.id);
              // The upload cell, when the row has one, stands in for the standing line: its
              // meta already says where the job stands on this machine.
              const cell = cellOf(uploads, row.id, words.device, words.provider, now);
              const line = cell ? null : standingLine(holding, couldNotBeRead, words, now);
              const running = runner.running?.job === row.id;
              const offer = holding?.offer ?? null;
              const tag = row.day ? dayTag(row.day.daysAgo) : null;
              const meta = [fullDate(row), ...(row.expected ? [`${row.expected} expected`] : [])].join(" · ");
              return (
                <div
                  role="row"
                  key={row.id}
                  aria-selected={selected === row.id}
                  className={selected === row.id ? "job-row selected" : "job-row"}
                  onClick={() => setSelected(row.id)}
                  onDoubleClick={() => open(row)}
                  onContextMenu={(e: MouseEvent) => {
                    e.preventDefault();
                    if (offer && !running) showMenu(row, e.clientX, e.clientY);
                    else setSelected(row.id);
                  }}
                >
                  <div role="gridcell" className="job-date">
                    {row.day ? (
                      <>
                        <span className="job-day">{row.day.day}</span> <span className="job-month">{shortMonth(row)}</span>
                      </>
                    ) : (
                      "—"
                    )}
                  </div>
                  <div role="gridcell" className="job-lines">
                    <div className="job-lead">
                      <Outside text={row.lead} />
                      {tag && <span className="job-tag"> {tag}</span>}
                    </div>
                    {row.detail !== "" && <div className="job-detail"><Outside text={row.detail} /></div>}
                    <div className="job-meta">{meta}</div>
                    {line && <div className={line.due ? "job-standing due" : "job-standing"}>{line.text}</div>}
                    {cell && <UploadCell cell={cell} />}
                    {running && runner.running && (
                      <div className="job-step" aria-live="polite">
                        {downloadStepWords(runner.running.step)}
                      </div>
                    )}
                  </div>
                  <div role="gridcell" className="job-act">
                    {offer?.act === "download" && (
                      <button
                        aria-disabled={running}
                        onClick={(e) => {
                          e.stopPropagation();
                          if (!running) act(row, offer);
                        }}
                      >
                        Download
                      </button>
                    )}
                    {offer?.act !== "download" && opens(row) && (
                      <button
                        aria-label={`Open ${isolated(row.lead)}`}
                        onClick={(e) => {
                          e.stopPropagation();
                          open(row);
                        }}
                      >
                        Open
                      </button>
                    )}
                    {offer && (
                      <button
                        aria-label={`What else ${isolated(row.lead)} can do`}
                        aria-disabled={running}
                        onClick={(e) => {
                          e.stopPropagation();
                          if (running) return;
                          const box = e.currentTarget.getBoundingClientRect();
                          showMenu(row, box.left, box.bottom);
                        }}
                      >
                        <SystemSymbol className="sigil" name="ellipsis" />
                      </button>
                    )}
                  </div>
                </div>
              );
            })}
          </div>
        ))}
      </div>
    );

  const notice = view?.refusal != null && !dismissed ? listRefusalWords(view.refusal, words) : null;
  const said = runner.said && !runner.said.clean ? runner.said : null;

  return (
    <section className="job-list" aria-label="Jobs">
      <header className="job-bar">
        <h1>Jobs</h1>
        <span className="job-sync">{titleLine}</span>
        <input
          ref={search}
          id="find-a-job"
          type="search"
          aria-label="Find a job"
          placeholder="Find a job"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        <button onClick={() => void refresh(true)} aria-busy={syncing}>
          {syncing && <span className="spinner" aria-hidden="true" />}
          {syncing ? "Syncing…" : "Check for new jobs"}
        </button>
        <button
          aria-label={filterTitle}
          title={filterTitle}
          className={filter === "all" ? undefined : "filtering"}
          data-symbol={filter === "all" ? "line.3.horizontal.decrease.circle" : "line.3.horizontal.decrease.circle.fill"}
          onClick={(e) => void menuUnder(e.currentTarget, filterRows())}
        >
          <SystemSymbol className="sigil" name={filter === "all" ? "line.3.horizontal.decrease.circle" : "line.3.horizontal.decrease.circle.fill"} />
          {filter === "all" ? "Filter" : `Showing ${filterLabel(filter, words)}`}
        </button>
        <button
          aria-label={syncing ? "Syncing…" : "More controls"}
          data-symbol="chevron.right.2"
          onClick={(e) => void menuUnder(e.currentTarget, moreRows())}
        >
          <SystemSymbol className="sigil" name="chevron.right.2" />
        </button>
        <TitleBarEnd />
      </header>
      {notice && <Notice said={{ text: notice, fault: true }} live onDismiss={() => setDismissed(true)} />}
      {said && <Notice said={said.said} live onDismiss={runner.dismiss} />}
      {/* The announcer has read it out already. */}
      {outcome && <Notice said={outcome} onDismiss={() => setOutcome(null)} />}
      <PracticeOffer />
      {body}
      {finishing}
    </section>
  );
}
