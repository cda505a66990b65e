// The photos of a sheet put on cards: the person and group cards each photo is drawn on, the
// not-matched pile with what it counts instead of drawing, and the measures of a strip of tiles.
import type { BodyCountDto, GroupReadingDto, PhotoDto, PhotoSheet, SubjectRefDto, UnknownCodeDto } from "../bindings";
import type { GroupPhoto } from "../names/sections";
import { isolated } from "../outside";

// The pile's own card key; never sent.
export const PILE = "\u0000not-matched";
export const GROUP_MARK = "\u0000group\u0000";

export const isGroupKey = (key: string) => key.startsWith(GROUP_MARK);

export const instantOf = (p: PhotoDto) => p.correctedAtMs ?? p.shotAtMs;
const byInstant = (a: PhotoDto, b: PhotoDto) => instantOf(a) - instantOf(b);

export type CodeCounts = { notRead: number; notHere: number; noKey: number; nobody: number; unreadable: number };
export type Camera = { body: string; name: string; photos: number };
export type HeldCamera = Camera & { screens: { session: string; shotAtMs: number | null; photo: PhotoDto | null }[] };

export type Pile = {
  tiles: PhotoDto[];
  total: number;
  codes: CodeCounts;
  uncalibrated: Camera[];
  held: HeldCamera[];
};

export type Cards = {
  // Card key to the card's photos, in drawn order; the pile under its key where it has tiles.
  map: Map<string, PhotoDto[]>;
  pile: Pile;
  groupPhotos: GroupPhoto[];
  byId: ReadonlyMap<string, PhotoDto>;
};

export function inPile(p: PhotoDto): boolean {
  return (
    p.status !== null &&
    p.status !== "calibration-frame" &&
    p.calibration === null &&
    p.subjects.length === 0 &&
    (p.group === null || p.group.reading === "unresolved")
  );
}

// The pile's count a tile of the pile falls under, if any: a photo whose code did not settle.
function pileCount(p: PhotoDto): keyof CodeCounts | null {
  return p.moved === null && p.status === "unknown-tag" ? codeCount(p.tagged?.tagged === "unknown" ? p.tagged.why : null) : null;
}

function codeCount(why: UnknownCodeDto | null): keyof CodeCounts | null {
  switch (why) {
    case "not-read":
    case "stale":
      return "notRead";
    case "not-on-this-machine":
      return "notHere";
    case "no-key":
      return "noKey";
    case "unreadable":
      return "unreadable";
    case "checking":
      return null;
    default:
      return "nobody";
  }
}

// A camera by its model, with its body where two counted cameras share the model (each isolated
// from the other).
function nameCameras<T extends { body: string; model: string }>(cameras: T[]): (T & { name: string })[] {
  const models = new Map<string, number>();
  for (const c of cameras) models.set(c.model, (models.get(c.model) ?? 0) + 1);
  return cameras.map((c) => ({ ...c, name: (models.get(c.model) ?? 0) > 1 ? `${isolated(c.model)} (${isolated(c.body)})` : c.model }));
}

// The cards of each sheet read, built once however many parts of the page ask for them.
const built = new WeakMap<PhotoSheet, Cards>();

export function buildCards(sheet: PhotoSheet): Cards {
  let cards = built.get(sheet);
  if (cards === undefined) built.set(sheet, (cards = cardsOf(sheet)));
  return cards;
}

