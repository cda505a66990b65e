// The upload confirmation sheet: asks for the job's survey as it opens and on Refresh (the last
// reading drawn while the next is out), draws the chosen scheme's summary, refusals, outline,
// notes, storage bar and act, and presses the act: busy until the press is queued and the board
// shows it, or until its refusal is drawn, or the sheet reads again when the job changed.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";

import type { Say } from "../announcer";
import { Channel, commands, events, type SurveyProgress, type SurveyShown, type Surveying, type UploadPressed } from "../bindings";
import type { Waiting, Words } from "../commit/words";
import { listenWhileLive } from "../listen";
import { menuUnder } from "../menus/menus";
import { Sheet } from "../sheet";
import type { BoardRow } from "./board";
import { EMPTY_STANDING, outlineKey, toggle, visibleRows, type Row, type Search, type Standing } from "./outline";
import {
  actLabel,
  albumLine,
  ALBUM_LIMIT_ARTICLE,
  CHANGED_LINE,
  chooseScheme,
  EVERYONE_LABEL,
  footerLine,
  notes,
  personLine,
  pressTurn,
  refreshLabel,
  refusalLines,
  schemeName,
  SELLING_QUESTION,
  storageBar,
  summary,
  tileMap,
  tilesOf,
  title,
  waitsForTheSlot,
} from "./sheetView";
import { checkingLine, notReadySentence, progressFill, type NotReady } from "./sheetWords";
import { toldSurveyed } from "./UploadButton";
import { SystemSymbol } from "../standing/SystemSymbol";
import type { SymbolName } from "../symbols";
import { Outside } from "../outside";

type Reading = { state: "surveyed"; survey: SurveyShown } | { state: "not-ready"; reason: NotReady };
type Press = { state: "none" } | { state: "out" } | { state: "queued"; press: number };

const sigil = (name: SymbolName) => <SystemSymbol className="sigil" name={name} />;

