// The inspector beside the names: a tab list of the selected person, the picked photo and the
// job, and the person tab with their details, marks and tap log.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";

import { commands, type HourCycle, type SubjectEntryDto, type SubjectRowDto, type SubjectsView } from "../bindings";
import { flagLabels, flagWords } from "./flagWords";
import { JobTab, type JobTabFacts } from "./JobTab";
import type { FlagDoor } from "./useFlags";
import { dayGroups, emptyLogSentence, localDay, subjectEntryNote, subjectEntryWords } from "./tapLog";
import { SystemSymbol } from "../standing/SystemSymbol";
import { Outside } from "../outside";

export type InspectorTab = "subject" | "photo" | "job";
const TABS: { tab: InspectorTab; label: string }[] = [
  { tab: "subject", label: "Name" },
  { tab: "photo", label: "Photo" },
  { tab: "job", label: "Job" },
];

export type Clock = { time: (ms: number) => string; day: (ms: number) => string };

export function clockFor(cycle: HourCycle | null): Clock {
  const hourCycle = cycle === "twenty-four-hour" ? "h23" : cycle === "twelve-hour" ? "h12" : undefined;
  const time = new Intl.DateTimeFormat(undefined, { timeStyle: "medium", ...(hourCycle ? { hourCycle } : {}) });
  const day = new Intl.DateTimeFormat(undefined, { dateStyle: "medium" });
  return { time: (ms) => time.format(ms), day: (ms) => day.format(ms) };
}