function cardsOf(sheet: PhotoSheet): Cards {
  const view = sheet.photos;
  const map = new Map<string, PhotoDto[]>();
  const put = (key: string, p: PhotoDto) => {
    const list = map.get(key);
    if (list) list.push(p);
    else map.set(key, [p]);
  };
  const tiles: PhotoDto[] = [];
  const codes: CodeCounts = { notRead: 0, notHere: 0, noKey: 0, nobody: 0, unreadable: 0 };
  const uncalibrated = new Map<string, { body: string; model: string; photos: number }>();
  const held = new Map<string, { body: string; model: string; photos: number; list: PhotoDto[] }>();
  const nothingHere = view.journals.journals === "nothing-here";
  const groupPhotos: GroupPhoto[] = [];
  for (const p of view.photos) {
    for (const s of p.subjects) if (s.key !== null) put(s.key, p);
    if (p.group !== null && p.group.reading === "resolved") {
      put(p.group.key, p);
      const { reading, key, field, dimension, value, scope, scopeField } = p.group;
      const group: GroupReadingDto = { reading, key, field, dimension, value, scope, scopeField };
      groupPhotos.push({ id: p.id, group, atMs: instantOf(p) });
    }
    if (!inPile(p)) continue;
    if (p.moved === null && p.status === "uncalibrated" && !nothingHere) {
      const c = uncalibrated.get(p.body) ?? { body: p.body, model: p.model, photos: 0 };
      c.photos += 1;
      uncalibrated.set(p.body, c);
      continue;
    }
    if (p.moved === null && p.status === "awaiting-phone-log") {
      const c = held.get(p.body) ?? { body: p.body, model: p.model, photos: 0, list: [] };
      c.photos += 1;
      c.list.push(p);
      held.set(p.body, c);
      continue;
    }
    tiles.push(p);
    const counted = pileCount(p);
    if (counted !== null) codes[counted] += 1;
  }
  for (const list of map.values()) list.sort(byInstant);
  tiles.sort(byInstant);
  if (tiles.length > 0) map.set(PILE, tiles);

  const named = nameCameras([...uncalibrated.values(), ...held.values()]);
  const nameOf = new Map(named.map((c) => [c.body, c.name]));
  // The camera's own earliest photo of the screen: two cameras can photograph one phone.
  const screenPhoto = (body: string, session: string) =>
    view.photos.filter((p) => p.body === body && p.foreignScreen?.session === session).sort((a, b) => a.shotAtMs - b.shotAtMs)[0] ?? null;
  const heldCameras: HeldCamera[] = [...held.values()].map((c) => ({
    body: c.body,
    name: nameOf.get(c.body) ?? c.model,
    photos: c.photos,
    screens: view.heldScreens
      .filter((s) => s.body === c.body)
      .map((s) => ({ session: s.session, shotAtMs: s.shotAtMs, photo: screenPhoto(c.body, s.session) })),
  }));
  const uncalibratedCameras = [...uncalibrated.values()].map((c) => ({ body: c.body, name: nameOf.get(c.body) ?? c.model, photos: c.photos }));
  const total = tiles.length + [...uncalibrated.values(), ...held.values()].reduce((n, c) => n + c.photos, 0);
  return { map, pile: { tiles, total, codes, uncalibrated: uncalibratedCameras, held: heldCameras }, groupPhotos, byId: new PhotosById(view.photos) };
}

// A move the native side has answered whose sheet has not come yet: the photos it filed under
// `key` (a person's or a group's card, or nobody) at `atMs`.
export type Filed = { ids: string[]; key: string | null; atMs: number };

// The cards with the photos of answered moves already on the card they were filed under, each as
// the next sheet will carry it: named, grouped or taken off, and moved from where it stood. A move
// to a group no photo of the sheet is on yet is left for the sheet to draw.
export function withFiled(cards: Cards, filed: Filed[]): Cards {
  if (filed.length === 0) return cards;
  const map = new Map(cards.map);
  const byId = new Map(cards.byId);
  let tiles = cards.pile.tiles;
  const refOf = (key: string, p: PhotoDto): SubjectRefDto => {
    for (const q of map.get(key) ?? []) for (const s of q.subjects) if (s.key === key) return s;
    for (const s of [...p.matched, ...p.tapped]) if (s.key === key) return s;
    return { ref: "issued", id: 0, key };
  };
  const off = (key: string, id: string) => {
    const left = (map.get(key) ?? []).filter((p) => p.id !== id);
    if (left.length > 0) map.set(key, left);
    else map.delete(key);
  };
  for (const f of filed) {
    const grouped = f.key !== null && isGroupKey(f.key);
    const group = grouped ? ((map.get(f.key!) ?? []).find((p) => p.group?.reading === "resolved" && p.group.key === f.key)?.group ?? null) : null;
    if (grouped && group === null) continue;
    for (const id of f.ids) {
      const was = byId.get(id);
      if (was === undefined) continue;
      const subjects = f.key === null || grouped ? [] : [refOf(f.key, was)];
      const now: PhotoDto = { ...was, subjects, group, moved: { from: was.subjects, fromGroup: was.group, atMs: f.atMs, changedSince: false, confirmed: false } };
      byId.set(id, now);
      for (const s of was.subjects) if (s.key !== null) off(s.key, id);
      if (was.group?.reading === "resolved") off(was.group.key, id);
      if (tiles.some((p) => p.id === id)) tiles = tiles.filter((p) => p.id !== id);
      if (f.key === null) tiles = [...tiles, now].sort(byInstant);
      else map.set(f.key, [...(map.get(f.key) ?? []), now].sort(byInstant));
    }
  }
  if (tiles.length > 0) map.set(PILE, tiles);
  else map.delete(PILE);
  return { ...cards, map, byId, pile: { ...cards.pile, tiles, total: cards.pile.total + tiles.length - cards.pile.tiles.length } };
}

