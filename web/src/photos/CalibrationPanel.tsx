// The calibration panel over the photo cards: each day's passes with a row per camera body, its
// plates, lead, basis and acts; the pick sheet that chooses a row's screen photos; the read sheet
// that takes a time off a screen by eye; and the question before dismissing a held screen.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";

import { commands, type BodyRowDto, type PassDto, type PhotoRefDto } from "../bindings";
import { Sheet } from "../sheet";
import { bodiesFiledByCode, headingTally, looksNeeded, phonesOffered, previewWords, rowFiledByCode, rowView, standingPhotos, stepAlong, typedTime } from "./calibration";
import { isWide } from "./cards";
import { waitOver } from "./sheet";
import type { Photos } from "./usePhotos";
import { dismissedWords, dismissWords, fileName, readByEyeWords, designatedWords, setPhotosWords, triedWords, type Notice } from "./words";
import { SystemSymbol } from "../standing/SystemSymbol";
import { isolated, Outside } from "../outside";

export const SHOW_CALIBRATION = "pexa-show-calibration";

type Ctx = { device: string; atMs: number; body: string; model: string; phone: string | null };
const same = (a: Ctx | null, b: Ctx) => a !== null && a.device === b.device && a.atMs === b.atMs && a.body === b.body;
type Sequence = { photo: string; ctx: Ctx; queue: string[]; held: Notice | null };

export type PanelFacts = {
  photos: Photos;
  job: number;
  device: string;
  separators: string;
  // A fault told with `again` offers Try Again, which runs it.
  tell: (text: string, fault: boolean, again?: () => void) => void;
};

// Asking before a held screen is dismissed, and holding the answer's words until a sheet read
// after it shows; one dismissal per session at a time.
export function useDismissal({ photos, job, device, tell }: PanelFacts) {
  const [question, setQuestion] = useState<{ session: string; camera: string; atMs: number | null } | null>(null);
  const [flying, setFlying] = useState<Set<string>>(new Set());
  const waiting = useRef<{ session: string; after: number; text: string }[]>([]);
  const door = photos.door;
  // A session's Dismiss buttons come back once its answer has been shown.
  const shown = (session: string) =>
    setFlying((f) => {
      const n = new Set(f);
      n.delete(session);
      return n;
    });
  useEffect(() => {
    const held = new Set(door.sheet?.photos.heldScreens.map((s) => s.session) ?? []);
    waiting.current = waiting.current.filter((w) => {
      if (!held.has(w.session) || door.applied > w.after) tell(w.text, false);
      else if (door.failed > w.after) tell(dismissWords.unread, true, () => void door.reread());
      else return true;
      shown(w.session);
      return false;
    });
  }, [door, tell]);
  const dismiss = async (session: string) => {
    setQuestion(null);
    setFlying((f) => new Set(f).add(session));
    try {
      const answer = await commands.dismissScreen(job, session);
      const said = dismissedWords(answer, device);
      if (said.fault) {
        tell(said.text, true);
        shown(session);
      } else waiting.current.push({ session, after: door.reread() - 1, text: said.text });
    } catch {
      tell(dismissWords.failed, true);
      shown(session);
    }
  };
  const sheet = question && (
    <Sheet className="dismiss-question" labelledBy="dismiss-title" onCancel={() => setQuestion(null)}>
      <h2 id="dismiss-title">
        {question.atMs === null
          ? `Dismiss the screen the ${isolated(question.camera)} photographed?`
          : `Dismiss the screen the ${isolated(question.camera)} photographed at ${photos.time(question.atMs)}?`}
      </h2>
      <p>Dismiss it only if that phone tapped nothing for this job.</p>
      <p>The photos it holds back are then filed by their access codes.</p>
      <div className="buttons">
        <button type="button" autoFocus data-autofocus onClick={() => setQuestion(null)}>Cancel</button>
        <button type="button" className="primary" onClick={() => void dismiss(question.session)}>Dismiss Screen</button>
      </div>
    </Sheet>
  );
  return { ask: (session: string, camera: string, atMs: number | null) => setQuestion({ session, camera, atMs }), flying, sheet };
}

