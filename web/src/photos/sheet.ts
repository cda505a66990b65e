// The job's photo sheet as the page holds it: one read at a time, numbered by a counter that goes
// up at every trigger. A trigger while a read is in flight waits for it, and however many came
// meanwhile, one read follows for the newest, so the native side never computes two sheets beside
// each other. Answers arrive in the order asked and each is applied; a failed read is remembered by
// its number, so that acts waiting on the sheet know when to stop waiting. A job's page holds one
// reader, which its photos and its scan, access-code and upload controls all draw from.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";

import { commands, events, photoDtoOfRow, type FallsDto, type PhotoDto, type PhotoSheet, type PhotoSheetImages, type PhotoSheetPart, type PhotoSheetReply } from "../bindings";
import { listenWhileLive } from "../listen";

export type SheetState = {
  sheet: PhotoSheet | null;
  // The generation of the sheet applied; 0 before any.
  applied: number;
  // The generation of the latest fetch that failed; 0 when none did.
  failed: number;
};

// The last sheet read, kept past its job's page by the digest the native side gave it, with the
// parts of its photos by theirs. A read names the digest of the sheet kept for its job and those
// of its parts; the native side builds the sheet afresh and leaves out of its reply the sheet where
// it is the same text, and each part the page holds, so that reopening a job parses nothing it
// already holds and a hide or a move parses the few parts it changed.
// A part is held with the rulers it carried, which a later part's photos may name, and the digest
// of the image keys its photos' addresses were put back from: a part's image keys go by a digest
// of their own, so that a photo's file written again (which changes its image key alone) sends
// the keys of its part, not the part.
type HeldPart = { photos: PhotoDto[]; falls: Map<string, FallsDto>; images: string | null };
type Kept = { job: number; digest: string; sheet: PhotoSheet; parts: Map<string, HeldPart> };
let kept: Kept | null = null;

// The records a sheet's photos repeat, held once each: a person's reference, a list of them, a
// tap's names, an empty list. A season's sheet parses into about five such records a photo, most
// of them alike. Each record's key is its fields' values, a text by its length and the records
// inside it by their number among those kept; nothing in the sheet changes but which copy is held.
// It runs after the sheet is drawn, a few milliseconds a task, so that no wait for the sheet
// waits for it and no key waits behind it: its first task is queued from the next frame, which
// comes once the sheet's drawing is done, or after a while where no frame comes (a page not
// shown draws none). The pictures the drawn sheet asks for arrive meanwhile, each in a task of
// its own: a task of thousands of photos (30 to 170 ms on a loaded machine) held each of them
// back that long. Only the photos a reply carried are gone through: those of a part held from
// before were when it came.
const SHARED_MS_A_TASK = 4;
// The photos gone through between two looks at the clock.
const SHARED_BETWEEN_LOOKS = 64;
const NO_FRAME_MS = 250;

class Sharing {
  private readonly numbers = new Map<object, number>();
  private readonly byKey = new Map<string, object>();

  private part(v: unknown): string {
    if (typeof v === "string") return `s${v.length}:${v}`;
    if (v !== null && typeof v === "object") return `#${this.numbers.get(v)}`;
    return String(v);
  }

  held(v: unknown): unknown {
    if (v === null || typeof v !== "object") return v;
    let key: string;
    if (Array.isArray(v)) {
      key = "[";
      for (let i = 0; i < v.length; i++) {
        v[i] = this.held(v[i]);
        key += `${this.part(v[i])},`;
      }
    } else {
      const record = v as Record<string, unknown>;
      key = "{";
      for (const field in record) {
        record[field] = this.held(record[field]);
        key += `${field}=${this.part(record[field])},`;
      }
    }
    const first = this.byKey.get(key);
    if (first !== undefined) return first;
    this.byKey.set(key, v);
    this.numbers.set(v, this.numbers.size);
    return v;
  }
}

