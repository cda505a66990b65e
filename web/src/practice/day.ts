// The made-up picture day the practice lesson runs on: one job, sixteen people, six taps of one
// phone and thirteen drawn photos, all made inside the page from the lesson's start.
import type { FallsDto, FallsEdgeDto, JobRow, NearbyTapDto, PhotoDto, SubjectRefDto, TapNamesDto } from "../bindings";

export const PRACTICE_JOB = 1;
export const PRACTICE_ROW: JobRow = {
  id: PRACTICE_JOB,
  lead: "Willow Creek Elementary",
  detail: "Picture day",
  band: "active",
  day: null,
  expected: 16,
};
export const DIMENSIONS = ["Institution", "Group", "Teacher"] as const;
export const INSTITUTION = "Willow Creek Elementary";
export const PHOTOGRAPHER = { id: "per_practicephotographer", name: "Jordan Lee" };
export const PHONE = { device: "practice-photographer", name: "Jordan Lee" };
export const CAMERA = { body: "practice-camera", model: "Canon EOS R6" };
export const FOLDER = "/Practice/Willow Creek Picture Day";
// The photo that is left without a name: Zara Ahmed, a moment before Kai Nakamura's tap.
export const UNPLACED = "IMG_2047.JPG";

type Wear = "glasses" | "curl" | "bow" | "headband" | "flower";
export type Person = {
  id: number;
  given: string;
  family: string;
  group: string;
  teacher: string;
  look: { ground: string; wears: Wear } | null;
};

const person = (id: number, given: string, family: string, grade: 1 | 2, look: Person["look"] = null): Person => ({
  id,
  given,
  family,
  group: `Grade ${grade}`,
  teacher: grade === 1 ? "Ms Rivera" : "Mr Patel",
  look,
});

// In the roster's own order, not by id.
export const ROSTER: Person[] = [
  person(101, "Maya", "Chenn", 1),
  person(102, "Sofia", "Reyes", 1),
  person(104, "Noah", "Williams", 1, { ground: "#e6dfe8", wears: "glasses" }),
  person(105, "Liam", "O'Brien", 1, { ground: "#dfe8f1", wears: "curl" }),
  person(106, "Ava", "Thompson", 1),
  person(107, "Zara", "Ahmed", 1, { ground: "#f5e1dc", wears: "bow" }),
  person(108, "Kai", "Nakamura", 1, { ground: "#e3efe2", wears: "headband" }),
  person(109, "Grace", "Kim", 1, { ground: "#f4ead2", wears: "flower" }),
  person(103, "Ethan", "Brooks", 2),
  person(110, "Isla", "Murphy", 2),
  person(111, "Mateo", "Garcia", 2),
  person(112, "Amelia", "Novak", 2),
  person(113, "Oliver", "Mensah", 2),
  person(114, "Hana", "Sato", 2),
  person(115, "Lucas", "Silva", 2),
  person(116, "Ruby", "Evans", 2),
];
export const GROUPS = ["Grade 1", "Grade 2"];

export const keyOf = (id: number) => `subject:${id}`;
export const NOAH = keyOf(104);
export const ZARA = keyOf(107);
export const KAI = keyOf(108);

export function personOf(key: string | null): Person | undefined {
  return ROSTER.find((p) => keyOf(p.id) === key);
}
export const fullName = (p: Person) => `${p.given} ${p.family}`;
export const refOf = (p: Person): SubjectRefDto => ({ ref: "issued", id: p.id, key: keyOf(p.id) });

// The six taps, in order: who, and how many minutes before the lesson's start.
export const TAPS: { id: number; minutes: number }[] = [
  { id: 105, minutes: 52 },
  { id: 104, minutes: 47 },
  { id: 107, minutes: 41 },
  { id: 108, minutes: 36 },
  { id: 104, minutes: 30 },
  { id: 109, minutes: 24 },
];
const SESSION_EDGE_MS = 6 * 60_000;

// A tap's instant as it happened, and in the display coordinate (local wall time counted as if it
// were UTC; the zone offset is the minutes UTC is ahead of local time).
export const tapAt = (startedAtMs: number, tap: number) => startedAtMs - TAPS[tap].minutes * 60_000;
export const displayAt = (plainMs: number, offsetMinutes: number) => plainMs - offsetMinutes * 60_000;

const tappedPerson = (tap: number) => personOf(keyOf(TAPS[tap].id))!;
const tapNames = (tap: number): TapNamesDto => ({ names: "named", subjects: [refOf(tappedPerson(tap))] });

// ---- The drawings ----

const INK = "#2b1730";
const PAPER = "#fffdfc";
const ACCENT = "#ff5a3d";

