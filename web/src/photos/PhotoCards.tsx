// The photo parts the names list draws: a card's strip, the not-matched pile with its count
// lines, the "Checking" line, and the picture of what a drag holds.
import type { NamesSheet } from "../names/sections";
import { checkingWords, heldWords, PILE, pileLines, pileRowLabel, uncalibratedWords, type Cards } from "./cards";
import { InHand, Strip } from "./Strip";
import type { Photos, StripKit } from "./usePhotos";
import type { PhotoDto } from "../bindings";
import { fileName, groupLabel } from "./words";
import { isolated, Outside } from "../outside";
import { Sheet } from "../sheet";
import { SHOW_CALIBRATION } from "./CalibrationPanel";

type Dismissal = { flying: Set<string>; ask: (session: string, camera: string, atMs: number | null) => void };

export function photosSheet(photos: Photos): NamesSheet {
  const cards = photos.cards;
  return {
    photosOn: (key) => cards?.map.get(key)?.length ?? 0,
    any: (photos.door.sheet?.photos.photos.length ?? 0) > 0,
    groupPhotos: cards?.groupPhotos ?? [],
  };
}

export function groupTitle(cards: Cards | null, key: string): string | null {
  const g = cards?.groupPhotos.find((p) => p.group.key === key)?.group;
  return g ? groupLabel(g) : null;
}

// What one card's strip draws: its photos, whether it is opened, the landing places while a drag
// hangs over it, its picked photos and those in a drag. Each part is the same value while nothing
// about this card changes, so a card drawn once is not drawn again for a change elsewhere.
export type StripFacts = { list: PhotoDto[]; opened: boolean; dropping: number; picked: readonly string[]; held: readonly string[] };
const NO_PHOTOS: PhotoDto[] = [];
const NONE: readonly string[] = [];

export function stripFacts(photos: Photos, card: string): StripFacts {
  const list = photos.cards?.map.get(card) ?? NO_PHOTOS;
  const drag = photos.drag;
  const dropping = drag !== null && drag.over === card && drag.from !== card ? drag.ids.length : 0;
  const picked = photos.pick.card === card ? photos.pick.ids : NONE;
  const held = drag !== null && drag.from === card ? drag.ids : NONE;
  return { list, opened: photos.opened.has(card), dropping, picked, held };
}

// A card's strip, with a landing place per photo while a drag hangs over it.
export function CardStrip({ kit, card, facts }: { kit: StripKit; card: string; facts: StripFacts }) {
  if (facts.list.length === 0 && facts.dropping === 0) return null;
  return <Strip card={card} photos={facts.list} hands={kit.hands} scale={kit.scale} label={kit.label} open={kit.open} opened={facts.opened}
    dropping={facts.dropping} picked={facts.picked} held={facts.held} />;
}