// The cards without the photos of answered hides whose sheet has not come yet, as that sheet will
// draw them: off every card they are on, out of the pile and its counts. A hide that takes a photo
// no card draws (one a camera's count holds back, or a calibration photo) is left for the sheet to
// draw.
export function withoutHidden(cards: Cards, hides: string[][]): Cards {
  const tileIds = new Set(cards.pile.tiles.map((p) => p.id));
  const onCard = (p: PhotoDto) =>
    p.calibration === null && p.status !== "calibration-frame" && (tileIds.has(p.id) || p.subjects.some((s) => s.key !== null) || p.group?.reading === "resolved");
  const going = new Set<string>();
  for (const ids of hides) {
    if (ids.every((id) => !cards.byId.has(id) || onCard(cards.byId.get(id)!))) for (const id of ids) if (cards.byId.has(id)) going.add(id);
  }
  if (going.size === 0) return cards;
  const map = new Map(cards.map);
  const keys = new Set<string>();
  for (const id of going) {
    const p = cards.byId.get(id)!;
    for (const s of p.subjects) if (s.key !== null) keys.add(s.key);
    if (p.group?.reading === "resolved") keys.add(p.group.key);
  }
  for (const key of keys) {
    const left = (map.get(key) ?? []).filter((p) => !going.has(p.id));
    if (left.length > 0) map.set(key, left);
    else map.delete(key);
  }
  const codes = { ...cards.pile.codes };
  const tiles = cards.pile.tiles.filter((p) => {
    if (!going.has(p.id)) return true;
    const counted = pileCount(p);
    if (counted !== null) codes[counted] -= 1;
    return false;
  });
  if (tiles.length > 0) map.set(PILE, tiles);
  else map.delete(PILE);
  const groupPhotos = cards.groupPhotos.some((g) => going.has(g.id)) ? cards.groupPhotos.filter((g) => !going.has(g.id)) : cards.groupPhotos;
  const byId = new PhotosWithout(cards.byId, going);
  return { map, byId, groupPhotos, pile: { ...cards.pile, tiles, codes, total: cards.pile.total + tiles.length - cards.pile.tiles.length } };
}

// Photos by id in a map made only once something goes through them or looks them up.
abstract class PhotosMadeOnLook implements ReadonlyMap<string, PhotoDto> {
  private whole: Map<string, PhotoDto> | null = null;

  protected abstract make(): Map<string, PhotoDto>;

  protected made() {
    this.whole ??= this.make();
    return this.whole;
  }
  get size() {
    return this.made().size;
  }
  get(id: string) {
    return this.made().get(id);
  }
  has(id: string) {
    return this.made().has(id);
  }
  forEach(f: (p: PhotoDto, id: string, map: ReadonlyMap<string, PhotoDto>) => void, that?: unknown) {
    this.made().forEach((p, id) => f.call(that, p, id, this));
  }
  entries() {
    return this.made().entries();
  }
  keys() {
    return this.made().keys();
  }
  values() {
    return this.made().values();
  }
  [Symbol.iterator]() {
    return this.made()[Symbol.iterator]();
  }
}

// The sheet's photos by id: nothing the names screen draws as a sheet lands looks a photo up by id
// (a pick, a move and the viewer do), and at a season's 80,000 photos making the map was a fifth
// of drawing the sheet.
class PhotosById extends PhotosMadeOnLook {
  constructor(private readonly photos: readonly PhotoDto[]) {
    super();
  }

  protected make() {
    const byId = new Map<string, PhotoDto>();
    for (const p of this.photos) byId.set(p.id, p);
    return byId;
  }
}

// The photos by id but those going, looked up through the cards' own rather than copied from them:
// a copy of a season's 80,000 took longer than the rest of drawing a hide. Gone through, it is made
// whole once.
class PhotosWithout extends PhotosMadeOnLook {
  // `going`: ids `all` holds.
  constructor(
    private readonly all: ReadonlyMap<string, PhotoDto>,
    private readonly going: ReadonlySet<string>,
  ) {
    super();
  }

