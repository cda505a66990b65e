import { describe, expect, it, vi } from "vitest";

import { commitReading, namesScreen, practiceAnswers, survey, type Surroundings } from "../../src/practice/answers";
import { KAI, makePhotos, NOAH, PracticeDay, PRACTICE_ROW, UNPLACED, ZARA, keyOf, emptyWork } from "../../src/practice/day";
import { lessonText, nextLesson, practiceWords, type LessonState, type Seen, type Step } from "../../src/practice/lesson";
import { offeredForResume, PROGRESS_KEY, readProgress } from "../../src/practice/progress";

const GRACE = keyOf(109);
const at = (step: Step, wrong: string | null = null): LessonState => ({ step, wrong });
const moved = (to: string | null, photos = [UNPLACED]): Seen => ({ seen: "moved", photos, to });
const undone = (photos = [UNPLACED]): Seen => ({ seen: "undone", photos });

describe("the lesson's steps", () => {
  // Every row of the transitions table, with the state it starts from.
  const rows: [string, LessonState, Seen, LessonState][] = [
    ["intro, continued", at("intro"), { seen: "continued" }, at("match")],
    ["keys, continued", at("keys"), { seen: "continued" }, at("finish")],
    ["match, moved to Zara", at("match"), moved(ZARA), at("undo")],
    ["attention, moved to Zara", at("attention"), moved(ZARA), at("undo")],
    ["match, moved to another", at("match"), moved(KAI), at("move", KAI)],
    ["attention, moved to another", at("attention"), moved(KAI), at("move", KAI)],
    ["match, Noah selected", at("match"), { seen: "selected", key: NOAH }, at("attention")],
    ["attention, picked", at("attention"), { seen: "picked" }, at("move")],
    ["move, undone", at("move", KAI), undone(), at("move")],
    ["again, undone", at("again", KAI), undone(), at("again")],
    ["move, moved to Zara", at("move", KAI), moved(ZARA), at("undo")],
    ["again, moved to Zara", at("again"), moved(ZARA), at("keys")],
    ["move, moved elsewhere", at("move"), moved(KAI), at("move", KAI)],
    ["again, moved elsewhere", at("again"), moved(GRACE), at("again", GRACE)],
    ["move, name removed", at("move", KAI), moved(null), at("move")],
    ["again, name removed", at("again", KAI), moved(null), at("again")],
    ["undo, undone", at("undo"), undone(), at("again")],
    ["undo, name removed", at("undo"), moved(null), at("again")],
    ["undo, moved to another", at("undo"), moved(KAI), at("undo", KAI)],
    ["finish, uploaded", at("finish"), { seen: "uploaded" }, at("done")],
  ];
  it.each(rows)("%s", (_, from, seen, to) => {
    expect(nextLesson(from, seen)).toEqual(to);
  });

  // Anything else leaves the state as it is.
  const still: [string, LessonState, Seen][] = [
    ["the name removed in match", at("match"), moved(null)],
    ["the name removed in attention", at("attention"), moved(null)],
    ["moved to Zara again in undo", at("undo", KAI), moved(ZARA)],
    ["someone else selected in match", at("match"), { seen: "selected", key: KAI }],
    ["an undo of another photo in undo", at("undo"), undone(["IMG_2001.JPG"])],
    ["another photo moved in move", at("move"), moved(KAI, ["IMG_2003.JPG"])],
    ["continued in match", at("match"), { seen: "continued" }],
    ["uploaded before finish", at("keys"), { seen: "uploaded" }],
  ];
  it.each(still)("%s changes nothing", (_, from, seen) => {
    expect(nextLesson(from, seen)).toBe(from);
  });

  it("names the wrong person in the wrong and undoElsewhere texts", () => {
    const words = practiceWords("GotPhoto", "computer");
    expect(lessonText(words, at("move", KAI))).toBe(
      "That put it under Kai Nakamura, but it looks like Zara Ahmed's. Move it again, to Zara Ahmed.",
    );
    expect(lessonText(words, at("undo", KAI))).toBe("That moved it to Kai Nakamura. To take the name off instead, choose Remove Name.");
    expect(lessonText(words, at("intro"))).toContain("On this computer, Pexa reads");
    expect(lessonText(words, at("finish"))).toContain("Press Upload to GotPhoto… at the top");
  });
});