export function UploadSheet({
  job,
  name,
  words,
  waiting,
  board,
  say,
  onClose,
}: {
  job: number;
  // The job's name, for the title.
  name: string;
  words: Words;
  // The photos the job screen counts as still waiting.
  waiting: Waiting;
  // The job's row on the uploads board, null where there is none.
  board: BoardRow | null;
  say: Say;
  onClose: () => void;
}) {
  const [reading, setReading] = useState<Reading | null>(null);
  const [out, setOut] = useState(false);
  const [progress, setProgress] = useState<SurveyProgress | null>(null);
  const [chosen, setChosen] = useState(0);
  const [standing, setStanding] = useState<Standing>(EMPTY_STANDING);
  const [search, setSearch] = useState<Search>(null);
  const [asking, setAsking] = useState(false);
  const [press, setPress] = useState<Press>({ state: "none" });
  const [refusal, setRefusal] = useState<NotReady | null>(null);
  const [changed, setChanged] = useState(false);
  // Only the latest survey's answer and progress count; closing bumps it so none does.
  const latest = useRef(0);
  const surveyOut = useRef(false);
  const setSurveyOut = (isOut: boolean) => {
    surveyOut.current = isOut;
    setOut(isOut);
  };

  const survey = useCallback(
    async (fresh: boolean, before: string[] | null): Promise<void> => {
      const mine = ++latest.current;
      setSurveyOut(true);
      setProgress(null);
      const channel = new Channel<SurveyProgress>((p) => {
        if (mine !== latest.current) return;
        setProgress((shown) => (shown !== null && p.done < shown.done ? shown : p));
      });
      let answer: Surveying | null = null;
      try {
        answer = await commands.surveyUpload(job, true, fresh, channel);
      } catch {
        answer = null;
      }
      if (mine !== latest.current) return;
      if (answer?.outcome === "stopped") return survey(fresh, before);
      setSurveyOut(false);
      setRefusal(null);
      if (answer === null || answer.outcome === "not-ready") {
        setReading({ state: "not-ready", reason: answer === null ? { why: "fault" } : answer.detail });
        return;
      }
      setReading({ state: "surveyed", survey: answer.detail });
      setChosen(chooseScheme(answer.detail, before));
      toldSurveyed(job, answer.detail);
    },
    [job],
  );

  // The survey asked as the sheet opens; a survey still out when the sheet goes is stopped.
  useEffect(() => {
    void survey(false, null);
    return () => {
      latest.current++;
      if (surveyOut.current) void commands.stopUploadSurvey(job).catch(() => null);
      surveyOut.current = false;
    };
  }, [job, survey]);

  const shown = reading?.state === "surveyed" ? reading.survey : null;
  const scheme = shown ? shown.schemes[chosen] ?? shown.schemes[0] : null;
  // The fields last chosen, kept while a reason is drawn in place of the reading.
  const chosenFields = useRef<string[] | null>(null);
  if (scheme) chosenFields.current = scheme.fields;
  const fields = chosenFields.current;

  // A reason that waits for the slot reads again once the slot is let go. It listens from the
  // commit that draws the reason (a layout effect): a passive one runs later, and a slot let go
  // in between was never heard, leaving the sheet on its reason for good.
  const waitsForSlot = reading?.state === "not-ready" && waitsForTheSlot(reading.reason);
  useLayoutEffect(() => {
    if (!waitsForSlot) return;
    return listenWhileLive(events.scanSlotFreed, () => void survey(false, fields));
  }, [waitsForSlot, survey, fields]);

  // A queued press closes the sheet once the board shows the job's row carrying it. On a job's
  // first upload there is no row until the board has read the press, and the sheet stays open
  // meanwhile, so that nothing offers a second press before the first one shows.
  useEffect(() => {
    if (press.state === "queued" && board !== null && board.press >= press.press) onClose();
  }, [board, onClose, press]);

  const left = board?.left ?? false;
  const act = shown && scheme ? actLabel(shown, scheme, refusal !== null, left) : null;
  const pressing = press.state !== "none";

  const close = () => {
    if (pressing) return;
    if (surveyOut.current) void commands.stopUploadSurvey(job).catch(() => null);
    surveyOut.current = false;
    latest.current++;
    onClose();
  };

  const send = async () => {
    if (!scheme || out || pressing) return;
    setAsking(false);
    setPress({ state: "out" });
    setChanged(false);
    let answer: UploadPressed | null = null;
    try {
      answer = await commands.uploadJob(job, scheme.fields, scheme.print);
    } catch {
      answer = null;
    }
    const turn = pressTurn(answer);
    switch (turn.turn) {
      case "queued":
        setPress({ state: "queued", press: turn.press });
        return;
      case "changed":
        setPress({ state: "none" });
        setChanged(true);
        say(CHANGED_LINE, true);
        void survey(false, scheme.fields);
        return;
      case "not-ready":
        setPress({ state: "none" });
        setReading({ state: "not-ready", reason: turn.reason });
        say(notReadySentence(turn.reason, words), true);
        return;
      case "refused":
        setPress({ state: "none" });
        setRefusal(turn.reason);
        say(notReadySentence(turn.reason, words), true);
        return;
    }
  };

  const pressAct = () => {
    if (out || pressing || !shown) return;
    if (shown.selling) setAsking(true);
    else void send();
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== "Enter" || (e.target as HTMLElement).closest("button")) return;
    if (act === null && !out && !pressing) {
      e.preventDefault();
      close();
    }
  };

  return (
    <Sheet className="upload-sheet" labelledBy="upload-sheet-title" onCancel={asking ? () => setAsking(false) : close}>
      <div className="sheet-body" onKeyDown={onKeyDown}>
        <div className="sheet-head">
          <h2 id="upload-sheet-title">{title(name, words)}</h2>
          {shown && shown.photos > 0 && (
            <span className="schemes">
              <span id="upload-sheet-albums">Albums</span>
              <button
                className="popup"
                aria-labelledby="upload-sheet-albums upload-sheet-scheme"
                aria-haspopup="menu"
                onClick={(e) =>
                  void menuUnder(
                    e.currentTarget,
                    shown.schemes.map((s, i) => ({
                      kind: "item" as const,
                      title: schemeName(s.fields),
                      checked: i === chosen,
                      choose: () => {
                        setChosen(i);
                        setStanding(EMPTY_STANDING);
                        setSearch(null);
                      },
                    })),
                  )
                }
              >
                <span id="upload-sheet-scheme">{scheme ? schemeName(scheme.fields) : ""}</span>
                {sigil("chevron.up.chevron.down")}
              </button>
            </span>
          )}
          <button className="secondary" disabled={out || pressing} onClick={() => void survey(true, fields)}>
            {refreshLabel(words)}
          </button>
        </div>
        {out && <SurveyBar line={checkingLine(words)} progress={progress} />}
        {reading?.state === "not-ready" && (
          <p className="message fault" role="alert">
            {sigil("exclamationmark.triangle.fill")}
            {notReadySentence(reading.reason, words)}
          </p>
        )}
        {shown && scheme && (
          <>
            {summary(shown, scheme, words).map((line) => (
              <p className="summary" key={line}>
                {line}
              </p>
            ))}
            {refusalLines(shown, scheme, words).map((line) => (
              <p className="refusal" key={line}>
                {line}
              </p>
            ))}
            {refusal && (
              <p className="message fault" role="alert">
                {sigil("exclamationmark.triangle.fill")}
                {notReadySentence(refusal, words)}
              </p>
            )}
            {changed && (
              <p className="message fault" role="alert">
                {sigil("exclamationmark.triangle.fill")}
                {CHANGED_LINE}
              </p>
            )}
            {shown.photos > 0 && (
              <Outline
                survey={shown}
                rows={visibleRows(scheme, standing.open)}
                standing={standing}
                onStanding={setStanding}
                search={search}
                onSearch={setSearch}
              />
            )}
            {notes(shown, scheme, words, waiting, left).map((note) => (
              <p className="note" key={note.text}>
                {note.text}
                {note.learnMore && " "}
                {note.learnMore && (
                  <button className="link" onClick={() => void commands.showHelpArticle(ALBUM_LIMIT_ARTICLE).catch(() => false)}>
                    Learn More
                  </button>
                )}
              </p>
            ))}
            <Storage survey={shown} scheme={scheme} words={words} />
          </>
        )}
        <div className="ways">
          {shown && shown.photos > 0 && footerLine(shown.ahead) && <p className="footer-line">{footerLine(shown.ahead)}</p>}
          <button className="secondary" aria-disabled={pressing} onClick={close}>
            Cancel
          </button>
          {act !== null && (
            <button className="primary" aria-busy={pressing} aria-disabled={pressing || out} onClick={pressAct}>
              {act}
            </button>
          )}
        </div>
      </div>
      {asking && (
        <div role="alertdialog" aria-labelledby="upload-selling-question" className="nested-question">
          <h3 id="upload-selling-question">{SELLING_QUESTION.question}</h3>
          <p>{SELLING_QUESTION.text}</p>
          <button className="secondary" onClick={() => setAsking(false)}>
            Cancel
          </button>
          <button className="primary" autoFocus data-autofocus onClick={() => void send()}>
            {SELLING_QUESTION.answer}
          </button>
        </div>
      )}
    </Sheet>
  );
}