function accessory(wears: Wear | undefined): string {
  switch (wears) {
    case "bow":
      return `<path d="M150 118l-22-12v24zM150 118l22-12v24z" fill="${ACCENT}"/><circle cx="150" cy="118" r="5" fill="${INK}"/>`;
    case "curl":
      return `<path d="M140 116q10-18 22-4q-8-2-10 8" fill="none" stroke="${INK}" stroke-width="5" stroke-linecap="round"/>`;
    case "glasses":
      return `<g fill="none" stroke="${INK}" stroke-width="4"><circle cx="133" cy="160" r="12"/><circle cx="167" cy="160" r="12"/><path d="M145 160h10"/></g>`;
    case "headband":
      return `<path d="M108 140q42-40 84 0" fill="none" stroke="#2f8f83" stroke-width="9" stroke-linecap="round"/>`;
    case "flower":
      return `<g fill="${ACCENT}"><circle cx="186" cy="122" r="7"/><circle cx="198" cy="130" r="7"/><circle cx="194" cy="144" r="7"/><circle cx="178" cy="144" r="7"/><circle cx="174" cy="130" r="7"/></g><circle cx="186" cy="134" r="6" fill="#ffd166"/>`;
    default:
      return "";
  }
}

// One photo of the person: arms down, or one arm raised and waving.
export function drawing(p: Person, waving: boolean): string {
  const ground = p.look?.ground ?? "#ece6e0";
  const arms = waving
    ? `<path d="M112 300l-22 90M188 300l40-96" stroke="${INK}" stroke-width="14" stroke-linecap="round"/>`
    : `<path d="M112 300l-22 90M188 300l22 90" stroke="${INK}" stroke-width="14" stroke-linecap="round"/>`;
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="300" height="450" viewBox="0 0 300 450">` +
    `<rect width="300" height="450" fill="${ground}"/>` +
    `<circle cx="150" cy="210" r="120" fill="${PAPER}" opacity="0.7"/>` +
    `<ellipse cx="150" cy="430" rx="80" ry="12" fill="${INK}" opacity="0.15"/>` +
    `<path d="M100 430v-130q50-50 100 0v130z" fill="${ACCENT}"/>` +
    arms +
    `<circle cx="150" cy="165" r="50" fill="${PAPER}" stroke="${INK}" stroke-width="4"/>` +
    accessory(p.look?.wears) +
    `<circle cx="133" cy="160" r="4" fill="${INK}"/><circle cx="167" cy="160" r="4" fill="${INK}"/>` +
    `<path d="M136 185q14 12 28 0" fill="none" stroke="${INK}" stroke-width="4" stroke-linecap="round"/>` +
    `<circle cx="177" cy="180" r="7" fill="${ACCENT}" opacity="0.4"/>` +
    `</svg>`;
  return `data:image/svg+xml;utf8,${percentEncode(svg)}`;
}

// Letters, digits and - _ . ! ~ * ' ( ) as they are; everything else as its UTF-8 bytes.
export function percentEncode(text: string): string {
  return encodeURIComponent(text).replace(/%[0-9a-f]{2}/g, (m) => m.toUpperCase());
}

// ---- The photos ----

function falls(tap: number, start: number, offset: number): FallsDto {
  const at = (i: number) => displayAt(tapAt(start, i), offset);
  const edge = (i: number, session: number): FallsEdgeDto =>
    i < 0 || i >= TAPS.length ? { edge: "session", atMs: session } : { edge: "tap", atMs: at(i), names: tapNames(i) };
  return {
    before: edge(tap - 1, at(0) - SESSION_EDGE_MS),
    tap: { atMs: at(tap), names: tapNames(tap) },
    after: edge(tap + 1, at(TAPS.length - 1) + SESSION_EDGE_MS),
    bandMs: 2000,
    resumes: [],
  };
}

function photo(id: string, p: Person, waving: boolean, shotAtMs: number, tap: number, start: number, offset: number): PhotoDto {
  const picture = drawing(p, waving);
  const tapAtMs = displayAt(tapAt(start, tap), offset);
  const next = tap + 1 < TAPS.length ? displayAt(tapAt(start, tap + 1), offset) : null;
  return {
    sourcePaths: [],
    id,
    tile: picture,
    thumbnail: picture,
    large: picture,
    body: CAMERA.body,
    model: CAMERA.model,
    shotAtMs,
    correctedAtMs: shotAtMs,
    offsetMs: 0,
    orientation: 6,
    width: 6000,
    height: 4000,
    status: "assigned",
    subjects: [refOf(p)],
    matched: [refOf(p)],
    group: null,
    matchedGroup: null,
    tagged: null,
    tapped: [],
    moved: null,
    tapAtMs,
    gapBeforeMs: shotAtMs - tapAtMs,
    gapAfterMs: next === null ? null : next - shotAtMs,
    device: PHONE.device,
    phone: PHONE.name,
    calibration: null,
    foreignScreen: null,
    falls: falls(tap, start, offset),
    nearby: [],
  };
}

// The thirteen photos in shooting order, for a start and a zone offset (minutes UTC is ahead).
export function makePhotos(startedAtMs: number, offsetMinutes: number): PhotoDto[] {
  const out: PhotoDto[] = [];
  let number = 2001;
  TAPS.forEach((_, i) => {
    const at = displayAt(tapAt(startedAtMs, i), offsetMinutes);
    const p = tappedPerson(i);
    out.push(photo(`IMG_${number++}.JPG`, p, false, at + 20_000, i, startedAtMs, offsetMinutes));
    out.push(photo(`IMG_${number++}.JPG`, p, true, at + 35_000, i, startedAtMs, offsetMinutes));
  });
  const kaiTap = TAPS.findIndex((t) => keyOf(t.id) === KAI);
  const zaraTap = TAPS.findIndex((t) => keyOf(t.id) === ZARA);
  const shot = displayAt(tapAt(startedAtMs, kaiTap), offsetMinutes) - 900;
  const unplaced = photo(UNPLACED, personOf(ZARA)!, true, shot, zaraTap, startedAtMs, offsetMinutes);
  const near = (i: number): NearbyTapDto => ({
    atMs: displayAt(tapAt(startedAtMs, i), offsetMinutes),
    names: tapNames(i),
    filed: false,
    doubtful: false,
  });
  out.push({ ...unplaced, status: "undecided", subjects: [], matched: [], nearby: [near(zaraTap), near(kaiTap)] });
  return out.sort((a, b) => a.shotAtMs - b.shotAtMs);
}

// ---- The day's work ----

export type PracticeWork = {
  // Photo id to the key it was moved to, or null where its name was removed.
  moves: Record<string, string | null>;
  movedAt: Record<string, number>;
  confirmed: Record<string, boolean>;
  pressed: number;
  // Photo id to the key it carried at the last press.
  sent: Record<string, string>;
  written: boolean;
  hidden: string[];
};

export const emptyWork = (): PracticeWork => ({
  moves: {},
  movedAt: {},
  confirmed: {},
  pressed: 0,
  sent: {},
  written: false,
  hidden: [],
});

// Whether a stored value has the shape of the day's work.
export function isWork(value: unknown): value is PracticeWork {
  if (typeof value !== "object" || value === null) return false;
  const w = value as Record<string, unknown>;
  const record = (v: unknown, ok: (x: unknown) => boolean) =>
    typeof v === "object" && v !== null && !Array.isArray(v) && Object.values(v).every(ok);
  return (
    record(w.moves, (x) => x === null || typeof x === "string") &&
    record(w.movedAt, (x) => typeof x === "number") &&
    record(w.confirmed, (x) => typeof x === "boolean") &&
    typeof w.pressed === "number" &&
    record(w.sent, (x) => typeof x === "string") &&
    typeof w.written === "boolean" &&
    Array.isArray(w.hidden) &&
    w.hidden.every((x) => typeof x === "string")
  );
}

export type SendingState = "new" | "here" | "updated";

// The made-up day: its photos, made again from the start, and the operator's work since.
export class PracticeDay {
  readonly made: PhotoDto[];
  constructor(
    readonly startedAtMs: number,
    readonly offsetMinutes: number,
    public work: PracticeWork = emptyWork(),
  ) {
    this.made = makePhotos(startedAtMs, offsetMinutes);
  }

  // The photos as the screens see them.
  filed(): PhotoDto[] {
    const w = this.work;
    return this.made
      .filter((p) => !w.hidden.includes(p.id))
      .map((p) => {
        if (!(p.id in w.moves)) return p;
        const to = w.moves[p.id];
        const confirmed = w.confirmed[p.id] === true;
        if (!confirmed && to !== null && p.matched.some((m) => m.key === to)) return p;
        const target = personOf(to);
        return {
          ...p,
          subjects: target ? [refOf(target)] : [],
          moved: { from: p.matched, atMs: w.movedAt[p.id] ?? this.startedAtMs, changedSince: false, fromGroup: null, confirmed },
        };
      });
  }

  // The filed photos that have a name, each with its person's key.
  named(): { photo: PhotoDto; key: string }[] {
    return this.filed().flatMap((photo) => {
      const key = photo.subjects[0]?.key;
      return key ? [{ photo, key }] : [];
    });
  }

  sending(id: string, key: string): SendingState {
    const sent = this.work.sent[id];
    return sent === undefined ? "new" : sent === key ? "here" : "updated";
  }

  // The key of the person the photo is filed under now, or null.
  nameOf(id: string): string | null {
    return this.filed().find((p) => p.id === id)?.subjects[0]?.key ?? null;
  }
}
