// The inspector's Photo tab: the picked photos' pictures, filing and details, the ruler of where
// one photo falls among its phone's taps, the nearby-tap presses with their Undo, and the buttons
// that hand the photos to the page's acts.
import { useEffect, useRef, useState } from "react";

import { commands, type DayDto, type PhotoDto, type SubjectRefDto } from "../bindings";
import { nearbyWords, type Press } from "../names/nearby";
import { durationWords as tapDuration } from "../names/nearby";
import { isWide, shownSize } from "./cards";
import { along, correctingPass, detailRows, listOf, nearbyOffer, restartWords, rulerLabel, rulerOf, tapName, type RowNames } from "./photoTab";
import { waitOver } from "./sheet";
import type { Photos } from "./usePhotos";
import { fileName, filingWords, hideWords, moveWords, undoRefusalWords } from "./words";
import { SystemSymbol } from "../standing/SystemSymbol";
import { isolated, Outside } from "../outside";

type PressState = {
  act: number;
  photo: string;
  press: Press;
  phase: "pressing" | "landed" | "undoing" | "undone";
  atMs: number | null;
  after: number;
};

export type PhotoTabActs = {
  moveTo: (ids: string[]) => void;
  hide: (ids: string[]) => void;
  dismiss: (session: string, camera: string, atMs: number | null) => void;
  dismissing: Set<string>;
};