describe("the names screen", () => {
  const start = Date.UTC(2026, 4, 12, 10, 0, 0);
  const names = (query: string, order: "given-name" | "family-name" = "given-name") =>
    namesScreen({ query, within: [], order, groupBy: null }, start).rows;

  it("keeps a person when a word of the name starts with the query", () => {
    expect(names("  BRI ").map((r) => r.name)).toEqual(["Liam O'Brien"]);
    expect(names("o").map((r) => r.name)).toEqual(["Liam O'Brien", "Oliver Mensah"]);
    expect(names("ah").map((r) => r.name)).toEqual(["Zara Ahmed"]);
    expect(names("ill")).toEqual([]);
    expect(names("").length).toBe(16);
    expect(names("ka").every((r) => r.rank === 0)).toBe(true);
    expect(names("")[0].rank).toBeNull();
  });

  it("puts the family name first in family-name order, and sorts by it", () => {
    const rows = names("", "family-name");
    expect(rows.slice(0, 3).map((r) => r.name)).toEqual(["Ahmed, Zara", "Brooks, Ethan", "Chenn, Maya"]);
    expect(rows[0].sortKey).toBe("Ahmed Zara");
    expect(names("")[0].name).toBe("Amelia Novak");
  });

  it("narrows by the institution and its two groups, with everybody as a destination", () => {
    const view = namesScreen({ query: "k", within: [], order: "family-name", groupBy: null }, start);
    const institution = { field: "Institution", value: "Willow Creek Elementary" };
    expect(view.menu).toEqual([
      { path: [institution], deeper: [1, 2], subjects: 16 },
      { path: [institution, { field: "Group", value: "Grade 1" }], deeper: [], subjects: 8 },
      { path: [institution, { field: "Group", value: "Grade 2" }], deeper: [], subjects: 8 },
    ]);
    expect(view).toMatchObject({ job: 1, query: "k", roots: [0], everyone: 16, pulledAtMs: start - 20 * 60_000, refusal: null });
    expect(view.rows.map((r) => r.name)).toEqual(["Kim, Grace", "Nakamura, Kai"]);
    expect(view.destinations.length).toBe(16);
    expect(view.destinations.every((r) => r.rank === null)).toBe(true);
  });

  it("counts each person's taps with the plain instant of the last", () => {
    const noah = names("noah")[0];
    expect(noah.taps).toBe(2);
    expect(noah.latestTapAtMs).toBe(start - 30 * 60_000);
    expect(noah.detail).toBe("Willow Creek Elementary · Grade 1 · Ms Rivera");
    expect(names("ruby")[0]).toMatchObject({ taps: 0, latestTapAtMs: null });
  });
});