  override get size() {
    return this.all.size - this.going.size;
  }
  override get(id: string) {
    return this.going.has(id) ? undefined : this.all.get(id);
  }
  override has(id: string) {
    return !this.going.has(id) && this.all.has(id);
  }
  protected make() {
    const whole = new Map(this.all);
    for (const id of this.going) whole.delete(id);
    return whole;
  }
}

// The lines under the pile, in their order, each only where its count is above zero.
export function pileLines(pile: Pile, device: string): string[] {
  const { codes } = pile;
  const out: string[] = [];
  if (codes.notRead > 0)
    out.push(
      codes.notRead === 1
        ? "1 photo's access code is not read yet. Scan the photos again to read it."
        : `${codes.notRead} photos' access codes are not read yet. Scan the photos again to read them.`,
    );
  if (codes.notHere > 0) out.push(`This job's access codes are not on this ${device} yet. Download the job again while connected.`);
  if (codes.noKey > 0) out.push(`This ${device} could not reach the key its names are kept under. The Diagnostics window has the detail.`);
  if (codes.nobody > 0)
    out.push(
      codes.nobody === 1
        ? "1 photo has an access code no one on this job has. Download the job again for names added since."
        : `${codes.nobody} photos have an access code no one on this job has. Download the job again for names added since.`,
    );
  if (codes.unreadable > 0)
    out.push(
      codes.unreadable === 1
        ? "1 photo's access code could not be read, so it waits for a name."
        : `${codes.unreadable} photos' access codes could not be read, so each waits for a name.`,
    );
  return out;
}

export const checkingWords = (n: number) => (n === 1 ? "Checking 1 photo…" : `Checking ${n} photos…`);
export const uncalibratedWords = (c: Camera) =>
  c.photos === 1
    ? `1 photo from the ${isolated(c.name)} is not matched until its clock is calibrated.`
    : `${c.photos} photos from the ${isolated(c.name)} are not matched until its clock is calibrated.`;
export const heldWords = (c: Camera) =>
  c.photos === 1
    ? `1 photo from the ${isolated(c.name)} waits for the log of a phone it photographed.`
    : `${c.photos} photos from the ${isolated(c.name)} wait for the log of a phone it photographed.`;
export const pileRowLabel = (n: number) => `Not matched, ${n === 1 ? "1 photo" : `${n} photos`}`;

// The uncalibrated cameras as the sheet's own counts name them, for callers holding only those.
export type { BodyCountDto };

// The photo's width and height as it is shown, turned by its orientation (5 to 8 swap the
// sides); null while either is unknown.
export function shownSize(p: Pick<PhotoDto, "width" | "height" | "orientation">): { width: number; height: number } | null {
  if (p.width === null || p.height === null || p.width <= 0 || p.height <= 0) return null;
  const swap = p.orientation >= 5 && p.orientation <= 8;
  return swap ? { width: p.height, height: p.width } : { width: p.width, height: p.height };
}

// Turned by its orientation, is the photo wider than tall?
export function isWide(p: Pick<PhotoDto, "width" | "height" | "orientation">): boolean {
  const size = shownSize(p);
  return size !== null && size.width > size.height;
}

export const TILE_EM = 2.7;
export const WIDE_EM = 5.06;
const GAP_EM = 0.3;
const PLUS_ROOM_EM = 2.3;
const MOST = 12;

// How many tiles a closed strip shows: as many as fit (at most 12), leaving room for the plus
// button while photos remain and for each photo being dropped there; at least one unless a drop
// is landing; four while the width is not known.
export function tilesThatFit(wide: boolean[], widthPx: number | null, rootPx: number, scale: number, dropping = 0): number {
  if (widthPx === null) return Math.min(4, wide.length);
  const em = rootPx;
  const dropRoom = dropping * (GAP_EM + TILE_EM * scale) * em;
  let used = 0;
  let shown = 0;
  for (let i = 0; i < wide.length && i < MOST; i++) {
    const next = used + (i > 0 ? GAP_EM * em : 0) + (wide[i] ? WIDE_EM : TILE_EM) * scale * em;
    const plus = i + 1 < wide.length ? PLUS_ROOM_EM * em : 0;
    if (next + plus + dropRoom > widthPx + 1e-9) break;
    used = next;
    shown = i + 1;
  }
  return dropping === 0 ? Math.max(Math.min(1, wide.length), shown) : shown;
}

export type ImageSize = "tile" | "thumbnail" | "large";