// The survey's progress: a sweeping bar until the first value, then filled to it.
function SurveyBar({ line, progress }: { line: string; progress: SurveyProgress | null }) {
  const fill = progressFill(progress);
  return (
    <div className="survey-progress">
      <p role="status">{line}</p>
      <div
        className={fill === null ? "bar sweeping" : "bar"}
        role="progressbar"
        aria-label={line}
        aria-valuemin={0}
        aria-valuemax={1}
        aria-valuenow={fill ?? undefined}
      >
        <span style={{ width: fill === null ? undefined : `${(fill * 100).toFixed(2)}%` }} />
      </div>
    </div>
  );
}

function Storage({ survey, scheme, words }: { survey: SurveyShown; scheme: SurveyShown["schemes"][number]; words: Words }) {
  const bar = storageBar(survey, scheme, words);
  if (!bar) return null;
  return (
    <section className={bar.over ? "storage over" : "storage"} aria-label={bar.label}>
      <p>
        <strong>{bar.label}</strong> {bar.lead}
      </p>
      <div className="storage-bar">
        <span className="used" style={{ width: `${bar.used}%` }} />
        {bar.ahead !== null && <span className="ahead" style={{ width: `${bar.ahead}%` }} />}
        <span className="upload" style={{ width: `${bar.upload}%` }} />
      </div>
      <ul className="legend">
        {bar.legend.map((l) => (
          <li key={l}>{l}</li>
        ))}
      </ul>
    </section>
  );
}