describe("the made-up photos", () => {
  it("places the photos in the display coordinate from the start and the zone offset", () => {
    const start = Date.UTC(2026, 4, 12, 10, 0, 0);
    // Local time two hours ahead of UTC: UTC is -120 minutes ahead.
    const photos = makePhotos(start, -120);
    const shift = 120 * 60_000;
    const tap0 = start - 52 * 60_000 + shift;
    expect(photos.length).toBe(13);
    expect(photos[0]).toMatchObject({ id: "IMG_2001.JPG", shotAtMs: tap0 + 20_000, tapAtMs: tap0, gapBeforeMs: 20_000 });
    expect(photos[1]).toMatchObject({ id: "IMG_2002.JPG", shotAtMs: tap0 + 35_000 });
    expect(photos[0].gapAfterMs).toBe(5 * 60_000 - 20_000);
    const kaiTap = start - 36 * 60_000 + shift;
    const unplaced = photos.find((p) => p.id === UNPLACED)!;
    expect(unplaced).toMatchObject({ shotAtMs: kaiTap - 900, status: "undecided", subjects: [], matched: [], gapAfterMs: 900 });
    expect(unplaced.tapAtMs).toBe(start - 41 * 60_000 + shift);
    expect(unplaced.nearby.map((n) => n.atMs)).toEqual([start - 41 * 60_000 + shift, kaiTap]);
    expect(photos.map((p) => p.id).indexOf(UNPLACED)).toBe(6);
    const last = photos[photos.length - 1];
    expect(last).toMatchObject({ id: "IMG_2012.JPG", gapAfterMs: null });
    expect(last.falls?.after).toEqual({ edge: "session", atMs: start - 24 * 60_000 + shift + 6 * 60_000 });
    expect(photos[0].falls?.before).toEqual({ edge: "session", atMs: tap0 - 6 * 60_000 });
    expect(photos[0]).toMatchObject({ model: "Canon EOS R6", body: "practice-camera", orientation: 6, width: 6000 });
    expect(photos[0].tile.startsWith("data:image/svg+xml;utf8,%3Csvg%20")).toBe(true);
    expect(decodeURIComponent(photos[0].tile.slice(24))).toContain('width="300" height="450"');
  });

  it("files a photo by its move, and as made when moved back to whom it matched", () => {
    const day = new PracticeDay(1_000_000_000_000, 0);
    day.work.moves["IMG_2001.JPG"] = keyOf(105);
    day.work.moves[UNPLACED] = ZARA;
    day.work.movedAt[UNPLACED] = 1_000_000_000_500;
    day.work.moves["IMG_2003.JPG"] = null;
    day.work.hidden = ["IMG_2012.JPG"];
    const filed = day.filed();
    expect(filed.length).toBe(12);
    expect(filed.find((p) => p.id === "IMG_2001.JPG")?.moved).toBeNull();
    expect(filed.find((p) => p.id === UNPLACED)).toMatchObject({
      subjects: [{ ref: "issued", id: 107, key: ZARA }],
      moved: { from: [], atMs: 1_000_000_000_500, changedSince: false, fromGroup: null, confirmed: false },
    });
    expect(filed.find((p) => p.id === "IMG_2003.JPG")).toMatchObject({ subjects: [], moved: { atMs: 1_000_000_000_000 } });
    expect(day.named().length).toBe(11);
  });
});

function answers(day: PracticeDay) {
  const around: Surroundings = {
    raise: vi.fn(),
    channel: vi.fn(),
    changed: vi.fn(),
    seen: vi.fn(),
    menu: vi.fn(async () => null),
    now: () => 5_000,
    later: (run) => run(),
    globals: { colors: null, symbols: { pointSize: 32, drawn: { xmark: { url: "u", pixelsWide: 1, pixelsHigh: 1, pixelScale: 2, ink: {} as never } } } },
  };
  return { ask: practiceAnswers(() => day, around), around };
}