export function PhotoTab({
  photos,
  job,
  device,
  separators,
  names,
  drawn,
  time,
  day,
  pickRow,
  tell,
  acts,
}: {
  photos: Photos;
  job: number;
  device: string;
  separators: string;
  names: RowNames;
  // Whether the list draws a person's card, which a name in the tab can then select.
  drawn: ReadonlySet<string>;
  time: (ms: number) => string;
  day: (ms: number) => string;
  pickRow: (key: string) => void;
  tell: (text: string, fault: boolean) => void;
  acts: PhotoTabActs;
}) {
  const picked = photos.picked;
  const [press, setPress] = useState<PressState | null>(null);
  const acted = useRef(0);
  const one = picked.length === 1 ? picked[0] : null;

  // Picking another photo forgets a landed or undone press.
  useEffect(() => {
    setPress((s) => (s !== null && s.photo !== one?.id && (s.phase === "landed" || s.phase === "undone") ? null : s));
  }, [one?.id]);
  // A press that lands, or an undo that settles, takes focus to the status line saying so.
  const shownNow = useRef<PressState["phase"] | null>(null);
  const shownBefore = useRef<PressState["phase"] | null>(null);
  const statusLine = useRef<HTMLParagraphElement>(null);
  shownNow.current = null;
  useEffect(() => {
    const was = shownBefore.current;
    shownBefore.current = shownNow.current;
    if ((shownNow.current === "landed" || shownNow.current === "undone") && (was === "pressing" || was === "undoing")) statusLine.current?.focus();
  });

  if (picked.length === 0) return <p className="soft">Choose a photo on a card, or in the calibration section, to see its details.</p>;

  const nameOf = (ref: SubjectRefDto) => (ref.key === null ? null : (names.get(ref.key) ?? null));
  const door = photos.door;
  const offer = nearbyOffer(picked, names);

  // What the press shows against the sheet drawn now.
  let shown: PressState["phase"] | null = press?.phase ?? null;
  if (press !== null && one !== null && press.photo === one.id) {
    const standing = one.moved?.atMs ?? null;
    if (press.phase === "landed" && !waitOver(door, press.after)) shown = "pressing";
    else if (press.phase === "landed") shown = standing === press.atMs || door.failed > press.after ? "landed" : null;
    else if (press.phase === "undone" && !waitOver(door, press.after)) shown = "undoing";
    else if (press.phase === "undone") shown = door.failed > press.after || standing === null ? "undone" : standing === press.atMs ? "landed" : null;
  } else shown = null;
  shownNow.current = shown;

  const pressNearby = async (p: Press) => {
    const act = ++acted.current;
    setPress({ act, photo: one!.id, press: p, phase: "pressing", atMs: null, after: 0 });
    const landed = await photos.move([one!.id], p.key, false, { name: p.name, confirm: p.confirm });
    if (act !== acted.current) return;
    setPress(landed === null ? null : { act, photo: one!.id, press: p, phase: "landed", atMs: landed.atMs, after: landed.after });
  };
  const undo = async () => {
    if (press === null || press.atMs === null) return;
    const act = ++acted.current;
    const was = press;
    setPress({ ...was, act, phase: "undoing" });
    let answer;
    try {
      answer = await commands.undoMove(job, { photo: was.photo, atMs: was.atMs! });
    } catch {
      if (act === acted.current) setPress({ ...was, act });
      return;
    }
    if (act !== acted.current) return;
    if (answer.outcome === "undone") {
      const after = door.reread() - 1;
      photos.follow([was.photo], after);
      setPress({ ...was, act, phase: "undone", after });
      return;
    }
    tell(undoRefusalWords(answer.detail, device), true);
    if (answer.detail.refusal === "superseded" || answer.detail.refusal === "took-the-name-off") {
      const after = door.reread() - 1;
      photos.follow([was.photo], after);
      setPress({ ...was, act, after });
    } else setPress({ ...was, act });
  };

  const calibration = picked.every((p) => p.status === "calibration-frame");
  const ids = picked.map((p) => p.id);
  const groups = picked.every((p) => p.group !== null);
  const anyName = picked.some((p) => p.subjects.length > 0 || p.group !== null);

  // The people a photo names, as the meta line gives them: each a button that picks the person's
  // row where the list draws it, joined by ", ".
  const peopleOf = (refs: SubjectRefDto[]) =>
    refs.filter((s) => s.key !== null && names.has(s.key)).map((s, i) => (
      <span key={s.key}>
        {i > 0 && ", "}
        {drawn.has(s.key!) ? <button type="button" className="link" onClick={() => pickRow(s.key!)}><Outside text={names.get(s.key!)!} /></button> : <Outside text={names.get(s.key!)!} />}
      </span>
    ));

  let meta;
  if (picked.length > 1) meta = <p className="meta">{listOf(picked.map((p) => isolated(fileName(p.id, separators))))}</p>;
  else if (calibration)
    meta = (
      <p className="meta">
        {one!.foreignScreen ? "A screen of a phone whose log has not arrived" : "Calibration photo"} <span className="tag">Clock</span>
      </p>
    );
  else if (one!.subjects.length === 0) meta = <p className="meta">{filingWords(one!)}</p>;
  else {
    const listed = one!.subjects.filter((s) => s.key !== null && names.has(s.key));
    meta = <p className="meta">{listed.length === 0 ? "Assigned to somebody this list does not name" : <>Assigned to {peopleOf(listed)}</>}</p>;
  }

  // A group photo whose code names people on the list stays a group photo.
  const codeNames =
    one && one.group !== null && one.status === "tag-disagrees" && one.tagged?.tagged === "subjects"
      ? one.tagged.subjects.flatMap((s) => (s.key !== null && names.has(s.key) ? [names.get(s.key)!] : []))
      : [];

  // "Move to {name}" for a photo whose tap and code disagree: both sides, where each names one
  // person the list draws, else neither.
  let suggestions: { key: string; name: string; row: string }[] = [];
  if (one && one.moved === null && one.status === "tag-disagrees" && one.group === null) {
    const code = one.tagged?.tagged === "subjects" ? one.tagged.subjects : [];
    for (const [row, refs] of [["Its tap", one.tapped], ["Its access code", code]] as const)
      if (refs.length === 1 && refs[0].key !== null && drawn.has(refs[0].key) && names.has(refs[0].key))
        suggestions.push({ key: refs[0].key, name: names.get(refs[0].key)!, row });
    if (suggestions.length < 2) suggestions = [];
  }

  return (
    <div className="photo-tab">
      {one ? (
        // Its box is the photo's own shape before the picture arrives, so that what stands below
        // it (the nearby taps, the buttons) does not move down under the pointer as it loads.
        <img className="photo-picture" src={one.thumbnail} alt="" {...(shownSize(one) ?? {})} />
      ) : (
        <div className="photo-stack">
          {picked.slice(0, 6).map((p) => <img key={p.id} className={isWide(p) ? "wide" : ""} src={p.tile} alt="" />)}
        </div>
      )}
      {picked.flatMap((p) => p.sourcePaths).map((path) => (
        <p key={path} className="path"><code>{path}</code></p>
      ))}
      <h3 id="photo-head" tabIndex={-1}>{one ? <Outside text={fileName(one.id, separators)} /> : `${picked.length} photos`}</h3>
      {meta}
      {codeNames.length > 0 && <p className="meta">Its access code names {listOf(codeNames.map(isolated))}. It stays a group photo.</p>}
      <dl className="details">
        {detailRows(picked, { time, day, nameOf, when: photos.when }).map((d) => (
          <div key={d.label}>
            <dt>{d.label}</dt>
            <dd className={d.soft ? "soft" : undefined}>
              {d.people ? peopleOf(d.people) : d.value}
              {d.note !== undefined && <span className="note"> {d.note}</span>}
            </dd>
          </div>
        ))}
      </dl>
      {one && one.falls !== null && one.correctedAtMs !== null && <RulerView photo={one} names={names} time={time} />}
      {one && (offer.length > 0 || shown !== null) && (
        <section aria-label={nearbyWords.heading}>
          <h4>{nearbyWords.heading}</h4>
          {(shown === null || shown === "pressing" || shown === "undone") && offer.map((p) => (
            <button key={`${p.key}${p.confirm}`} type="button" className={p.confirm ? "primary" : "secondary"} disabled={shown === "pressing"} aria-label={nearbyWords.spoken(p)} onClick={() => void pressNearby(p)}>
              {nearbyWords.text(p)} <span className="note">{nearbyWords.when(p.offsetMs)}</span>
            </button>
          ))}
          {(shown === "landed" || shown === "undoing") && press && (
            <p className="press-state" role="status" tabIndex={-1} ref={statusLine}>
              <SystemSymbol className="sigil" name="checkmark" />
              {nearbyWords.landed(press.press.name, press.press.confirm)}{" "}
              <button type="button" disabled={shown === "undoing"} aria-label={nearbyWords.undoLabel(press.press.name, press.press.confirm)} onClick={() => void undo()}>
                {nearbyWords.undo}
              </button>
            </p>
          )}
          {shown === "undone" && press && <p className="press-state" role="status" tabIndex={-1} ref={statusLine}>{nearbyWords.undone(press.press.name)}</p>}
        </section>
      )}
      <Footnote photos={picked} days={door.sheet?.calibration.days ?? []} time={time} />
      {one?.foreignScreen?.holding && (
        <button type="button" aria-describedby="photo-footnote" disabled={acts.dismissing.has(one.foreignScreen.session)}
          onClick={() => acts.dismiss(one.foreignScreen!.session, one.model, one.shotAtMs)}>
          Dismiss Screen…
        </button>
      )}
      {!calibration && (
        <div className="buttons">
          {suggestions.map((s) => (
            <button key={s.row} type="button" aria-description={s.row} onClick={() => void photos.move(ids, s.key, false)}>
              {moveWords.moveToName(s.name)}
            </button>
          ))}
          <button type="button" onClick={() => acts.moveTo(ids)}>{moveWords.moveTo}</button>
          {anyName && <button type="button" onClick={() => photos.removeName(ids)}>{moveWords.removeName(groups)}</button>}
          <button type="button" onClick={() => acts.hide(ids)}>{hideWords.label(ids.length)}</button>
        </div>
      )}
    </div>
  );
}