const rowId = (i: number) => `upload-row-${i}`;

// The outline: one tree grid, the new albums' rows first, then the existing albums'.
function Outline({
  survey,
  rows,
  standing,
  onStanding,
  search,
  onSearch,
}: {
  survey: SurveyShown;
  rows: Row[];
  standing: Standing;
  onStanding: (s: Standing) => void;
  search: Search;
  onSearch: (s: Search) => void;
}) {
  const tiles = tileMap(survey);
  const active = rows.findIndex((r) => r.key === standing.active);
  useEffect(() => {
    if (active >= 0) document.getElementById(rowId(active))?.scrollIntoView?.({ block: "nearest" });
  }, [active]);
  const onKeyDown = (e: KeyboardEvent) => {
    const moved = outlineKey(rows, standing, search, e, Date.now());
    if (!moved.handled) return;
    e.preventDefault();
    e.stopPropagation();
    onStanding(moved.standing);
    onSearch(moved.search);
  };
  const heads = (title: string, count: number) => (
    <div role="row" className="outline-head">
      <span role="columnheader">{`${title} (${count})`}</span>
      <span role="columnheader">New photos</span>
      <span role="columnheader">Updated photos</span>
    </div>
  );
  // The rows under their tables' heads, each table with its count of albums.
  const groups: { title: string; albums: number; rows: { row: Row; index: number }[] }[] = [];
  rows.forEach((row, index) => {
    if (row.kind === "album" && groups[groups.length - 1]?.title !== row.table) groups.push({ title: row.table, albums: 0, rows: [] });
    const group = groups[groups.length - 1];
    if (row.kind === "album") group.albums++;
    group.rows.push({ row, index });
  });
  return (
    <div
      role="treegrid"
      aria-label="Albums"
      className="upload-outline"
      tabIndex={0}
      aria-activedescendant={active >= 0 ? rowId(active) : undefined}
      onKeyDown={onKeyDown}
    >
      {groups.map((g) => (
        <div role="rowgroup" key={g.title}>
          {heads(g.title, g.albums)}
          {g.rows.map(({ row, index }) => (
            <OutlineRow
              key={row.key}
              row={row}
              id={rowId(index)}
              active={index === active}
              open={standing.open.has(row.key)}
              tiles={tiles}
              onClick={() => onStanding(row.opens ? toggle(standing, row.key) : { ...standing, active: row.key })}
            />
          ))}
        </div>
      ))}
    </div>
  );
}

function OutlineRow({
  row,
  id,
  active,
  open,
  tiles,
  onClick,
}: {
  row: Row;
  id: string;
  active: boolean;
  open: boolean;
  tiles: Map<string, string>;
  onClick: () => void;
}) {
  const level = row.kind === "album" ? 1 : row.kind === "tiles" ? 3 : 2;
  const className = `outline-row level-${level}${active ? " active" : ""}`;
  if (row.kind === "tiles")
    return (
      <div role="row" id={id} aria-level={level} className={className} onClick={onClick}>
        <div role="gridcell" className="tiles">
          {tilesOf(row.person.frames, tiles).map((t) => (
            <figure key={t.frame} className="tile">
              {t.image !== null ? <img src={t.image} alt="" /> : <span className="no-image" />}
              {t.badge && <span className="badge">{sigil(t.badge)}</span>}
              <figcaption>{t.text}</figcaption>
            </figure>
          ))}
        </div>
      </div>
    );
  const counts = row.kind === "album" ? row.album : row.person;
  const line = row.kind === "album" ? albumLine(row.album) : personLine(row.person);
  return (
    <div
      role="row"
      id={id}
      aria-level={level}
      aria-expanded={row.opens ? open : undefined}
      className={className}
      onClick={onClick}
    >
      <div role="gridcell" className="outline-name">
        {row.opens ? sigil(open ? "chevron.down" : "chevron.right") : <span className="sigil-space" />}
        <span className="label"><Outside text={row.label} /></span>
        {row.kind === "album" && row.album.forEveryone && (
          <SystemSymbol className="sigil" name="person.3" label={EVERYONE_LABEL} />
        )}
        {line !== "" && <span className="line">{line}</span>}
      </div>
      <div role="gridcell">{counts.new}</div>
      <div role="gridcell">{counts.updated}</div>
    </div>
  );
}