describe("the upload survey and a press", () => {
  it("counts 9,000,000 bytes for each new or updated photo and prints the named photos", () => {
    const day = new PracticeDay(0, 0);
    const first = survey(day).schemes[0];
    expect(first.toSend).toBe(12 * 9_000_000);
    expect(first.print).toBe(`practice:0:${day.named().map((n) => `${n.photo.id}=${n.key}`).join(",")}`);
    expect(first.print.startsWith("practice:0:IMG_2001.JPG=subject:105,IMG_2002.JPG=subject:105,")).toBe(true);
    expect(first.albums.map((a) => [a.name, a.existing])).toEqual([["Grade 1", false]]);

    const { ask, around } = answers(day);
    expect(ask("survey_upload", { job: 1, progress: "__CHANNEL__:7" })).toEqual({ outcome: "surveyed", detail: survey(day) });
    expect(around.channel).toHaveBeenCalledWith(7, { message: { done: 1, of: 1 }, index: 0 });
    expect(ask("upload_job", { job: 1 })).toEqual({ outcome: "queued", detail: { press: 1 } });
    ask("move_photos", { job: 1, photos: [UNPLACED], to: { kind: "name", key: ZARA } });
    ask("move_photos", { job: 1, photos: ["IMG_2001.JPG"], to: { kind: "name", key: KAI } });
    const second = survey(day);
    const scheme = second.schemes[0];
    expect(scheme).toMatchObject({ toUpload: 1, toUpdate: 1, already: 11, changes: 2, toSend: 2 * 9_000_000 });
    expect(scheme.print.startsWith("practice:1:")).toBe(true);
    expect(scheme.albums[0]).toMatchObject({ existing: true, photos: 13, new: 1, updated: 1, here: 11 });
    expect(second).toMatchObject({ photos: 13, names: 5, uploadedUnder: 0 });
  });

  it("shows one ended row on the board after the first press", () => {
    const day = new PracticeDay(777, 0);
    const { ask, around } = answers(day);
    expect(ask("uploads", {})).toMatchObject({ rows: [] });
    ask("upload_job", { job: 1 });
    expect(around.raise).toHaveBeenCalledWith("uploads-changed", null);
    expect(around.seen).toHaveBeenCalledWith({ seen: "uploaded" });
    expect(ask("uploads", {})).toMatchObject({ rows: [{ job: 1, press: 1, standing: { standing: "ended", atMs: 777, photos: { uploaded: 12, confirmed: 12 } } }] });
  });
});