function useClock(): Clock {
  const [cycle, setCycle] = useState<HourCycle | null>(null);
  useEffect(() => {
    let live = true;
    commands.hourCycle().then(
      (c) => live && setCycle(c),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return useMemo(() => clockFor(cycle), [cycle]);
}

export type InspectorProps = {
  tab: InspectorTab;
  withheld: InspectorTab | null;
  choose: (tab: InspectorTab) => void;
  job: number;
  view: SubjectsView | null;
  selected: SubjectRowDto | null;
  device: string;
  drawn: Set<string>;
  pick: (key: string) => void;
  door: FlagDoor | null;
  scanning: boolean;
  jobFacts: JobTabFacts;
  photoTab?: ReactNode;
};

export function Inspector(props: InspectorProps) {
  const { tab, withheld, choose } = props;
  const clock = useClock();
  const tabs = TABS.filter((t) => t.tab !== withheld);
  const onKey = (event: KeyboardEvent) => {
    const at = tabs.findIndex((t) => t.tab === tab);
    const to =
      event.key === "ArrowLeft" ? (at - 1 + tabs.length) % tabs.length
      : event.key === "ArrowRight" ? (at + 1) % tabs.length
      : event.key === "Home" ? 0
      : event.key === "End" ? tabs.length - 1
      : null;
    if (to === null) return;
    event.preventDefault();
    const next = tabs[to].tab;
    choose(next);
    requestAnimationFrame(() => document.getElementById(`inspector-tab-${next}`)?.focus());
  };
  const shown = tabs.find((t) => t.tab === tab) ?? tabs[0];
  return (
    <aside className="inspector-pane" aria-label="Inspector">
      <div role="tablist" aria-label="Inspector" className="segmented" onKeyDown={onKey}>
        {tabs.map((t) => (
          <button
            key={t.tab}
            role="tab"
            id={`inspector-tab-${t.tab}`}
            aria-selected={t.tab === shown.tab}
            aria-controls="inspector-panel"
            tabIndex={t.tab === shown.tab ? 0 : -1}
            onClick={() => choose(t.tab)}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div role="tabpanel" id="inspector-panel" aria-labelledby={`inspector-tab-${shown.tab}`} tabIndex={0}>
        {shown.tab === "subject" &&
          (props.selected ? <PersonTab {...props} row={props.selected} clock={clock} /> : <p className="soft">Choose a name to see their details.</p>)}
        {shown.tab === "photo" && (props.photoTab ?? <p className="soft">Choose a photo on a card, or in the calibration section, to see its details.</p>)}
        {shown.tab === "job" && <JobTab facts={props.jobFacts} day={clock.day} />}
      </div>
    </aside>
  );
}

// The person's value on each level, from the row's detail. The detail leaves out the levels the
// person holds no value on, so where it holds fewer values than there are levels a value goes to
// the first level the narrowing menu offers it at, or to the next level where the values left
// fill the levels left; a level it names nothing on is left out.
export function levelDetails(view: SubjectsView, row: SubjectRowDto): [string, string][] {
  const values = row.detail === "" ? [] : row.detail.split(" · ");
  const offered = view.arrangement.map((_, i) => new Set(view.menu.filter((b) => b.path.length === i + 1).map((b) => b.path[i].value)));
  const out: [string, string][] = [];
  let next = 0;
  view.arrangement.forEach((level, i) => {
    if (next >= values.length) return;
    if (values.length - next >= view.arrangement.length - i || offered[i].has(values[next])) out.push([level, values[next++]]);
  });
  return out;
}

function PersonTab(props: InspectorProps & { row: SubjectRowDto; clock: Clock }) {
  const { row, view, door, clock } = props;
  const flagButton = useRef<HTMLButtonElement>(null);
  const offered = view?.flagsOffer.offer === "offered";
  const numbers = new Intl.NumberFormat();
  const details: [string, string][] = view ? levelDetails(view, row) : [];
  if (view?.journals.state === "read") {
    details.push(["Taps", numbers.format(row.taps)]);
    if (row.latestTapAtMs !== null) details.push(["Last tap", `${clock.day(row.latestTapAtMs)}, ${clock.time(row.latestTapAtMs)}`]);
  }
  if (props.scanning) details.push(["Photos", "Scanning the folder… matched once the clocks are calibrated"]);
  return (
    <div className="person-tab">
      <div className="person-head">
        <h3 id="inspector-subject-name" tabIndex={-1}>
          <Outside text={row.name} />
        </h3>
        {(row.flags.length > 0 || door !== null) && (
          <div className="person-marks">
            {row.flags.map((flag) => (
              <span key={flag} className="tag">
                <SystemSymbol className="sigil" name={flagLabels[flag].symbol} />
                {flagLabels[flag].label}
              </span>
            ))}
            {door !== null && (
              <>
                <button
                  ref={flagButton}
                  className="secondary"
                  aria-describedby={offered ? "flag-kept-here" : undefined}
                  onClick={() => flagButton.current && door.open(flagButton.current, row)}
                >
                  {flagWords.button}
                </button>
                {offered && (
                  <span id="flag-kept-here" className="soft">
                    {flagWords.keptOn(props.device)}
                  </span>
                )}
              </>
            )}
          </div>
        )}
      </div>
      <dl className="details">
        {details.map(([label, value]) => (
          <div key={label}>
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      <TapLog {...props} />
    </div>
  );
}

function TapLog({ job, row, view, device, drawn, pick, clock }: InspectorProps & { row: SubjectRowDto; clock: Clock }) {
  const order = view?.order ?? "given-name";
  const [log, setLog] = useState<{ for: string; entries: SubjectEntryDto[] } | null>(null);
  const asking = `${job}\u0000${row.key}\u0000${order}`;
  useEffect(() => {
    let live = true;
    setLog(null);
    commands.subjectTimeline(job, row.key, order).then(
      (entries) => live && setLog({ for: asking, entries }),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [job, row.key, order, asking]);
  if (log === null || log.for !== asking) return null;
  if (log.entries.length === 0) return <p className="soft footnote">{emptyLogSentence(view, device)}</p>;
  const groups = dayGroups(log.entries, localDay);
  const pickAndFocus = (key: string) => {
    pick(key);
    requestAnimationFrame(() => document.getElementById("inspector-subject-name")?.focus());
  };
  return (
    <section className="tap-log" aria-label="Tap log">
      {groups.length > 1 && <h4>Tap log</h4>}
      {groups.map((group) => (
        <div key={group.dayMs} className="log-day">
          <h5 className="log-day-head">{clock.day(group.dayMs)}</h5>
          <ul>
            {group.rows.map(({ entry, author }, i) => {
              const undone = entry.undone && entry.kind.entry !== "moved-on";
              const sitting = entry.kind.entry === "sat-down" && !entry.undone;
              const note = subjectEntryNote(entry);
              return (
                <li key={i} className="log-entry">
                  <time className={sitting ? "log-time" : "log-time faint"}>{clock.time(entry.atMs)}</time>
                  <div>
                    <span className={undone ? "log-words undone" : "log-words"}>
                      {entry.kind.entry === "moved-on" && entry.kind.to.length > 0 ? (
                        <MovedTo to={entry.kind.to} drawn={drawn} pick={pickAndFocus} />
                      ) : (
                        subjectEntryWords(entry)
                      )}
                    </span>
                    {note && <span className="log-note">{note}</span>}
                    {author && <span className="log-author">{author}</span>}
                  </div>
                </li>
              );
            })}
          </ul>
        </div>
      ))}
    </section>
  );
}

function MovedTo({ to, drawn, pick }: { to: { key: string; name: string }[]; drawn: Set<string>; pick: (key: string) => void }) {
  const parts = new Intl.ListFormat(undefined, { type: "conjunction" }).formatToParts(to.map((p) => p.name));
  let next = 0;
  return (
    <>
      {"The camera moved to "}
      {parts.map((part, i) => {
        if (part.type !== "element") return <span key={i}>{part.value}</span>;
        const pointer = to[next++];
        return drawn.has(pointer.key) ? (
          <button key={i} className="link" onClick={() => pick(pointer.key)}>
            <Outside text={pointer.name} />
          </button>
        ) : (
          <span key={i}><Outside text={pointer.name} /></span>
        );
      })}
    </>
  );
}