function shareRecords(runs: PhotoDto[][]) {
  const sharing = new Sharing();
  let photos: PhotoDto[] = [];
  let at = 0;
  const some = () => {
    const until = performance.now() + SHARED_MS_A_TASK;
    do {
      for (const end = Math.min(at + SHARED_BETWEEN_LOOKS, photos.length); at < end; at++) {
        const record = photos[at] as unknown as Record<string, unknown>;
        for (const field in record) record[field] = sharing.held(record[field]);
      }
    } while (at < photos.length && performance.now() < until);
    if (at < photos.length) setTimeout(some, 0);
  };
  if (runs.every((run) => run.length === 0)) return;
  let begun = false;
  const begin = () => {
    if (begun) return;
    begun = true;
    photos = ([] as PhotoDto[]).concat(...runs);
    setTimeout(some, 0);
  };
  requestAnimationFrame(begin);
  setTimeout(begin, NO_FRAME_MS);
}

// The sheet a reply carries, its photos its own then each part's in order, a part left out taken
// from those held; none where a part left out is not held. A part writes each photo as the row of
// its entry's values, made the photo's entry as the part is taken in. A ruler of taps comes once,
// in the first part whose photos carry it, and each part names its photos' rulers by key; a part
// writes its photos' image addresses as one key each and their lists of people once each, beside
// the entries: each photo the reply carried is given its ruler, its addresses and its people back
// before anything reads it.
// A held part whose image keys came anew is taken as copies of its photos with their new
// addresses; none where its keys were left out and its photos carry others.
// `made`: the entries already made from a part's rows, as the part came in.
function assembled(job: number, reply: PhotoSheetReply, held: Map<string, HeldPart>, made: Map<PhotoSheetPart, PhotoDto[]>): Kept | null {
  const sheet = reply.sheet;
  if (sheet === null) return null;
  const parts = new Map<string, HeldPart>();
  const carried = [sheet.photos.photos];
  const runs = [sheet.photos.photos];
  const rulers = new Map<string, FallsDto>();
  // Each part carried, with its photos' entries made from their rows.
  const sent: [PhotoSheetPart, PhotoDto[]][] = [];
  for (const part of reply.parts ?? []) {
    let these: HeldPart | undefined = held.get(part.digest);
    const images = part.imagesDigest ?? null;
    if (part.photos !== null) {
      const falls = new Map<string, FallsDto>();
      for (const ruler of part.falls ?? []) falls.set(ruler.key, ruler.falls);
      const photos = made.get(part) ?? part.photos.map(photoDtoOfRow);
      these = { photos, falls, images };
      carried.push(photos);
      sent.push([part, photos]);
    } else if (these !== undefined && these.images !== images) {
      if (part.images === null) return null;
      these = { photos: readdressed(these.photos, part.images), falls: these.falls, images };
    }
    if (these === undefined) return null;
    for (const [key, falls] of these.falls) rulers.set(key, falls);
    parts.set(part.digest, these);
    runs.push(these.photos);
  }
  for (const [part, photos] of sent) {
    putBeside(photos, part);
    const keys = part.fallsOf ?? [];
    for (let i = 0; i < photos.length; i++) {
      const key = keys[i] ?? null;
      if (key === null) continue;
      const falls = rulers.get(key);
      if (falls === undefined) return null;
      photos[i].falls = falls;
    }
  }
  // The runs copied end to end at once: a push a photo took a season's sheet 10 to 30 ms, between
  // the reply's parse and its drawing.
  const photos = ([] as PhotoDto[]).concat(...runs);
  shareRecords(carried);
  return { job, digest: reply.digest, sheet: { ...sheet, photos: { ...sheet.photos, photos } }, parts };
}

// The image addresses and the lists of people a part wrote beside its photos' entries, put back
// in them. A photo whose image key is null carries its own addresses.
function putBeside(photos: PhotoDto[], part: PhotoSheetPart) {
  const images = part.images ?? null;
  if (images !== null) putImages(photos, images);
  const people = part.people ?? null;
  if (people !== null) {
    const { lists, subjectsOf, matchedOf } = people;
    for (let i = 0; i < photos.length; i++) {
      photos[i].subjects = lists[subjectsOf[i]];
      photos[i].matched = lists[matchedOf[i]];
    }
  }
}