export function CalibrationPanel(f: PanelFacts & { dismissal: ReturnType<typeof useDismissal> }) {
  const { photos, job, device, separators, tell, dismissal } = f;
  const door = photos.door;
  const sheet = door.sheet;
  const [open, setOpen] = useState<boolean | null>(null);
  const [mark, setMark] = useState<{ ctx: Ctx; flying: boolean; after: number } | null>(null);
  const [pick, setPick] = useState<{ ctx: Ctx; standing: PhotoRefDto[] } | null>(null);
  const [sequence, setSequence] = useState<Sequence | null>(null);
  // Read off every photo of the sheet: once per sheet, not at every change of the names around it.
  const byCode = useMemo(() => (sheet ? bodiesFiledByCode(sheet) : new Set<string>()), [sheet]);
  const looks = useMemo(() => (sheet ? looksNeeded(sheet, byCode) : 0), [sheet, byCode]);
  // Folded or not as the first sheet finds it, unless a press got there first: the press's own
  // unfolding can be queued before this effect runs, and is kept.
  useEffect(() => {
    if (open === null && door.sheet !== null) setOpen((o) => (o === null ? looks > 0 : o));
  }, [open, door.sheet, looks]);
  // "Show calibration" from the pile: unfold, and bring the camera's first row needing a look
  // (else its first row) into view with focus on its first act. Listened for from the moment the
  // panel is on the page (a layout effect), since the pile's button is drawn in the same commit and
  // can be pressed before passive effects have run.
  useLayoutEffect(() => {
    const show = (e: Event) => {
      const body = (e as CustomEvent<string>).detail;
      setOpen(true);
      requestAnimationFrame(() => {
        const rows = [...document.querySelectorAll<HTMLElement>(".calibration-row")].filter((r) => r.dataset.body === body);
        const row = rows.find((r) => r.classList.contains("attention")) ?? rows[0];
        row?.scrollIntoView?.({ block: "nearest" });
        (row?.querySelector<HTMLElement>(".acts button") ?? row?.querySelector<HTMLElement>("button") ?? document.querySelector<HTMLElement>(".calibration-panel .summary"))?.focus();
      });
    };
    window.addEventListener(SHOW_CALIBRATION, show);
    return () => window.removeEventListener(SHOW_CALIBRATION, show);
  }, []);
  // A mark that changed something clears once the next sheet arrives.
  useEffect(() => {
    if (mark !== null && !mark.flying && waitOver(door, mark.after)) setMark(null);
  }, [door, mark]);

  if (sheet === null || sheet.state.state.phase !== "scanned" || sheet.calibration.days.length === 0) return null;
  const held = new Set(sheet.photos.heldScreens.map((s) => s.session));
  const hhmm = (ms: number) => photos.time(ms).replace(/:\d\d(?=\D*$)/, "");
  const nameOf = (id: string) => fileName(id, separators);
  const { tally, attention } = headingTally(sheet, looks);

  const endSequence = (s: Sequence | null) => {
    if (s?.held) tell(s.held.text, s.held.fault);
    setSequence(null);
  };
  const moveOn = (s: Sequence) => {
    if (s.queue.length > 0) setSequence({ ...s, photo: s.queue[0], queue: s.queue.slice(1) });
    else endSequence(s);
  };

  const tryPhoto = async (ctx: Ctx, photo: PhotoRefDto) => {
    setPick(null);
    setMark({ ctx, flying: true, after: 0 });
    try {
      const answer = await commands.tryPhotoAsCalibration(job, photo.id);
      const said = triedWords(answer, nameOf(photo.id), device);
      tell(said.text, said.fault);
      if (answer.outcome === "decoded") setMark({ ctx, flying: false, after: door.reread() - 1 });
      else {
        setMark(null);
        if (answer.outcome === "still-undecoded") setSequence({ photo: photo.id, ctx, queue: [], held: null });
      }
    } catch {
      setMark(null);
    }
  };

  const useChosen = async (ctx: Ctx, ids: string[]) => {
    setPick(null);
    setMark({ ctx, flying: true, after: 0 });
    try {
      const answer = await commands.setCalibrationPhotos(job, ctx.body, ctx.device, ctx.atMs, ids);
      const said = setPhotosWords(answer, device, separators);
      const outcomes = answer.outcome === "set" ? answer.detail.outcomes : [];
      const designated = outcomes.filter((o) => o.outcome.outcome === "designated").map((o) => o.photo);
      if (designated.length > 0) setSequence({ photo: designated[0], ctx, queue: designated.slice(1), held: said });
      else tell(said.text, said.fault);
      if (outcomes.some((o) => o.outcome.outcome !== "refused")) setMark({ ctx, flying: false, after: door.reread() - 1 });
      else setMark(null);
    } catch {
      setMark(null);
    }
  };

  const passRow = (day: string, pass: PassDto, row: BodyRowDto) => {
    const ctx: Ctx = { device: pass.device, atMs: pass.atMs, body: row.body, model: row.model, phone: pass.phone };
    const v = rowView(row, { byCode: rowFiledByCode(row, byCode), held: (s) => held.has(s), hhmm });
    const busy = same(mark?.ctx ?? null, ctx);
    const standing = standingPhotos(row);
    // One plate of the row takes Tab (the picked one, else the first); the arrows walk the rest.
    const pickedAt = standing.findIndex((p) => photos.pick.card === null && photos.pick.ids[0] === p.id);
    const tabAt = pickedAt < 0 ? 0 : pickedAt;
    const walkPlates = (e: React.KeyboardEvent<HTMLElement>, at: number) => {
      const to = stepAlong(e.key, at, standing.length, ["ArrowLeft"], ["ArrowRight"]);
      if (to === null) return;
      e.preventDefault();
      e.currentTarget.parentElement?.querySelectorAll<HTMLElement>("button.plate")[to]?.focus();
    };
    const o = row.outcome;
    const act = (a: (typeof v.acts)[number]) => {
      switch (a) {
        case "try":
          return o.outcome === "found" && o.detail.secondUndecoded ? (
            <button key={a} type="button" aria-disabled={busy} onClick={() => !busy && void tryPhoto(ctx, o.detail.secondUndecoded!)}>Try This Photo…</button>
          ) : null;
        case "read":
          return row.designated.length > 0 ? (
            <button key={a} type="button" aria-disabled={busy} onClick={() => !busy && setSequence({ photo: row.designated[0].id, ctx, queue: [], held: null })}>Read the Time…</button>
          ) : null;
        case "change":
        case "pick":
          return (
            <button key={a} type="button" className={a === "change" ? "quiet" : undefined} aria-disabled={busy}
              onClick={() => { if (!busy) { endSequence(null); setPick({ ctx, standing }); } }}>
              {a === "change" ? "Change…" : "Pick the Photos…"}
            </button>
          );
        case "dismiss":
          return o.outcome === "foreign-code" ? (
            <button key={a} type="button" aria-disabled={busy || dismissal.flying.has(o.detail.session)}
              onClick={() => !busy && !dismissal.flying.has(o.detail.session) && dismissal.ask(o.detail.session, row.model, o.detail.photo.shotAtMs)}>
              Dismiss Screen…
            </button>
          ) : null;
      }
    };
    return (
      <li key={`${day}${pass.device}${pass.atMs}${row.body}`} className={`calibration-row${v.look ? " attention" : ""}${v.plainLead ? " plain-lead" : ""}`} data-body={row.body}>
        <span className="plates">
          {standing.length === 0 ? <span className="plate">?</span> : standing.map((p, i) => (
            <button key={p.id} type="button" className={`plate${i >= standing.length - row.designated.length ? " designated" : ""}`}
              aria-label={`${isolated(nameOf(p.id))}, ${i >= standing.length - row.designated.length ? "screen photo, no reading" : "calibration photo"}`}
              aria-pressed={i === pickedAt} tabIndex={i === tabAt ? 0 : -1} onKeyDown={(e) => walkPlates(e, i)}
              onClick={() => photos.setPick({ card: null, ids: [p.id], anchor: p.id })}>
              <img src={p.tile} alt="" />
            </button>
          ))}
        </span>
        <span className="camera"><Outside text={row.model} />{row.body !== row.model && <span className="soft"> <Outside text={row.body} /></span>}</span>
        <span className="measure">
          <span className="lead">{busy ? "Reading the code…" : v.lead}</span>
          <span className="basis soft">{v.basis}</span>
        </span>
        <span className="acts">{v.acts.map(act)}</span>
      </li>
    );
  };

  return (
    <section className={`calibration-panel${looks > 0 ? " attention" : ""}`} aria-label="Clock calibration">
      <button type="button" className="summary" aria-expanded={open === true} onClick={() => setOpen((o) => !o)}>
        <SystemSymbol className="sigil" name="chevron.right" />
        Clock calibration <span className="tally">{tally}</span>
        {attention && <span className="tally attention">{attention}</span>}
        <span className="soft">Calibrated per camera per day</span>
      </button>
      {open && (
        <div className="calibration-days">
          {sheet.calibration.refused && (
            <p className="soft">
              The {sheet.calibration.days.flatMap((d) => d.passes.flatMap((p) => p.bodies)).find((b) => b.body === sheet.calibration.refused!.body)?.model ?? sheet.calibration.refused.body} was
              photographed against two different phones' screens, so its clock cannot be calibrated until one of those readings is changed.
            </p>
          )}
          {sheet.calibration.days.map((d) => (
            <section key={d.day}>
              <h3>{new Date(`${d.day}T12:00:00`).toLocaleDateString(undefined, { weekday: "long", month: "long", day: "numeric" })}</h3>
              {d.passes.map((pass) => {
                const none = pass.bodies.every((b) => b.outcome.outcome === "no-pass-on-this-phone");
                const found = pass.bodies.filter((b) => b.outcome.outcome === "found" || b.outcome.outcome === "contradicted").length;
                return (
                  <div key={`${pass.device}${pass.atMs}`} className="pass">
                    <p>
                      {none ? "—" : photos.time(pass.atMs)} {pass.phone !== null ? <><Outside text={pass.phone} />'s phone</> : "a phone"}{" "}
                      <span className="soft">
                        {none
                          ? `No calibration pass was made on this phone on ${new Date(`${d.day}T12:00:00`).toLocaleDateString(undefined, { month: "long", day: "numeric" })}`
                          : `Calibration pass · ${found === 1 ? "1 camera" : `${found} cameras`}`}
                      </span>
                    </p>
                    <ul>{pass.bodies.map((b) => passRow(d.day, pass, b))}</ul>
                  </div>
                );
              })}
            </section>
          ))}
        </div>
      )}
      {pick && <PickSheet {...f} ctx={pick.ctx} standing={pick.standing} close={() => setPick(null)} use={(ids) => void useChosen(pick.ctx, ids)} />}
      {sequence && (
        <ReadSheet {...f} sequence={sequence} phones={phonesOffered(sheet)}
          cancel={() => endSequence(sequence)} skip={() => moveOn(sequence)}
          pickOther={() => { setSequence(null); setPick({ ctx: sequence.ctx, standing: standingOf(sheet.calibration.days, sequence.ctx) }); }}
          read={async (text, phone) => {
            moveOn(sequence);
            try {
              const answer = await commands.readCalibrationByEye(job, sequence.photo, phone, typedTime(text)!);
              const said = readByEyeWords(answer, nameOf(sequence.photo), device);
              tell(said.text, said.fault);
              if (answer.outcome === "kept") door.reread();
            } catch {
              // A call that failed says nothing.
            }
          }}
          designate={async () => {
            moveOn(sequence);
            try {
              const answer = await commands.designateCalibrationPhoto(job, sequence.photo);
              const said = designatedWords(answer, nameOf(sequence.photo), device);
              tell(said.text, said.fault);
              if (answer.outcome === "kept") door.reread();
            } catch {
              // A call that failed says nothing.
            }
          }}
        />
      )}
    </section>
  );
}

function standingOf(days: { passes: PassDto[] }[], ctx: Ctx): PhotoRefDto[] {
  for (const d of days)
    for (const p of d.passes)
      for (const row of p.bodies) if (same({ device: p.device, atMs: p.atMs, body: row.body, model: row.model, phone: p.phone }, ctx)) return standingPhotos(row);
  return [];
}

function PickSheet({ photos, job, separators, ctx, standing, close, use }: PanelFacts & { ctx: Ctx; standing: PhotoRefDto[]; close: () => void; use: (ids: string[]) => void }) {
  const [wholeDay, setWholeDay] = useState(false);
  const [candidates, setCandidates] = useState<PhotoRefDto[] | null>(null);
  const [chosen, setChosen] = useState<Set<string>>(new Set(standing.map((p) => p.id)));
  const asked = useRef(0);
  useEffect(() => {
    const n = ++asked.current;
    setCandidates(null);
    commands.calibrationCandidates(job, ctx.body, ctx.device, ctx.atMs, wholeDay).then(
      (list) => n === asked.current && setCandidates(list),
      () => {},
    );
  }, [job, ctx.body, ctx.device, ctx.atMs, wholeDay]);
  const list = candidates === null ? [] : [...candidates, ...standing.filter((s) => !candidates.some((c) => c.id === s.id))]
    .sort((a, b) => a.shotAtMs - b.shotAtMs || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  const changed = chosen.size !== standing.length || standing.some((s) => !chosen.has(s.id));
  const hhmm = (ms: number) => photos.time(ms).replace(/:\d\d(?=\D*$)/, "");
  const toggle = (id: string) => setChosen((c) => { const n = new Set(c); if (n.has(id)) n.delete(id); else n.add(id); return n; });
  const grid = useRef<HTMLDivElement>(null);
  const cells = () => [...(grid.current?.querySelectorAll<HTMLElement>("[role=option]") ?? [])];
  // Focus goes to the first cell the first time the list is there.
  const placed = useRef(false);
  useEffect(() => {
    if (placed.current || list.length === 0) return;
    placed.current = true;
    cells()[0]?.focus();
  });
  const walk = (e: React.KeyboardEvent<HTMLElement>, at: number) => {
    if (e.key === " ") {
      e.preventDefault();
      toggle(list[at].id);
      return;
    }
    const to = stepAlong(e.key, at, list.length, ["ArrowLeft", "ArrowUp"], ["ArrowRight", "ArrowDown"]);
    if (to === null) return;
    e.preventDefault();
    cells()[to]?.focus();
  };
  return (
    <Sheet className="pick-sheet" labelledBy="pick-title" onCancel={close}>
      <h2 id="pick-title">Choose the calibration photos</h2>
      <p>
        <Outside text={ctx.model || ctx.body} /> · <Outside text={ctx.body} />, around the {photos.time(ctx.atMs)} pass on {ctx.phone !== null ? <><Outside text={ctx.phone} />'s phone</> : "a phone"}. Choose every photo that shows
        the phone's screen. Pexa will try harder to read the code in each new one, and a photo you un-choose is set aside.
      </p>
      {candidates === null ? (
        <p className="soft">Looking for photos near the pass…</p>
      ) : list.length === 0 ? (
        <p>{wholeDay ? "This camera took no photos on this day." : "This camera took no photos near the pass. Show the whole day to look further."}</p>
      ) : (
        <div role="listbox" aria-multiselectable="true" className="pick-grid" ref={grid}
          aria-label={`Photos from this camera between ${hhmm(list[0].shotAtMs)} and ${hhmm(list[list.length - 1].shotAtMs)}`}
          onKeyDown={(e) => { if (e.key === "Enter" && changed) { e.preventDefault(); use(list.filter((p) => chosen.has(p.id)).map((p) => p.id)); } }}>
          {list.map((p, i) => (
            <div key={p.id} role="option" tabIndex={0} aria-selected={chosen.has(p.id)} onClick={(e) => { e.currentTarget.focus(); toggle(p.id); }}
              onKeyDown={(e) => walk(e, i)}>
              <img src={p.thumbnail} alt="" />
              {chosen.has(p.id) && <SystemSymbol className="sigil" name="checkmark" />}
              <span><Outside text={fileName(p.id, separators)} /></span>
              <span className="soft">{photos.time(p.shotAtMs)}</span>
            </div>
          ))}
        </div>
      )}
      <div className="buttons">
        <button type="button" className="quiet" onClick={() => setWholeDay((w) => !w)}>{wholeDay ? "Show only photos near the pass" : "Show the whole day"}</button>
        <button type="button" onClick={close}>Cancel</button>
        <button type="button" className="primary" disabled={!changed} onClick={() => use(list.filter((p) => chosen.has(p.id)).map((p) => p.id))}>Use These Photos</button>
      </div>
    </Sheet>
  );
}

function ReadSheet({ photos, separators, sequence, phones, cancel, skip, pickOther, read, designate }: PanelFacts & {
  sequence: Sequence;
  phones: { device: string; label: string }[];
  cancel: () => void;
  skip: () => void;
  pickOther: () => void;
  read: (text: string, phone: string) => void;
  designate: () => void;
}) {
  const photo = photos.cards?.byId.get(sequence.photo) ?? null;
  const start = photo ? new Date(photo.shotAtMs).toISOString().slice(11, 19) : "";
  const [text, setText] = useState(start);
  const [phone, setPhone] = useState(phones.some((p) => p.device === sequence.ctx.device) ? sequence.ctx.device : (phones[0]?.device ?? ""));
  useEffect(() => setText(start), [sequence.photo, start]);
  const name = fileName(sequence.photo, separators);
  const preview = photo ? previewWords(text, photo.shotAtMs) : null;
  return (
    <Sheet className="read-sheet" labelledBy="read-title" onCancel={cancel}>
      <h2 id="read-title">Read the time off the screen</h2>
      {photo && (
        <>
          <p>The code in <Outside text={name} /> could not be read. If the clock on the phone's screen is legible, type what it shows.</p>
          <img className={`screen-photo${isWide(photo) ? " wide" : ""}`} src={photo.large || photo.thumbnail} alt={`${isolated(name)}, a photograph of a phone's screen`} />
          <dl className="details">
            <div><dt>File</dt><dd><Outside text={name} /> · <Outside text={photo.model} />{photo.body !== photo.model && <> · <Outside text={photo.body} /></>}</dd></div>
            <div><dt>Camera's clock</dt><dd>{photos.time(photo.shotAtMs)} on {new Date(photo.shotAtMs).toLocaleDateString(undefined, { dateStyle: "medium", timeZone: "UTC" } as Intl.DateTimeFormatOptions)}</dd></div>
          </dl>
          <label>Time shown on the screen <input type="time" step={1} autoFocus data-autofocus value={text} onChange={(e) => setText(e.target.value)} /></label>
          <label>Whose phone is in the picture
            <select value={phone} disabled={phones.length === 0} onChange={(e) => setPhone(e.target.value)}>
              {phones.map((p) => <option key={p.device} value={p.device}>{p.label}</option>)}
            </select>
          </label>
          {preview && <p className="preview" role="status">{preview}</p>}
        </>
      )}
      <div className="buttons">
        <button type="button" className="quiet" onClick={pickOther}>Pick a different photo</button>
        <button type="button" className="quiet" onClick={designate}>It's the screen, but I can't read it</button>
        {sequence.queue.length > 0 && <button type="button" onClick={skip}>Skip</button>}
        <button type="button" onClick={cancel}>Cancel</button>
        <button type="button" className="primary" disabled={photo === null || typedTime(text) === null || phone === ""} onClick={() => read(text, phone)}>Use This Time</button>
      </div>
    </Sheet>
  );
}
