import { describe, expect, it } from "vitest";

import type { PhotoDto } from "../../src/bindings";
import { buildCards, fallback, filedWords, isWide, pickRun, pickToggle, PILE, pileLines, shownSize, tileImage, tilesThatFit, withoutHidden, zoomed, type Cards } from "../../src/photos/cards";
import { noteFocus } from "../../src/photos/focusAfter";
import { person, photo, sheetOf } from "./photosFixture";

const at = (m: number) => Date.UTC(2026, 4, 4, 10, m);
const group = { reading: "resolved" as const, key: "\u0000group\u0000class\u00004B", field: "class", dimension: "Class", value: "4B", scope: { kind: "job" as const }, scopeField: null };

describe("the card map and the pile", () => {
  const moved = { from: [], fromGroup: null, atMs: 1, changedSince: false, confirmed: false };
  const photos: PhotoDto[] = [
    photo("late", { subjects: [person(1)], shotAtMs: at(9) }),
    photo("early", { subjects: [person(1), person(2)], shotAtMs: at(9), correctedAtMs: at(1) }),
    photo("nokey", { subjects: [person(3, null)] }),
    photo("group", { group, status: "assigned" }),
    photo("unresolved", { group: { reading: "unresolved", why: "anchor-absent" } }),
    photo("unmatched", { status: null }),
    photo("clock", { status: "calibration-frame" }),
    photo("screen", { status: "assigned", calibration: { passAtMs: 1, shownMs: 1, device: "d", phone: null } }),
    photo("nocal", { status: "uncalibrated", body: "B2", model: "Nikon Z6" }),
    photo("nocal-moved", { status: "uncalibrated", moved }),
    photo("held", { status: "awaiting-phone-log", body: "B3", model: "Nikon Z6" }),
    photo("lost", { status: "unknown-tag", tagged: { tagged: "unknown", why: "not-read" } }),
    photo("stale", { status: "unknown-tag", tagged: { tagged: "unknown", why: "stale" } }),
    photo("nobody", { status: "unknown-tag", tagged: null }),
    photo("checking", { status: "unknown-tag", tagged: { tagged: "unknown", why: "checking" } }),
  ];

  it("files photos on every keyed person and resolved group, by instant", () => {
    const { map } = buildCards(sheetOf(photos));
    expect(map.get("subject:1")!.map((p) => p.id)).toEqual(["early", "late"]);
    expect(map.get("subject:2")!.map((p) => p.id)).toEqual(["early"]);
    expect(map.get(group.key)!.map((p) => p.id)).toEqual(["group"]);
    expect([...map.values()].flat().some((p) => p.id === "nokey")).toBe(false);
  });

  // At a season's 80,000 photos the map by id was a fifth of drawing a sheet, and nothing drawn as
  // the sheet lands looks a photo up by id.
  it("makes its map of the photos by id only once it is looked at, then holds each by its id", () => {
    let looks = 0;
    const counted = photos.map((p) => {
      const { id, ...rest } = p;
      return Object.defineProperty(rest, "id", { enumerable: true, get: () => (looks++, id) }) as PhotoDto;
    });
    const { byId } = buildCards(sheetOf(counted));
    // The resolved group's photo gives its id to the group's row.
    expect(looks).toBe(1);
    expect(byId.size).toBe(photos.length);
    expect(photos.map((p) => byId.get(p.id))).toEqual(counted);
    expect(byId.has("not on the sheet")).toBe(false);
  });

  it("keeps out unmatched, calibration and keyless photos; counts uncalibrated and held cameras", () => {
    const { pile } = buildCards(sheetOf(photos, { heldScreens: [{ session: "42", body: "B3", shotAtMs: null }] }));
    expect(pile.tiles.map((p) => p.id).sort()).toEqual(["checking", "lost", "nobody", "nocal-moved", "stale", "unresolved"]);
    expect(pile.total).toBe(8);
    expect(pile.codes).toEqual({ notRead: 2, notHere: 0, noKey: 0, nobody: 1, unreadable: 0 });
    expect(pile.uncalibrated).toEqual([{ body: "B2", name: "\u2068Nikon Z6\u2069 (\u2068B2\u2069)", photos: 1 }]);
    expect(pile.held[0]).toMatchObject({ body: "B3", name: "\u2068Nikon Z6\u2069 (\u2068B3\u2069)", photos: 1 });
    expect(pileLines(pile, "computer")).toEqual([
      "2 photos' access codes are not read yet. Scan the photos again to read them.",
      "1 photo has an access code no one on this job has. Download the job again for names added since.",
    ]);
  });

  it("shows each held camera its own earliest photo of the screen, where two cameras photographed it", () => {
    const screenOf = (id: string, body: string, m: number) =>
      photo(id, { status: "calibration-frame", body, model: "Nikon Z6", shotAtMs: at(m), foreignScreen: { session: "42", holding: true } });
    const waiting = (id: string, body: string) => photo(id, { status: "awaiting-phone-log", body, model: "Nikon Z6" });
    const { pile } = buildCards(sheetOf([screenOf("s3", "B3", 5), screenOf("s4", "B4", 6), screenOf("s4-again", "B4", 7), waiting("w3", "B3"), waiting("w4", "B4")], {
      heldScreens: [{ session: "42", body: "B3", shotAtMs: null }, { session: "42", body: "B4", shotAtMs: null }],
    }));
    expect(pile.held.map((c) => [c.body, c.screens.map((s) => s.photo?.id)])).toEqual([["B3", ["s3"]], ["B4", ["s4"]]]);
  });

  // An answered hide drawn before its sheet comes: the cards as that sheet, without the photos,
  // draws them; a hide that takes a photo no card draws is left for the sheet.
  const drawnAs = (c: Cards) => ({
    map: [...c.map.entries()].map(([key, ps]) => [key, ps.map((p) => p.id)]).sort(),
    pile: { tiles: c.pile.tiles.map((p) => p.id), total: c.pile.total, codes: c.pile.codes, uncalibrated: c.pile.uncalibrated, held: c.pile.held.map((h) => [h.body, h.photos]) },
    groupPhotos: c.groupPhotos.map((g) => g.id),
    byId: [...c.byId.keys()].sort(),
  });
  it.each<[string, string[], boolean]>([
    ["on two people's cards", ["early"], true],
    ["on one person's card", ["late"], true],
    ["on a group's card", ["group"], true],
    ["a tile of the pile, its code counted", ["lost"], true],
    ["a tile of the pile, its code uncounted", ["checking"], true],
    ["a moved tile of the pile", ["nocal-moved"], true],
    ["several at once, a person's and the pile's", ["late", "stale", "unresolved"], true],
    ["counted by its camera, not drawn", ["nocal"], false],
    ["held back by its camera", ["held"], false],
    ["a calibration photo that names a person", ["named-screen"], false],
    ["with one counted by its camera among them", ["lost", "nocal"], false],
  ])("a hidden photo %s leaves the cards as the sheet without it draws them", (_, ids, drawnAtOnce) => {
    const over = { heldScreens: [{ session: "42", body: "B3", shotAtMs: null }] };
    const all = [...photos, photo("named-screen", { subjects: [person(2)], calibration: { passAtMs: 1, shownMs: 1, device: "d", phone: null } })];
    const cards = buildCards(sheetOf(all, over));
    const hid = withoutHidden(cards, [ids]);
    if (!drawnAtOnce) return expect(hid).toBe(cards);
    expect(drawnAs(hid)).toEqual(drawnAs(buildCards(sheetOf(all.filter((p) => !ids.includes(p.id)), over))));
    expect(all.map((p) => [hid.byId.has(p.id), hid.byId.get(p.id)?.id ?? null])).toEqual(all.map((p) => (ids.includes(p.id) ? [false, null] : [true, p.id])));
    expect(hid.byId.size).toBe(all.length - ids.length);
  });

  // Before a hide the focus is noted in the first drawn card, in the cards' order, that holds the
  // photo, at the photo kept after it there.
  it.each<[string, string, string | null, string | null]>([
    ["on two people's cards", "early", "subject:1", "late"],
    ["on a group's card", "group", group.key, null],
    ["a tile of the pile", "stale", PILE, "nobody"],
    ["drawn on no card", "nokey", null, null],
  ])("the focus before a hide of a photo %s is noted on its first card", (_, id, row, next) => {
    const cards = buildCards(sheetOf(photos));
    const list = document.createElement("ul");
    for (const key of cards.map.keys()) {
      const card = list.appendChild(document.createElement("li"));
      card.className = "card";
      card.dataset.key = key;
    }
    const note = noteFocus(cards, list, [id]);
    expect(note === null ? null : [note.row, note.photo]).toEqual(row === null ? null : [row, next]);
  });

  it("with no phone journals, uncalibrated photos are tiles", () => {
    const { pile, map } = buildCards(sheetOf(photos, { journals: { journals: "nothing-here" } }));
    expect(pile.tiles.some((p) => p.id === "nocal")).toBe(true);
    expect(pile.uncalibrated).toEqual([]);
    expect(map.get(PILE)).toBe(pile.tiles);
  });
});