// Each photo's three addresses whose image key `images` names, put in it.
function putImages(photos: PhotoDto[], images: PhotoSheetImages) {
  const { prefix, tile, thumbnail, large, keys } = images;
  for (let i = 0; i < photos.length; i++) {
    const key = keys[i] ?? null;
    if (key === null) continue;
    const p = photos[i];
    const at = prefix + key;
    p.tile = at + tile;
    p.thumbnail = at + thumbnail;
    p.large = at + large;
  }
}

// Copies of a held part's photos, each whose addresses go by its image key given those of `images`
// (a photo whose key is null is the one held).
function readdressed(photos: PhotoDto[], images: PhotoSheetImages): PhotoDto[] {
  const copies = photos.map((p, i) => ((images.keys[i] ?? null) === null ? p : { ...p }));
  putImages(copies, images);
  return copies;
}

// The digests a read names: the parts held, and the image keys their photos' addresses came from.
function heldDigests(parts: Map<string, HeldPart>): string[] {
  const digests = [...parts.keys()];
  for (const part of parts.values()) if (part.images !== null) digests.push(part.images);
  return digests;
}

// The reply read, each part's entries made from its rows as the part comes in: a season's reply
// comes over some hundred milliseconds, its parts parsed as they come, and the page would wait
// between them.
async function sheetReply(job: number, known: string | null, parts: string[] | null): Promise<[PhotoSheetReply, Map<PhotoSheetPart, PhotoDto[]>]> {
  const made = new Map<PhotoSheetPart, PhotoDto[]>();
  const reply = await commands.photoSheet(job, known, parts, (part) => {
    if (part.photos !== null) made.set(part, part.photos.map(photoDtoOfRow));
  });
  return [reply, made];
}

export async function readSheet(job: number): Promise<PhotoSheet> {
  const held = kept?.job === job ? kept : null;
  const [reply, made] = await sheetReply(job, held?.digest ?? null, held === null ? null : heldDigests(held.parts));
  if (reply.sheet === null && held !== null && reply.digest === held.digest) {
    kept = held;
    return held.sheet;
  }
  const read = assembled(job, reply, held?.parts ?? new Map(), made);
  if (read !== null) {
    kept = read;
    return read.sheet;
  }
  // Left out as a sheet or a part this page no longer holds: read it whole.
  const [again, madeAgain] = await sheetReply(job, null, null);
  const whole = assembled(job, again, new Map(), madeAgain);
  if (whole === null) throw new Error("photo_sheet: no sheet in its reply");
  kept = whole;
  return whole.sheet;
}

export class SheetReads {
  private running = false;
  private due = false;
  private dropped = false;
  state: SheetState = { sheet: null, applied: 0, failed: 0 };

  // `counter`: the generation the first ask goes on from.
  constructor(
    private readonly fetch: () => Promise<PhotoSheet>,
    private readonly changed: (state: SheetState) => void,
    private counter = 0,
  ) {}

  // A new re-read: its generation. It starts now, or once the read in flight has come back.
  ask(): number {
    this.counter += 1;
    if (this.running) this.due = true;
    else this.run();
    return this.counter;
  }

  get latest(): number {
    return this.counter;
  }

  // Whether a read is out, or one waits to follow it.
  get reading(): boolean {
    return this.running;
  }

  // No answer is applied after this, and no waiting read starts.
  drop() {
    this.dropped = true;
  }

  private run() {
    const generation = this.counter;
    this.running = true;
    this.due = false;
    this.fetch().then(
      (sheet) => this.settle({ sheet, applied: generation }),
      () => this.settle({ failed: generation }),
    );
  }

  private settle(change: Partial<SheetState>) {
    if (this.dropped) return;
    this.running = false;
    this.state = { ...this.state, ...change };
    this.changed(this.state);
    if (this.due) this.run();
  }
}

// Whether a wait begun after an answer that read the sheet at `after` is over: a sheet of a
// later generation arrived, or the newest fetch since then failed.
export function waitOver(state: SheetState, after: number): boolean {
  return state.applied > after || state.failed > after;
}

