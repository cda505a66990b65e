// Every answer the practice window's screens get: made inside the page from the made-up day, so
// no call leaves it. The page raises its screens' events itself.
import type {
  AlbumShown,
  Asked,
  CommitOutcome,
  CommitReading,
  HiddenPhotosDto,
  JobsView,
  MenuEntry,
  Moved,
  PersonShown,
  PhotoSheet,
  RestoreOutcome,
  SubjectEntryDto,
  SubjectRowDto,
  SubjectsView,
  SurveyShown,
  Symbol,
  Undone,
  UploadsShown,
} from "../bindings";
import {
  CAMERA,
  DIMENSIONS,
  FOLDER,
  fullName,
  GROUPS,
  INSTITUTION,
  keyOf,
  personOf,
  PHOTOGRAPHER,
  PRACTICE_JOB,
  PRACTICE_ROW,
  ROSTER,
  TAPS,
  tapAt,
  type PracticeDay,
  type Person,
  type SendingState,
} from "./day";
import type { Seen } from "./lesson";

// ---- The names screen ----

const wordsOf = (p: Person) =>
  `${p.given} ${p.family}`
    .toLowerCase()
    .split(/[\s'’-]+/)
    .filter((w) => w !== "");

export function keeps(query: string, p: Person): boolean {
  const q = query.trim().toLowerCase();
  return q === "" || wordsOf(p).some((w) => w.startsWith(q));
}

function tapsOf(p: Person, startedAtMs: number) {
  return TAPS.flatMap((t, i) => (t.id === p.id ? [tapAt(startedAtMs, i)] : []));
}

export function nameRow(p: Person, order: Asked["order"], startedAtMs: number, ranked: boolean): SubjectRowDto {
  const family = order === "family-name";
  const taps = tapsOf(p, startedAtMs);
  return {
    key: keyOf(p.id),
    name: family ? `${p.family}, ${p.given}` : `${p.given} ${p.family}`,
    sortKey: family ? `${p.family} ${p.given}` : `${p.given} ${p.family}`,
    detail: [INSTITUTION, p.group, p.teacher].join(" · "),
    taps: taps.length,
    latestTapAtMs: taps.length ? taps[taps.length - 1] : null,
    flags: [],
    rank: ranked ? 0 : null,
  };
}

const bySortKey = (a: SubjectRowDto, b: SubjectRowDto) => (a.sortKey < b.sortKey ? -1 : a.sortKey > b.sortKey ? 1 : 0);

export function namesScreen(asked: Asked, startedAtMs: number): SubjectsView {
  const typed = asked.query.trim() !== "";
  const institution = { field: DIMENSIONS[0], value: INSTITUTION };
  return {
    job: PRACTICE_JOB,
    query: asked.query,
    within: [],
    withinLabel: "",
    order: asked.order,
    arrangement: [...DIMENSIONS],
    offeredFlags: ["absent", "needs-review", "reshoot-requested"],
    flagsOffer: { offer: "offered" },
    menu: [
      { path: [institution], deeper: [1, 2], subjects: ROSTER.length },
      ...GROUPS.map((g) => ({
        path: [institution, { field: DIMENSIONS[1], value: g }],
        deeper: [],
        subjects: ROSTER.filter((p) => p.group === g).length,
      })),
    ],
    roots: [0],
    rows: ROSTER.filter((p) => keeps(asked.query, p))
      .map((p) => nameRow(p, asked.order, startedAtMs, typed))
      .sort(bySortKey),
    groupBy: null,
    groupScope: null,
    groups: [],
    sections: [],
    elsewhere: [],
    destinations: ROSTER.map((p) => nameRow(p, asked.order, startedAtMs, false)).sort(bySortKey),
    everyone: ROSTER.length,
    pulledAtMs: startedAtMs - 20 * 60_000,
    journals: { state: "read", unnamed: 0 },
    refusal: null,
  };
}

// ---- The photo sheet and the commit ----

export function photoSheet(day: PracticeDay): PhotoSheet {
  return {
    state: {
      folder: FOLDER,
      state: { phase: "scanned", detail: { photos: day.made.length, bodies: 1, finishedAtMs: day.startedAtMs - 60_000 } },
      bodies: [{ body: CAMERA.body, model: CAMERA.model, photos: day.made.length }],
      unreadable: [],
      skippedBackups: 0,
      skippedOther: 0,
      unreadableDirs: 0,
      tilesFromFullDecode: 0,
      kept: true,
      cancelable: true,
      cancelTakesOff: 0,
    },
    photos: {
      photos: day.filed(),
      journals: { journals: "read" },
      uncalibrated: [],
      heldScreens: [],
      namesPulledAtMs: null,
      checking: 0,
    },
    calibration: { days: [], refused: null, attention: 0 },
    unread: [],
  };
}

export function commitReading(day: PracticeDay): CommitReading {
  const named = day.named().length;
  const written = day.work.written;
  return {
    committed: written ? named : 0,
    reading: {
      status: "read",
      detail: {
        frames: named,
        deliveries: named,
        subjects: ROSTER.length,
        codeFrames: named,
        overCodeLimit: null,
        adjudicated: 0,
        devices: 1,
        blockers: [],
        notJpeg: [],
        informational: 0,
        committed: written ? named : 0,
        toWrite: written ? 0 : named,
        toReset: written ? named : 0,
        codes: { notRead: 0, unresolved: 0, stale: 0, unreadable: 0 },
      },
    },
  };
}

// ---- The upload survey, a press and the uploads board ----

// Bytes the survey counts for each photo it sends.
const PHOTO_BYTES = 9_000_000;

// The upload sheet's survey of the named photos, one album a group, as the sheet's own records
// spell it.
export function survey(day: PracticeDay): SurveyShown {
  const named = day.named();
  const pressed = day.work.pressed > 0;
  const state = (n: (typeof named)[number]) => day.sending(n.photo.id, n.key);
  const count = (list: typeof named, s: SendingState) => list.filter((n) => state(n) === s).length;
  const albums = GROUPS.flatMap((group): AlbumShown[] => {
    const inGroup = named.filter((n) => personOf(n.key)?.group === group);
    if (inGroup.length === 0) return [];
    const people = ROSTER.filter((p) => p.group === group).flatMap((p): PersonShown[] => {
      const mine = inGroup.filter((n) => n.key === keyOf(p.id));
      if (mine.length === 0) return [];
      return [
        {
          key: keyOf(p.id),
          name: fullName(p),
          frames: mine.map((n) => ({ frame: n.photo.id, state: state(n) })),
          new: count(mine, "new"),
          updated: count(mine, "updated"),
          elsewhere: null,
        },
      ];
    });
    return [
      {
        name: group,
        existing: pressed,
        forEveryone: false,
        photos: inGroup.length,
        individual: inGroup.length,
        new: count(inGroup, "new"),
        updated: count(inGroup, "updated"),
        here: count(inGroup, "here"),
        elsewhere: 0,
        people,
        groupPhotos: null,
      },
    ];
  });
  const fresh = count(named, "new");
  const updated = count(named, "updated");
  return {
    photos: named.length,
    names: new Set(named.map((n) => n.key)).size,
    schemes: [
      {
        fields: [DIMENSIONS[1]],
        albums,
        toSend: (fresh + updated) * PHOTO_BYTES,
        toUpload: fresh,
        toUpdate: updated,
        toDelete: 0,
        intoEveryone: [],
        already: count(named, "here"),
        fits: true,
        changes: fresh + updated,
        print: `practice:${day.work.pressed}:${named.map((n) => `${n.photo.id}=${n.key}`).join(",")}`,
      },
    ],
    opensOn: 0,
    uploadedUnder: pressed ? 0 : null,
    raws: [],
    storage: { used: 2_000_000_000, allowed: 50_000_000_000, free: 48_000_000_000, unlimited: false },
    tiles: named.map((n) => ({ frame: n.photo.id, tile: n.photo.tile })),
    selling: false,
    ahead: null,
  };
}

// The uploads board: nothing before the first press, then the job's one ended row.
export function uploadsBoard(day: PracticeDay): UploadsShown {
  const sent = Object.keys(day.work.sent).length;
  return {
    queue: { state: "idle" },
    rows:
      day.work.pressed === 0
        ? []
        : [
            {
              job: PRACTICE_JOB,
              name: PRACTICE_ROW.lead,
              listed: true,
              press: day.work.pressed,
              standing: {
                standing: "ended",
                atMs: day.startedAtMs,
                photos: { uploaded: sent, confirmed: sent },
                toFix: [],
                fixed: [],
                notUploaded: [],
                unconfirmed: [],
              },
              stopping: false,
              cleared: false,
            },
          ],
    elsewhere: null,
    started: null,
    rereads: [],
  };
}

// ---- Symbols ----

type KeptSymbols = { pointSize?: number; drawn?: Record<string, Symbol> };

export function keptSymbol(kept: KeptSymbols | undefined, name: string, pointSize: number): Symbol | null {
  const drawn = kept?.drawn?.[name];
  if (!drawn || !(pointSize > 0)) return null;
  return { ...drawn, pixelScale: ((drawn.pixelScale ?? 1) * (kept?.pointSize ?? 32)) / pointSize };
}

// ---- The answerer ----

// Commands whose null answer is expected, and so leaves no warning.
const QUIET = new Set([
  "group_by",
  "choose_group_by",
  "choose_tile_size",
  "offer_search",
  "offer_group_by",
  "offer_flags",
  "offer_open_job",
  "offer_tile_zoom",
  "offer_quick_look",
  "offer_photos",
  "close_subjects",
  "manual_upload_tool",
  "stop_upload_survey",
  "drag_window",
  "zoom_window",
  // Asked by this build's job screen as it opens and works.
  "show_inspector",
  "press_menu_item",
  // Asked by the uploads board as it opens; only its uploading shape, never reached here, uses them.
  "keep_awake",
  "has_lid",
  "device_noun",
]);

export type Surroundings = {
  // Raises an event inside the page, and delivers a channel's message.
  raise: (name: string, payload: unknown) => void;
  channel: (id: number, message: { message: unknown; index: number } | { end: true; index: number }) => void;
  // The day's work changed: redraw and store.
  changed: () => void;
  // What the lesson sees.
  seen: (seen: Seen) => void;
  // Shows the practice menu and answers the chosen row's id.
  menu: (entries: MenuEntry[], x: number, y: number) => Promise<string | null>;
  now: () => number;
  later: (run: () => void, ms: number) => void;
  globals: { colors: unknown; symbols: KeptSymbols | undefined };
};

type Args = Record<string, unknown>;

const channelId = (value: unknown): number | null => {
  const m = typeof value === "string" ? /^__CHANNEL__:(\d+)$/.exec(value) : null;
  return m ? Number(m[1]) : null;
};

export function practiceAnswers(day: () => PracticeDay, around: Surroundings) {
  const work = () => day().work;
  const move = (photos: string[], to: string | null, confirm: boolean): Moved => {
    const atMs = around.now();
    const w = work();
    for (const id of photos) {
      w.moves[id] = to;
      w.movedAt[id] = atMs;
      if (confirm) w.confirmed[id] = true;
      else delete w.confirmed[id];
    }
    around.changed();
    around.seen({ seen: "moved", photos, to });
    return { outcome: "moved", detail: { count: photos.length, atMs } } as unknown as Moved;
  };

  // Each practice sheet is answered whole, under a digest of its own.
  let sheets = 0;
  const table: Record<string, (a: Args) => unknown> = {
    subjects: (a) => namesScreen(a.asked as Asked, day().startedAtMs),
    reread_subjects: (a) => namesScreen(a.asked as Asked, day().startedAtMs),
    photo_sheet: () => ({ sheet: photoSheet(day()), digest: `practice-${++sheets}`, parts: [] }),
    commit_plan: () => commitReading(day()),
    move_photos: (a) => {
      const to = a.to as { key: string } | null | undefined;
      return move(a.photos as string[], to ? to.key : null, false);
    },
    confirm_photo: (a) => move([a.photo as string], a.to as string, true),
    undo_move: (a): Undone => {
      const { photo, atMs } = a.press as { photo: string; atMs: number };
      const w = work();
      if (!(photo in w.moves) || w.movedAt[photo] !== atMs) return { outcome: "refused", detail: { refusal: "superseded" } };
      delete w.moves[photo];
      delete w.movedAt[photo];
      delete w.confirmed[photo];
      around.changed();
      around.seen({ seen: "undone", photos: [photo] });
      return { outcome: "undone" };
    },
    photos_on_provider: () => 0,
    hide_photos: (a) => {
      const w = work();
      for (const id of a.photos as string[]) if (!w.hidden.includes(id)) w.hidden.push(id);
      around.changed();
      return { outcome: "done", detail: { count: new Set(a.photos as string[]).size } };
    },
    unhide_photos: (a) => {
      const w = work();
      const ids = a.photos as string[];
      w.hidden = w.hidden.filter((id) => !ids.includes(id));
      around.changed();
      return { outcome: "done", detail: { count: new Set(ids).size } };
    },
    hidden_photos: (): HiddenPhotosDto => ({
      photos: day()
        .made.filter((p) => work().hidden.includes(p.id))
        .map(({ id, tile, thumbnail, body, model, shotAtMs }) => ({ id, tile, thumbnail, body, model, shotAtMs })),
      unreadable: [],
    }),
    survey_upload: (a) => {
      const id = channelId(a.progress);
      if (id !== null) {
        around.channel(id, { message: { done: 1, of: 1 }, index: 0 });
        around.channel(id, { end: true, index: 1 });
      }
      return { outcome: "surveyed", detail: survey(day()) };
    },
    upload_job: () => {
      const d = day();
      d.work.sent = Object.fromEntries(d.named().map((n) => [n.photo.id, n.key]));
      d.work.pressed += 1;
      around.changed();
      around.later(() => {
        around.raise("uploads-changed", null);
        around.seen({ seen: "uploaded" });
      }, 600);
      return { outcome: "queued", detail: { press: d.work.pressed } };
    },
    uploads: () => uploadsBoard(day()),
    popup_menu: (a) => around.menu(a.entries as MenuEntry[], a.x as number, a.y as number),
    commit_job: (): CommitOutcome => {
      work().written = true;
      around.changed();
      const written = day().named().length;
      return { outcome: "written", detail: { written, putBack: 0, refused: [], readOnly: false, sharing: [], codesAsOfMs: null, overCodeLimit: null } };
    },
    restore_job: (): RestoreOutcome => {
      work().written = false;
      around.changed();
      return { outcome: "restored", detail: { restored: day().named().length, refused: [], readOnly: false, sharing: [], removedTemporaries: 0, recovered: [] } };
    },
    jobs: (): JobsView => ({ rows: [PRACTICE_ROW], held: 0, pulledAtMs: null, refusal: null, query: "" }),
    tips: () => ({ hidden: true, retired: [] }),
    retire_tip: () => ({ hidden: true, retired: [] }),
    system_colors: () => around.globals.colors ?? null,
    hour_cycle: () => "by-region",
    tile_size: () => 100,
    system_symbol: (a) => keptSymbol(around.globals.symbols, a.name as string, a.pointSize as number),
    subject_timeline: (a): SubjectEntryDto[] => {
      const p = personOf(a.subject as string);
      if (!p) return [];
      return tapsOf(p, day().startedAtMs).map((atMs) => ({
        atMs,
        kind: { entry: "sat-down", shared: false, added: false },
        mine: false,
        actor: PHOTOGRAPHER,
        undone: false,
      }));
    },
    quick_look: () => null,
    // Asked by this build's job screen: the made-up folder, and this window in front.
    source_folders: () => ({
      roots: [{ path: FOLDER, available: true, files: day().made.length, recovery: 0 }],
      holds: [],
      print: "practice",
      physicalFiles: day().made.length,
      logicalPhotos: day().made.length,
    }),
    window_in_front: () => true,
    fix_menu_items: () => ({ movePhoto: "", addCode: "" }),
  };

  return (command: string, args: Args): unknown => {
    const answer = table[command];
    if (answer) return answer(args);
    if (!QUIET.has(command)) console.warn("practice: no answer for", command);
    return null;
  };
}