describe("strips and tiles", () => {
  it("a 200 px row at a 16 px root shows 3 of 5 tall tiles and a plus", () => {
    expect(tilesThatFit(Array(5).fill(false), 200, 16, 1)).toBe(3);
  });
  it.each([
    ["all fit without a plus", [false, false, false, false], 200, 1, 0, 4],
    ["a wide tile takes more room", [true, true, true], 210, 1, 0, 2],
    ["at least one tile however narrow", [true, false], 10, 3, 0, 1],
    ["a landing drop may leave none", [false, false], 60, 1, 1, 0],
    ["never more than 12", Array(20).fill(false), 5000, 1, 0, 12],
    ["four while the width is unknown", Array(9).fill(false), null, 1, 0, 4],
  ])("%s", (_, wide, width, scale, dropping, shown) => {
    expect(tilesThatFit(wide as boolean[], width as number | null, 16, scale as number, dropping as number)).toBe(shown);
  });

  it.each([
    [false, 1, 16, 1, "tile"],
    [true, 3, 16, 2, "thumbnail"],
    [true, 2, 16, 1, "tile"],
    [false, 3, 16, 4, "large"],
  ] as const)("wide %s at scale %d, root %d, ratio %d takes the %s", (wide, scale, root, ratio, size) => {
    expect(tileImage(wide, scale, root, ratio)).toBe(size);
  });
  it("a failed image falls back to the smaller one", () => {
    expect([fallback("large"), fallback("thumbnail"), fallback("tile")]).toEqual(["thumbnail", "tile", null]);
  });
  it.each([
    [4000, 3000, 1, true, { width: 4000, height: 3000 }],
    [4000, 3000, 6, false, { width: 3000, height: 4000 }],
    [3000, 4000, 8, true, { width: 4000, height: 3000 }],
    [null, 3000, 1, false, null],
    [4000, 0, 1, false, null],
  ])("%s × %s turned %d is wide: %s, shown as %o", (width, height, orientation, wide, shown) => {
    expect(isWide({ width, height, orientation })).toBe(wide);
    expect(shownSize({ width, height, orientation })).toEqual(shown);
  });
  it.each([
    [290, true, 300],
    [300, true, 300],
    [110, false, 100],
    [100, false, 100],
    [125, true, 150],
    [125, false, 100],
    [130, true, 150],
    [130, false, 125],
    [100, true, 125],
    [300, false, 275],
  ])("zoom from %d larger %s goes to %d", (from, larger, to) => {
    expect(zoomed(from, larger)).toBe(to);
  });
});