// Calls `then` when `running` turns false.
function useEnded(running: boolean, then: () => void) {
  const was = useRef(running);
  useEffect(() => {
    if (was.current && !running) then();
    was.current = running;
  }, [running, then]);
}

export type SheetDoor = SheetState & {
  // Whether a read has been asked whose answer (or a later one) has not come back: the photos
  // drawn may not be the job's photos as they stand. A look, not a state: a read asked draws
  // nothing.
  reading: () => boolean;
  // Starts a re-read; its generation.
  reread: () => number;
  // Asks the opening read of `job` now, where it is the job read and its opening read is not
  // yet asked, however `hold` stands.
  open: (job: number) => void;
};

const NONE: SheetState = { sheet: null, applied: 0, failed: 0 };

// The open job's one reader of its sheet, for every part of the page that draws from it: it reads
// at opening, on the photos re-read event and on the page's own folder-change event naming this
// job. The opening read waits while `hold` is set: the page holds it until the job's names are
// read, so that the first sheet already carries them. Each job has its own reads and the last job's
// answers are dropped; generations go on rising from one job to the next, so that a wait begun on
// one job is never met by another's early read.
export function useSheetReader(job: number, hold = false): SheetDoor {
  const reads = useRef<{ job: number; reads: SheetReads } | null>(null);
  const past = useRef(0);
  // The job whose opening read has been asked.
  const opened = useRef<number | null>(null);
  const [held, setHeld] = useState<{ job: number | null; state: SheetState }>({ job: null, state: NONE });

  const readsOf = useCallback(() => {
    const now = reads.current;
    if (now?.job === job) return now.reads;
    const made = new SheetReads(() => readSheet(job), (state) => setHeld({ job, state }), past.current);
    reads.current = { job, reads: made };
    return made;
  }, [job]);
  const reread = useCallback(() => readsOf().ask(), [readsOf]);
  const reading = useCallback(() => reads.current?.job === job && reads.current.reads.reading, [job]);
  const open = useCallback(
    (asked: number) => {
      if (asked !== job || opened.current === job) return;
      opened.current = job;
      reread();
    },
    [job, reread],
  );

  useEffect(
    () => () => {
      opened.current = null;
      const now = reads.current;
      if (now === null) return;
      past.current = now.reads.latest;
      now.reads.drop();
      reads.current = null;
    },
    [reread],
  );
  useEffect(() => {
    if (!hold) open(job);
  }, [job, hold, open]);

  useEffect(() => listenWhileLive(events.photosReread, () => reread()), [reread]);
  useEffect(() => {
    const changed = (e: Event) => {
      if ((e as CustomEvent<number>).detail === job) reread();
    };
    window.addEventListener("pexa-source-folders-changed", changed);
    return () => window.removeEventListener("pexa-source-folders-changed", changed);
  }, [job, reread]);

  const state = held.job === job ? held.state : NONE;
  return useMemo(() => ({ ...state, reading, reread, open }), [state, reading, reread, open]);
}

// The open job's sheet as the photos draw it, read through the page's reader `door`. Besides the
// reader's own triggers it reads again when a download or an upload of the job ends, and when a
// names list is pulled at another instant than the sheet's (once per job and names instant). The
// end of a scan is the scan controller's to read for: it holds the scan drawn until that read is in.
export function usePhotoSheet(
  job: number,
  facts: { downloading: boolean; uploading: boolean; namesPulledAtMs: number | null },
  door: SheetDoor,
): SheetDoor {
  const reread = door.reread;

  useEnded(facts.downloading, reread);
  useEnded(facts.uploading, reread);

  // A names list pulled at another instant than the sheet's names: read again, once per pair.
  const lastPair = useRef<string | null>(null);
  const sheetNames = door.sheet?.photos.namesPulledAtMs;
  useEffect(() => {
    if (sheetNames === undefined || facts.namesPulledAtMs === null || sheetNames === facts.namesPulledAtMs) return;
    const pair = `${job}:${facts.namesPulledAtMs}`;
    if (lastPair.current === pair) return;
    lastPair.current = pair;
    reread();
  }, [job, sheetNames, facts.namesPulledAtMs, reread]);

  return door;
}
