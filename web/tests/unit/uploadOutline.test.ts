import { describe, expect, it } from "vitest";

import {
  albumKey,
  EMPTY_STANDING,
  groupKey,
  outlineKey,
  personKey,
  sortPeople,
  tilesKey,
  toggle,
  visibleRows,
  type Search,
  type Standing,
} from "../../src/upload/outline";
import { album, frame, person, scheme } from "./uploadFixture";

const people = [
  person("k3", "Émile", [frame("e.jpg")]),
  person("k10", "ada 10", [frame("a10.jpg")]),
  person("k2", "Ada 9", [frame("a9.jpg")]),
  person("b", "Zoë", []),
  person("a", "Zoe", [frame("z.jpg")]),
];

const byGroup = scheme(["Group"], {
  albums: [
    album("4B", { people: [person("s3", "Cal", [frame("4B/cal.jpg")])] }),
    album("4A", { existing: true, people, groupPhotos: { frames: [frame("4A/g.jpg")], new: 1, updated: 0, elsewhere: null } }),
    album("Empty"),
  ],
});

const open = (...keys: string[]): Standing => ({ open: new Set(keys), active: null });
const labels = (s: Standing) => visibleRows(byGroup, s.open).map((r) => r.label || `[${r.kind}]`);

describe("the outline's rows", () => {
  it("sort people by name under the reader's collation, ties by key", () => {
    expect(sortPeople(people).map((p) => p.key)).toEqual(["k2", "k10", "k3", "a", "b"]);
  });

  it("are keyed by album, person, group and tiles", () => {
    expect(albumKey("4A")).toBe("album:4a");
    expect(personKey("4A", "s1")).toBe("album:4a\0s1");
    expect(groupKey("4A")).toBe("album:4a\0\0group");
    expect(tilesKey(personKey("4A", "s1"))).toBe("album:4a\0s1\0photos");
  });

  it("show the group photos first, then the people, then the tiles of an open row", () => {
    expect(labels(EMPTY_STANDING)).toEqual(["4B", "Empty", "4A"]);
    expect(labels(open("album:4a", "album:4a\0\0group", "album:4a\0a"))).toEqual([
      "4B",
      "Empty",
      "4A",
      "Group Photos",
      "[tiles]",
      "Ada 9",
      "ada 10",
      "Émile",
      "Zoe",
      "[tiles]",
      "Zoë",
    ]);
    const rows = visibleRows(byGroup, open("album:4a", "album:4a\0b", "album:empty").open);
    expect(rows.find((r) => r.label === "Zoë")!.opens).toBe(false);
    expect(rows.find((r) => r.label === "Empty")!.opens).toBe(false);
    expect(rows.filter((r) => r.kind === "tiles")).toEqual([]);
  });

  it("keep a row's open children hidden under a closed album", () => {
    expect(labels(open("album:4a\0a"))).toEqual(["4B", "Empty", "4A"]);
  });

  it("open and close by a click, which makes the row active", () => {
    const once = toggle(EMPTY_STANDING, "album:4a");
    expect([...once.open, once.active]).toEqual(["album:4a", "album:4a"]);
    expect([...toggle(once, "album:4a").open]).toEqual([]);
  });
});

describe("the outline's keys", () => {
  const press = (standing: Standing, key: string, search: Search = null, now = 0) =>
    outlineKey(visibleRows(byGroup, standing.open), standing, search, { key }, now);
  const at = (active: string, ...keys: string[]): Standing => ({ open: new Set(keys), active });

  it("move up, down, home and end among the visible rows", () => {
    expect(press(at("album:4b"), "ArrowDown").standing.active).toBe("album:empty");
    expect(press(at("album:4a"), "ArrowDown").standing.active).toBe("album:4a");
    expect(press(at("album:4b"), "ArrowUp").standing.active).toBe("album:4b");
    expect(press(EMPTY_STANDING, "ArrowDown").standing.active).toBe("album:4b");
    expect(press(at("album:4b", "album:4a"), "End").standing.active).toBe("album:4a\0b");
    expect(press(at("album:4a", "album:4a"), "Home").standing.active).toBe("album:4b");
  });

  it("open with Right, then move into the open row", () => {
    const opened = press(at("album:4a"), "ArrowRight").standing;
    expect([...opened.open]).toEqual(["album:4a"]);
    expect(press(opened, "ArrowRight").standing.active).toBe("album:4a\0\0group");
    expect(press(at("album:empty"), "ArrowRight")).toMatchObject({ handled: true, standing: { active: "album:empty" } });
  });

  it("close with Left, or move to the parent", () => {
    const child = at("album:4a\0a", "album:4a");
    expect(press(child, "ArrowLeft").standing.active).toBe("album:4a");
    const closed = press(at("album:4a", "album:4a"), "ArrowLeft").standing;
    expect([...closed.open]).toEqual([]);
    const tiles = at(tilesKey("album:4a\0a"), "album:4a", "album:4a\0a");
    expect(press(tiles, "ArrowLeft").standing.active).toBe("album:4a\0a");
  });

  it("leave keys held with Control, Alt or Meta to the page", () => {
    const rows = visibleRows(byGroup, new Set());
    for (const mod of ["ctrlKey", "altKey", "metaKey"])
      expect(outlineKey(rows, at("album:4b"), null, { key: "ArrowDown", [mod]: true }, 0).handled).toBe(false);
    expect(outlineKey(rows, at("album:4b"), null, { key: "Tab" }, 0).handled).toBe(false);
  });

  it("search by typed text, from the row after the current one for one character", () => {
    const s = at("album:4b", "album:4a");
    const a = press(s, "a", null, 0);
    expect(a.standing.active).toBe("album:4a\0k2");
    const again = press(a.standing, "a", null, 5000);
    expect(again.standing.active).toBe("album:4a\0k10");
    const longer = press(a.standing, "d", a.search, 500);
    expect([longer.standing.active, longer.search?.text]).toEqual(["album:4a\0k2", "ad"]);
    const e = press(s, "e", null, 0);
    expect(e.standing.active).toBe("album:empty");
    const accents = press(e.standing, "e", null, 5000);
    expect(accents.standing.active).toBe("album:4a\0k3");
  });

  it("wraps around and starts over after a pause", () => {
    const s = at("album:4a\0b", "album:4a");
    expect(press(s, "4", null, 0).standing.active).toBe("album:4b");
    const typed = press(at("album:4b", "album:4a"), "z", null, 0);
    const paused = press(typed.standing, "a", typed.search, 1000);
    expect([paused.standing.active, paused.search?.text]).toEqual(["album:4a\0k2", "a"]);
  });

  it("a space continues a search, and alone does nothing", () => {
    const s = at("album:4a\0k2", "album:4a");
    const alone = press(s, " ", null, 0);
    expect([alone.standing, alone.search, alone.handled]).toEqual([s, null, true]);
    const typed = press(s, "a", null, 0);
    const spaced = press(typed.standing, " ", typed.search, 100);
    const ten = press(spaced.standing, "1", spaced.search, 200);
    expect([ten.standing.active, ten.search?.text]).toEqual(["album:4a\0k10", "a 1"]);
  });
});