describe("picking", () => {
  const card = ["a", "b", "c", "d"];
  it("a run from the anchor either way, or the tile alone off the card", () => {
    expect(pickRun(card, "c", "a")).toEqual(["a", "b", "c"]);
    expect(pickRun(card, "x", "b")).toEqual(["b"]);
  });
  it("a toggle keeps the card's order", () => {
    expect(pickToggle(card, ["c"], "a")).toEqual(["a", "c"]);
    expect(pickToggle(card, ["a", "c"], "c")).toEqual(["a"]);
  });
});

describe("Up and Down inside a strip", () => {
  const tile = (left: number, top: number) => ({ getBoundingClientRect: () => ({ left, top, width: 40, height: 50 }) }) as unknown as HTMLElement;
  // Two lines: three tiles at the top, two below (the second a pixel lower, still the same line).
  const tiles = [tile(0, 0), tile(50, 0), tile(100, 0), tile(10, 60), tile(90, 61)];
  it("goes to the nearest tile on the next line, and to nothing past the edge", async () => {
    const { lineStep } = await import("../../src/photos/usePhotos");
    expect(lineStep(tiles, 2, true)).toBe(tiles[4]);
    expect(lineStep(tiles, 0, true)).toBe(tiles[3]);
    expect(lineStep(tiles, 4, false)).toBe(tiles[2]);
    expect(lineStep(tiles, 3, true)).toBeNull();
    expect(lineStep(tiles, 1, false)).toBeNull();
  });
});

describe("the job tab's Filed row", () => {
  const moved = { from: [person(2)], fromGroup: null, atMs: 1, changedSince: false, confirmed: false };
  const code = { tagged: "subjects" as const, subjects: [person(1)] };
  const tagged = (id: string, over: Partial<PhotoDto> = {}) => photo(id, { status: "tagged", tagged: code, subjects: [person(1)], ...over });
  it.each<[string, PhotoDto[], string | null]>([
    ["a photo moved onto a code's person counts once, as moved", [tagged("a", { moved }), photo("b", { subjects: [person(2)] })], "1 by tap · 1 moved by hand"],
    ["a photo whose name was taken off counts only as not matched", [tagged("a", { moved }), tagged("b", { subjects: [], moved })], "1 moved by hand · 1 not matched"],
    ["one by code, one by tap, one group photo", [tagged("a"), photo("b", { subjects: [person(2)] }), photo("c", { group })], "1 by tap · 1 by access code · 1 group photo"],
    ["a code read only off a calibration photo says nothing", [photo("a", { status: "calibration-frame", tagged: code }), photo("b", { subjects: [person(2)] })], null],
    ["calibration photos are not counted", [tagged("a"), photo("b", { status: "calibration-frame", tagged: code, subjects: [person(1)] })], "1 by access code"],
    ["no code read yet says nothing", [photo("a", { subjects: [person(2)], tagged: { tagged: "unknown", why: "not-read" } })], null],
    ["a header whose code could not be read says nothing", [photo("a", { subjects: [person(2)], tagged: { tagged: "unknown", why: "unreadable" } })], null],
  ])("%s", (_, photos, words) => {
    const sheet = sheetOf(photos);
    expect(filedWords(sheet, buildCards(sheet))).toBe(words);
  });
});