describe("the local answers", () => {
  it("undoes a move only at its own instant", () => {
    const day = new PracticeDay(0, 0);
    const { ask, around } = answers(day);
    expect(ask("move_photos", { job: 1, photos: [UNPLACED], to: { kind: "name", key: ZARA } })).toEqual({
      outcome: "moved",
      detail: { count: 1, atMs: 5_000 },
    });
    expect(around.seen).toHaveBeenCalledWith({ seen: "moved", photos: [UNPLACED], to: ZARA });
    expect(ask("undo_move", { job: 1, press: { photo: UNPLACED, atMs: 4_999 } })).toEqual({
      outcome: "refused",
      detail: { refusal: "superseded" },
    });
    expect(ask("undo_move", { job: 1, press: { photo: UNPLACED, atMs: 5_000 } })).toEqual({ outcome: "undone" });
    expect(day.work).toEqual(emptyWork());
  });

  it("records a confirm as a confirming move, and a move to nobody as the name taken off", () => {
    const day = new PracticeDay(0, 0);
    const { ask, around } = answers(day);
    expect(ask("confirm_photo", { job: 1, photo: UNPLACED, to: ZARA })).toEqual({ outcome: "moved", detail: { count: 1, atMs: 5_000 } });
    expect(day.work).toMatchObject({ moves: { [UNPLACED]: ZARA }, movedAt: { [UNPLACED]: 5_000 }, confirmed: { [UNPLACED]: true } });
    expect(around.seen).toHaveBeenLastCalledWith({ seen: "moved", photos: [UNPLACED], to: ZARA });
    ask("move_photos", { job: 1, photos: [UNPLACED] });
    expect(day.work).toMatchObject({ moves: { [UNPLACED]: null }, confirmed: {} });
    expect(around.seen).toHaveBeenLastCalledWith({ seen: "moved", photos: [UNPLACED], to: null });
  });

  it("writes and puts back the named photos, and the commit readiness follows", () => {
    const day = new PracticeDay(0, 0);
    const { ask, around } = answers(day);
    expect(ask("commit_job", { job: 1, progress: "__CHANNEL__:3" })).toMatchObject({
      outcome: "written",
      detail: { written: 12, putBack: 0, refused: [], codesAsOfMs: null, overCodeLimit: null },
    });
    expect(commitReading(day)).toMatchObject({ committed: 12, reading: { status: "read", detail: { frames: 12, committed: 12, toWrite: 0, toReset: 12 } } });
    expect(ask("restore_job", { job: 1, progress: "__CHANNEL__:4" })).toMatchObject({ outcome: "restored", detail: { restored: 12, refused: [] } });
    expect(commitReading(day)).toMatchObject({ committed: 0, reading: { detail: { committed: 0, toWrite: 12, toReset: 0 } } });
    expect(around.changed).toHaveBeenCalledTimes(2);
  });

  it("answers a person's timeline with one entry per tap, at its plain instant", () => {
    const start = 10_000_000_000;
    const { ask } = answers(new PracticeDay(start, -60));
    const entry = (atMs: number) => ({
      atMs,
      kind: { entry: "sat-down", shared: false, added: false },
      mine: false,
      actor: { id: "per_practicephotographer", name: "Jordan Lee" },
      undone: false,
    });
    expect(ask("subject_timeline", { job: 1, subject: NOAH, order: "given-name" })).toEqual([entry(start - 47 * 60_000), entry(start - 30 * 60_000)]);
  });

  it.each([
    ["hour_cycle", "by-region"],
    ["tile_size", 100],
    ["photos_on_provider", 0],
    ["quick_look", null],
    ["system_colors", null],
    ["jobs", { rows: [PRACTICE_ROW], held: 0, pulledAtMs: null, refusal: null, query: "" }],
    ["retire_tip", { hidden: true, retired: [] }],
  ])("answers %s without a warning", (command, answer) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(answers(new PracticeDay(0, 0)).ask(command, {})).toEqual(answer);
    expect(warn).not.toHaveBeenCalled();
    warn.mockRestore();
  });

  it("hides once each, answers quietly and warns of a command it does not know", () => {
    const day = new PracticeDay(0, 0);
    const { ask } = answers(day);
    expect(ask("hide_photos", { job: 1, photos: ["IMG_2001.JPG", "IMG_2001.JPG"] })).toEqual({ outcome: "done", detail: { count: 1 } });
    expect(day.work.hidden).toEqual(["IMG_2001.JPG"]);
    expect((ask("hidden_photos", { job: 1 }) as { photos: { id: string }[] }).photos.map((p) => p.id)).toEqual(["IMG_2001.JPG"]);
    expect(ask("system_symbol", { name: "xmark", pointSize: 16 })).toMatchObject({ pixelScale: 4 });
    expect(ask("system_symbol", { name: "xmark", pointSize: 0 })).toBeNull();
    expect(ask("tips", {})).toEqual({ hidden: true, retired: [] });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(ask("zoom_window", {})).toBeNull();
    expect(warn).not.toHaveBeenCalled();
    expect(ask("sign_out", {})).toBeNull();
    expect(warn).toHaveBeenCalledWith("practice: no answer for", "sign_out");
    warn.mockRestore();
  });
});

describe("stored progress", () => {
  const store = (text: string | null) => ({ getItem: (key: string) => (key === PROGRESS_KEY ? text : null) });
  const whole = { startedAtMs: 42, lesson: { step: "undo", wrong: KAI }, done: emptyWork() };
  it.each([
    ["nothing stored", null],
    ["text that does not parse", "{"],
    ["a step that is not one of the nine", JSON.stringify({ ...whole, lesson: { step: "later", wrong: null } })],
    ["a start that is not a number", JSON.stringify({ ...whole, startedAtMs: "42" })],
    ["work that is not whole", JSON.stringify({ ...whole, done: { moves: {} } })],
  ])("is not valid with %s", (_, text) => {
    expect(readProgress(store(text))).toBeNull();
  });

  it("reads whole progress, and offers it unless it is at the intro or done", () => {
    const read = readProgress(store(JSON.stringify(whole)));
    expect(read).toEqual(whole);
    expect(offeredForResume(read)).toBe(true);
    expect(offeredForResume({ ...whole, lesson: { step: "done", wrong: null } } as never)).toBe(false);
    expect(offeredForResume({ ...whole, lesson: { step: "intro", wrong: null } } as never)).toBe(false);
    expect(readProgress({ getItem: () => { throw new Error("denied"); } })).toBeNull();
  });
});