export function PileSection({ photos, device, separators, dismissal }: { photos: Photos; device: string; separators: string; dismissal: Dismissal }) {
  const sheet = photos.door.sheet;
  if (sheet === null || photos.cards === null) return null;
  const { pile } = photos.cards;
  const checking = sheet.photos.checking;
  const drawn = pile.total > 0 || photos.drag !== null;
  if (!drawn) return checking > 0 ? <p className="soft checking">{checkingWords(checking)}</p> : null;
  return (
    <section className="not-matched" aria-labelledby="not-matched-heading">
      <h2 id="not-matched-heading" tabIndex={-1}>
        Not matched <span className="count">{pile.total}</span>
      </h2>
      <div className="card pile-card" data-drop={PILE} data-key={PILE} role="group" aria-label={pileRowLabel(pile.total)}>
        <CardStrip kit={photos.kit} card={PILE} facts={stripFacts(photos, PILE)} />
      </div>
      {checking > 0 && <p className="soft">{checkingWords(checking)}</p>}
      {pileLines(pile, device).map((line) => (
        <p key={line} className="soft">{line}</p>
      ))}
      {pile.uncalibrated.map((c) => (
        <p key={c.body} className="soft">
          {uncalibratedWords(c)}
          {sheet.state.state.phase === "scanned" && sheet.calibration.days.length > 0 && " "}
          {sheet.state.state.phase === "scanned" && sheet.calibration.days.length > 0 && (
            <button type="button" className="link" aria-label={`Show calibration for the ${isolated(c.name)}`}
              onClick={() => window.dispatchEvent(new CustomEvent(SHOW_CALIBRATION, { detail: c.body }))}>
              Show calibration
            </button>
          )}
        </p>
      ))}
      {pile.held.map((c) => (
        <div key={c.body} className="held-camera">
          <p className="soft">{heldWords(c)}</p>
          {c.screens.map((s) => {
            const at = s.shotAtMs ?? s.photo?.shotAtMs ?? null;
            return (
              <p key={s.session}>
                {at !== null && !(s.photo !== null && c.screens.length === 1) && <span>Photographed at {photos.time(at)} </span>}
                {s.photo && (
                  <button type="button" className="tile" aria-label={`Show screen photo ${isolated(fileName(s.photo.id, separators))}`}
                    onClick={() => { photos.setPick({ card: null, ids: [s.photo!.id], anchor: s.photo!.id }); photos.showPhotoTab(); }}>
                    <img src={s.photo.tile} alt="" />
                  </button>
                )}
                <button type="button" disabled={dismissal.flying.has(s.session)} onClick={() => dismissal.ask(s.session, c.name, at)}>Dismiss Screen…</button>
              </p>
            );
          })}
        </div>
      ))}
    </section>
  );
}

export function DragPicture({ photos }: { photos: Photos }) {
  const d = photos.drag;
  if (d === null || photos.cards === null) return null;
  const list = d.ids.map((id) => photos.cards!.byId.get(id)).filter((p) => p !== undefined);
  return <InHand photos={list} x={d.x} y={d.y} />;
}

// The page's own larger view of a photo: titled with its file name and time, the large image
// over the thumbnail; the arrows walk the pick (or the strip, picking), closing at the ends;
// Space, Escape or Close put it away and give focus back to the photo's tile.
export function PhotoViewer({ photos, separators }: { photos: Photos; separators: string }) {
  const v = photos.viewer;
  const p = v === null ? undefined : photos.cards?.byId.get(v.at);
  if (v === null || p === undefined) return null;
  const close = photos.closeViewer;
  const step = (by: number, extend: boolean) => {
    const i = v.walk.indexOf(v.at) + by;
    if (i < 0 || i >= v.walk.length) return close();
    const next = v.walk[i];
    const walkingPick = photos.pick.card === v.card && v.walk === photos.pick.ids;
    if (!walkingPick && v.card !== null) {
      if (extend && photos.pick.anchor !== null) {
        const ids = v.walk.slice(Math.min(v.walk.indexOf(photos.pick.anchor), i), Math.max(v.walk.indexOf(photos.pick.anchor), i) + 1);
        photos.pickIn(v.card, ids, photos.pick.anchor);
      } else photos.pickIn(v.card, [next], next);
    }
    photos.setViewer({ ...v, at: next });
  };
  const title = (
    <>
      <Outside text={fileName(p.id, separators)} />, {photos.time(p.correctedAtMs ?? p.shotAtMs)}
    </>
  );
  return (
    <Sheet className="photo-viewer" labelledBy="photo-viewer-title" onCancel={close}>
      <div
        tabIndex={-1}
        onKeyDown={(e) => {
          if (e.key === " ") {
            e.preventDefault();
            close();
          } else if (e.key === "ArrowRight" || e.key === "ArrowDown" || e.key === "ArrowLeft" || e.key === "ArrowUp") {
            e.preventDefault();
            step(e.key === "ArrowRight" || e.key === "ArrowDown" ? 1 : -1, e.shiftKey);
          }
        }}
      >
        <h2 id="photo-viewer-title">{title}</h2>
        <div className="viewer-image" style={{ backgroundImage: `url("${p.thumbnail}")` }}>
          <img src={p.large} alt="" onError={(e) => ((e.currentTarget as HTMLImageElement).src = p.thumbnail)} />
        </div>
        <button type="button" autoFocus data-autofocus onClick={close}>Close</button>
      </div>
    </Sheet>
  );
}