// The image for a tile by its drawn edge in device pixels.
export function tileImage(wide: boolean, scale: number, rootPx: number, pixelRatio: number): ImageSize {
  const n = scale * rootPx * pixelRatio;
  const edge = wide ? WIDE_EM * n : TILE_EM * 1.25 * n;
  return edge <= 161.92 ? "tile" : edge <= 512 ? "thumbnail" : "large";
}

// The image that stands in when one fails to load.
export function fallback(size: ImageSize): ImageSize | null {
  return size === "large" ? "thumbnail" : size === "thumbnail" ? "tile" : null;
}

// A zoom step: the next multiple of 25 up or down, within 100 to 300.
export function zoomed(percent: number, larger: boolean): number {
  return larger ? Math.min(300, Math.floor(percent / 25) * 25 + 25) : Math.max(100, Math.ceil(percent / 25) * 25 - 25);
}

// The move target a card key stands for.
export function moveTarget(key: string | null): { kind: "name" | "group"; key: string } | null {
  if (key === null || key === PILE) return null;
  return { kind: isGroupKey(key) ? "group" : "name", key };
}

// A run of a card from the anchor to a tile, in the card's order; the tile alone where either is
// not on the card.
export function pickRun(card: string[], anchor: string, to: string): string[] {
  const a = card.indexOf(anchor);
  const b = card.indexOf(to);
  if (a < 0 || b < 0) return [to];
  return card.slice(Math.min(a, b), Math.max(a, b) + 1);
}

// A toggle of one tile in the pick, kept in the card's order.
export function pickToggle(card: string[], picked: string[], id: string): string[] {
  const set = new Set(picked);
  if (set.has(id)) set.delete(id);
  else set.add(id);
  return card.filter((p) => set.has(p));
}

// Whether a photo carries an access code that was read: one still to be read, being checked or
// in a header that could not be read does not count.
export function readsCode(p: PhotoDto): boolean {
  return (
    p.tagged !== null &&
    !(p.tagged.tagged === "unknown" && (p.tagged.why === "not-read" || p.tagged.why === "checking" || p.tagged.why === "unreadable"))
  );
}

// The Job tab's "Filed" row: how the photos are filed, zeros left out; null while a scan runs or
// where no photo but a calibration photo carries a read access code. A photo somebody is filed
// under counts once: moved by hand where a decision stands, else by access code where its code
// filed it, else by tap; calibration photos do not count.
export function filedWords(sheet: PhotoSheet, cards: Cards): string | null {
  const atRest = sheet.state.state.phase === "scanned";
  const photos = sheet.photos.photos.filter((p) => p.status !== "calibration-frame");
  if (!atRest || !photos.some(readsCode)) return null;
  let byTap = 0;
  let byCode = 0;
  let moved = 0;
  let groups = 0;
  for (const p of photos) {
    if (p.group?.reading === "resolved") groups += 1;
    if (p.subjects.length === 0) continue;
    if (p.moved !== null) moved += 1;
    else if (p.status === "tagged") byCode += 1;
    else byTap += 1;
  }
  const parts = [
    byTap > 0 ? `${byTap} by tap` : null,
    byCode > 0 ? `${byCode} by access code` : null,
    moved > 0 ? (moved === 1 ? "1 moved by hand" : `${moved} moved by hand`) : null,
    groups > 0 ? (groups === 1 ? "1 group photo" : `${groups} group photos`) : null,
    cards.pile.total > 0 ? (cards.pile.total === 1 ? "1 not matched" : `${cards.pile.total} not matched`) : null,
  ].filter((x): x is string => x !== null);
  return parts.length === 0 ? null : parts.join(" · ");
}

// What a job's tip is chosen from, as far as the sheet tells it: no folder bound, the photos
// waiting on the pile, the moves made (one text that changes with them), and whether any photo
// is matched to a person or a group.
export function sheetTipFacts(sheet: PhotoSheet, cards: Cards): { noFolder: boolean; waiting: number; moves: string; matched: boolean } {
  const moves: string[] = [];
  let matched = false;
  for (const p of sheet.photos.photos) {
    if (p.moved !== null) moves.push(`${p.id}\u0000${p.moved.atMs}`);
    if (p.subjects.length > 0 || p.group?.reading === "resolved") matched = true;
  }
  return { noFolder: sheet.state.folder === null, waiting: cards.pile.total, moves: moves.join("\u0001"), matched };
}
