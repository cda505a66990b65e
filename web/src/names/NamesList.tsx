// A job's names: the search field, the count, the notices and one card per person, drawn from
// the latest answer of the native side. The grouping kept for the job is read before the first
// question; leaving the page lets the held names go.
import { useEffect, useMemo, useRef, useState } from "react";

import { commands, events, type Asked, type SubjectsView } from "../bindings";
import { listenWhileLive } from "../listen";
import { flagLabels } from "./flagWords";
import { LatestOnly, effectiveFilters, shownRows, type PageFilters } from "./model";
import { countText, emptyState, journalsNotice, refusalNotice, type Notice } from "./words";

const EVERYONE: PageFilters = { completion: "everyone", absence: "everyone", marks: [] };

function NoticeLine({ notice }: { notice: Notice }) {
  return (
    <p className={notice.fault ? "message fault" : "message notice"}>
      <span className="sigil" data-symbol={notice.fault ? "exclamationmark.triangle.fill" : "info.circle"} aria-hidden="true" />
      {notice.text}
    </p>
  );
}

export function NamesList({ job, device }: { job: number; device: string }) {
  const [asked, setAsked] = useState<Asked | null>(null);
  const [view, setView] = useState<SubjectsView | null>(null);
  const requests = useRef(new LatestOnly<SubjectsView>());
  const search = useRef<HTMLInputElement>(null);

  // The kept grouping first; only then the names.
  useEffect(() => {
    let live = true;
    setView(null);
    const start = (groupBy: string | null) => {
      if (live) setAsked({ query: "", within: [], order: "given-name", groupBy });
    };
    commands.groupBy(job).then(start, () => start(null));
    return () => {
      live = false;
      void commands.closeSubjects().catch(() => {});
    };
  }, [job]);

  useEffect(() => {
    if (asked === null) return;
    const number = requests.current.ask();
    commands.subjects(job, asked).then(
      (answer) => {
        const latest = requests.current.answer(number, answer);
        if (latest !== null && latest.job === job) setView(latest);
      },
      () => {},
    );
  }, [job, asked]);

  useEffect(
    () =>
      listenWhileLive(events.search, () => {
        search.current?.focus();
        search.current?.select();
      }),
    [],
  );

  const filters = view ? effectiveFilters(view, EVERYONE) : EVERYONE;
  const rows = useMemo(() => (view ? shownRows(view.rows, filters) : []), [view, filters]);
  const elsewhere = useMemo(() => (view ? shownRows(view.elsewhere, filters) : []), [view, filters]);

  if (view === null) return <p className="pending">Opening this job's names…</p>;
  if (view.refusal !== null) return <NoticeLine notice={refusalNotice(view.refusal, device)} />;
  const notice = journalsNotice(view.journals, device, false);
  const count = countText(rows.length, view.everyone, view.withinLabel);
  return (
    <section className="names" aria-label="Names">
      <input
        ref={search}
        type="search"
        aria-label="Find a name"
        aria-description={count}
        placeholder="Find a name"
        spellCheck={false}
        autoComplete="off"
        value={asked?.query ?? ""}
        onChange={(e) => asked && setAsked({ ...asked, query: e.target.value })}
      />
      <p className="names-count">{count}</p>
      {notice && <NoticeLine notice={notice} />}
      {rows.length === 0 && elsewhere.length === 0 ? (
        <div className="empty">
          <p>{emptyState(view.query, false, "everyone", "everyone")}</p>
          <button className="secondary" onClick={() => asked && setAsked({ ...asked, query: "", within: [] })}>
            Show everyone
          </button>
        </div>
      ) : (
        <ul className="person-cards">
          {[...rows, ...elsewhere].map((row) => (
            <li key={row.key} data-key={row.key} className="person-card">
              <span className="person-name">{row.name}</span>
              {row.detail !== "" && <span className="person-detail">{row.detail}</span>}
              {row.flags.map((flag) => (
                <span key={flag} className="tag">
                  <span className="sigil" data-symbol={flagLabels[flag].symbol} aria-hidden="true" />
                  {flagLabels[flag].label}
                </span>
              ))}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