function Footnote({ photos, days, time }: { photos: PhotoDto[]; days: DayDto[]; time: (ms: number) => string }) {
  const one = photos.length === 1 ? photos[0] : null;
  if (one?.foreignScreen)
    return (
      <p className="soft footnote" id="photo-footnote">
        {one.foreignScreen.holding
          ? "This camera's photos are not filed by their access codes alone until that log arrives. Dismiss it only if that phone tapped nothing for this job."
          : "Dismissed, so this camera's photos are filed by their access codes."}
      </p>
    );
  if (one?.status === "calibration-frame")
    return <p className="soft footnote">One photo pins the clock to within a second, because the screen shows whole seconds. Photos of the same screen a moment apart narrow it.</p>;
  const pass = correctingPass(photos, days);
  if (pass === null) return null;
  return (
    <p className="soft footnote">
      The corrected instant is the camera's clock moved by the offset read at the {time(pass)} pass. It is what the photo is matched on.
    </p>
  );
}

function RulerView({ photo, names, time }: { photo: PhotoDto; names: RowNames; time: (ms: number) => string }) {
  const falls = photo.falls!;
  const r = rulerOf(falls, photo.correctedAtMs!);
  const d = photo.correctedAtMs! - falls.tap.atMs;
  const tap = tapName(names, falls.tap);
  const whose = (t: { text: string; listed: boolean }, fallback: string) => (t.listed ? `${t.text}'s tap` : fallback);
  const nextTap = falls.after.edge === "tap" ? falls.after : null;
  let distance: string;
  const words = (ms: number, tail: string, at: string) => (Math.round(Math.abs(ms) / 100) === 0 ? at : `${tapDuration(ms)} ${tail}`);
  if (d < 0) distance = words(d, `before ${whose(tap, "its tap")}`, `At ${whose(tap, "its tap")}`);
  else if (nextTap !== null && nextTap.atMs - photo.correctedAtMs! < d) {
    const next = whose(tapName(names, nextTap), "the next tap");
    distance = words(nextTap.atMs - photo.correctedAtMs!, `before ${next}`, `At ${next}`);
  } else if (falls.after.edge === "session" && falls.after.atMs !== null && photo.correctedAtMs! > falls.after.atMs)
    distance = words(photo.correctedAtMs! - falls.after.atMs, "after recording stopped", "As recording stopped");
  else distance = words(d, `after ${whose(tap, "its tap")}`, `At ${whose(tap, "its tap")}`);
  const dotAt = along(r, r.dot);
  const place = dotAt < 30 ? "left" : dotAt > 70 ? "right" : "center";
  const before = falls.before.edge === "tap" ? tapName(names, falls.before).text : "Recording started";
  const after = falls.after.edge === "tap" ? tapName(names, falls.after).text : falls.after.atMs === null ? "No later tap" : "Recording stopped";
  const attention = ["boundary", "undecided", "missing-taps", "tag-disagrees"].includes(photo.status ?? "");
  const restarted = restartWords(falls, time);
  const edgeTime = (ms: number | null) => (ms === null ? "" : time(ms));
  return (
    <section className={`ruler${attention ? " attention" : ""}`} aria-label="Context">
      <h4>Context</h4>
      <p className="distance" style={{ textAlign: place }}>{distance}</p>
      <div className="line" role="img" aria-label={rulerLabel(falls, names, distance, time)}>
        <span className="band" style={{ left: `${along(r, 0)}%`, width: `${along(r, r.band) - along(r, 0)}%` }} />
        {r.nextBand !== null && <span className="band" style={{ left: `${along(r, r.nextBand)}%`, width: `${along(r, r.span) - along(r, r.nextBand)}%` }} />}
        <span className="mark" style={{ left: `${along(r, r.before)}%` }} />
        <span className="mark tap" style={{ left: `${along(r, 0)}%` }} />
        {r.after !== null && <span className="mark" style={{ left: `${along(r, r.after)}%` }} />}
        {falls.resumes.map((at) => <span key={at} className="mark resume" style={{ left: `${Math.min(100, Math.max(0, along(r, at - falls.tap.atMs)))}%` }} />)}
        <span className="dot" style={{ left: `${dotAt}%` }} />
      </div>
      <div className="labels">
        <span>{edgeTime(falls.before.atMs)} {before}</span>
        <span>{time(falls.tap.atMs)} {tap.text}</span>
        <span>{edgeTime(falls.after.atMs)} {after}</span>
      </div>
      {restarted && <p className="soft">{restarted}</p>}
    </section>
  );
}


