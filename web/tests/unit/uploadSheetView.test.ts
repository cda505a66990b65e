import { describe, expect, it } from "vitest";

import type { Words } from "../../src/commit/words";
import {
  actLabel,
  albumLine,
  albumTables,
  chooseScheme,
  footerLine,
  gb,
  notes,
  personLine,
  pressTurn,
  refusalLines,
  schemeName,
  storageBar,
  summary,
  tilesOf,
  tileMap,
} from "../../src/upload/sheetView";
import { album, frame, person, scheme, survey } from "./uploadFixture";

const w: Words = { device: "computer", provider: "GotPhoto", deviceName: () => "a phone" };
const none = { name: 0, clock: 0, log: 0 };
const GB = "\u00a0GB";

describe("amounts and names", () => {
  it.each([
    [1_250_000_000, `1.3${GB}`],
    [2_000_000_000, `2${GB}`],
    [0, `0${GB}`],
    [49_999_999, `0${GB}`],
    [50_000_000, `0.1${GB}`],
    [12_340_000_000, `12.3${GB}`],
    [5_000_000_000_000, `5000${GB}`],
  ])("%d bytes read %s", (bytes, shown) => expect(gb(bytes)).toBe(shown));

  it("names the one album and the schemes by their fields", () => {
    expect(schemeName([])).toBe("One album");
    expect(schemeName(["Group", "Teacher"])).toBe("By group and teacher");
  });
});

describe("choosing the scheme", () => {
  const s = survey({ opensOn: 1 });
  it("opens on opensOn on the first reading", () => expect(chooseScheme(s, null)).toBe(1));
  it("keeps the fields chosen before, element for element", () => expect(chooseScheme(s, [])).toBe(0));
  it("falls back to opensOn when the fields chosen are no longer offered", () => {
    expect(chooseScheme(s, ["Teacher"])).toBe(1);
    expect(chooseScheme(s, ["Group", "Teacher"])).toBe(1);
  });
});

describe("the summary and the refusal lines", () => {
  it("words what is sent, to delete and already there", () => {
    expect(summary(survey(), survey().schemes[0], w)).toEqual([`3 photos to upload · 1.3${GB}`]);
    const one = scheme([], { toUpload: 1, toUpdate: 2, toSend: 300_000_000, toDelete: 1, already: 4 });
    expect(summary(survey(), one, w)).toEqual([
      `1 photo to upload · 2 to update · 0.3${GB}`,
      "1 photo to delete in GotPhoto, then upload again to put it in its new album",
      "4 already in GotPhoto",
    ]);
    const more = scheme([], { toDelete: 2 });
    expect(summary(survey(), more, w)).toEqual(["2 photos to delete in GotPhoto, then upload again to put them in their new albums"]);
  });

  it("draws nothing but the title's notes with no photos", () => {
    const empty = survey({ photos: 0, names: 0, selling: true });
    expect(summary(empty, empty.schemes[0], w)).toEqual([]);
    expect(refusalLines(empty, empty.schemes[0], w)).toEqual([]);
  });

  it("refuses what does not fit limited storage, and albums for everyone", () => {
    const s = survey({ storage: { used: 9_000_000_000, allowed: 10_000_000_000, free: 1_000_000_000, unlimited: false } });
    const tight = scheme([], { fits: false, toSend: 1_250_000_000, intoEveryone: ["Staff"] });
    expect(refusalLines(s, tight, w)).toEqual([
      `Needs 1.3${GB}, and 1${GB} is free. Make room in GotPhoto, then upload again. Deleted albums use space until GotPhoto's trash is emptied.`,
      "Staff is an album for everyone in GotPhoto, so a person's photos there would be offered to every customer. Rename it in GotPhoto or choose other albums.",
    ]);
    const unlimited = survey({ storage: { used: 0, allowed: 0, free: 0, unlimited: true }, selling: true });
    expect(refusalLines(unlimited, scheme([], { fits: false, intoEveryone: ["Staff", "All", "Everyone"] }), w)).toEqual([
      "Staff, All, and Everyone are albums for everyone in GotPhoto, so a person's photos there would be offered to every customer. Rename them in GotPhoto or choose other albums.",
      "This job is selling, so any changes are immediately visible to customers.",
    ]);
    expect(refusalLines(s, scheme([], { intoEveryone: ["Staff", "All"] }), w)[0]).toMatch(/^Staff and All are albums/);
  });
});

describe("the album tables", () => {
  it("put albums whose photos all sit elsewhere among the existing, keeping the order received", () => {
    const moved = album("Moved", { photos: 2, elsewhere: 2 });
    const tables = albumTables(scheme([], { albums: [album("B"), album("A", { existing: true }), moved, album("C")] }));
    expect(tables.map((t) => [t.title, t.albums.map((a) => a.name)])).toEqual([
      ["New albums", ["B", "C"]],
      ["Existing albums", ["A", "Moved"]],
    ]);
    expect(albumTables(scheme([], { albums: [album("A", { existing: true })] })).map((t) => t.title)).toEqual(["Existing albums"]);
  });

  it.each([
    [album("A", { photos: 2, elsewhere: 2 }), "All 2 photos are in another album"],
    [album("A", { photos: 1, elsewhere: 1 }), "1 photo is in another album"],
    [album("A", { existing: true, photos: 3, here: 3 }), "All 3 photos already here"],
    [album("A", { existing: true, photos: 1, here: 1 }), "1 photo already here"],
    [album("A", { existing: true, photos: 3, here: 2 }), "2 of 3 photos already here"],
    [album("A", { existing: true, photos: 3, here: 1, elsewhere: 1 }), "1 of 3 photos already here · 1 in another album"],
    [album("A", { photos: 3 }), "New album"],
  ])("an album reads its line", (a, line) => expect(albumLine(a)).toBe(line));

  it("a person reads where their photos sit", () => {
    expect(personLine(person("1", "Ada", [frame("a", "here")], { elsewhere: "4B" }))).toBe("In 4B");
    expect(personLine(person("1", "Ada", [frame("a", "here"), frame("b", "here")]))).toBe("Already here");
    expect(personLine(person("1", "Ada", [frame("a", "here"), frame("b")]))).toBe("");
  });
});

describe("tiles", () => {
  it("find their image by frame name, word their state and carry a badge but for new ones", () => {
    const tiles = tilesOf(
      [frame("4A/x/ada.jpg"), frame("4A/bea.jpg", "here"), frame("c.jpg", "updated"), frame("d.jpg", "elsewhere"), frame("e.jpg", "updated-elsewhere")],
      tileMap(survey()),
    );
    expect(tiles.map((t) => [t.text, t.image, t.badge])).toEqual([
      ["ada.jpg", null, null],
      ["bea.jpg, already here", "pexa-thumb://localhost/7/bb.tile.jpg", "checkmark"],
      ["c.jpg, updated", null, "arrow.triangle.2.circlepath"],
      ["d.jpg, in another album", null, "square.stack"],
      ["e.jpg, updated, in another album", null, "arrow.triangle.2.circlepath"],
    ]);
  });
});

describe("the notes", () => {
  const texts = (...a: Parameters<typeof notes>) => notes(...a).map((n) => n.text);

  it("say there is nothing yet, or everything is there, or the last upload left something", () => {
    const empty = survey({ photos: 0 });
    expect(texts(empty, empty.schemes[0], w, { name: 2, clock: 0, log: 0 }, false)).toEqual(["There are no photos to upload yet."]);
    const s = survey();
    const settled = scheme([], { changes: 0 });
    expect(texts(s, settled, w, none, false)).toEqual(["Everything is already in GotPhoto."]);
    expect(texts(s, settled, w, none, true)).toEqual(["Uploading again takes up what the last upload left."]);
  });

  it("warn of albums over 300 individual photos with a Learn More", () => {
    const big = scheme([], { changes: 1, albums: [album("A", { individual: 301 })] });
    expect(notes(survey(), big, w, none, false)).toEqual([
      {
        text: "GotPhoto discourages more than 300 individual photos in an album and says that they might not all show up to customers. Choose albums by group or teacher to stay under it.",
        learnMore: true,
      },
    ]);
    expect(notes(survey(), scheme([], { changes: 1, albums: [album("A", { individual: 300 })] }), w, none, false)).toEqual([]);
  });

  it("name the raws left out by their file names", () => {
    const s = scheme([], { changes: 1 });
    expect(texts(survey({ raws: ["4A/a.CR3"] }), s, w, none, false)).toEqual(["A raw photo is not uploaded: a.CR3. Export it as JPEG to include it."]);
    expect(texts(survey({ raws: ["4A/a.CR3", "b.NEF", "c.ARW"] }), s, w, none, false)).toEqual([
      "Raw photos are not uploaded: a.CR3, b.NEF, and c.ARW. Export them as JPEG to include them.",
    ]);
  });

  it.each([
    [{ name: 1, clock: 0, log: 0 }, "1 photo is not matched. It will wait until you give it a name or group."],
    [{ name: 2, clock: 1, log: 3 }, "2 photos are not matched. They will wait until you give them a name or group. 1 more waits for a camera's clock to be calibrated. 3 more wait for a phone's log."],
    [{ name: 0, clock: 2, log: 1 }, "2 photos wait for a camera's clock to be calibrated. 1 more waits for a phone's log."],
    [{ name: 0, clock: 0, log: 1 }, "1 photo waits for a phone's log."],
  ])("count the photos still waiting", (waiting, text) => {
    expect(texts(survey(), scheme([], { changes: 1 }), w, waiting, false)).toEqual([text]);
  });

  it("warn when the jobs ahead may leave too little room", () => {
    const room = { used: 0, allowed: 10_000_000_000, free: 3_000_000_000, unlimited: false };
    const s = scheme([], { changes: 1, fits: true, toSend: 2_000_000_000 });
    expect(texts(survey({ storage: room, ahead: { jobs: 1, bytes: 1_500_000_000 } }), s, w, none, false)).toEqual([
      `1.5${GB} is queued ahead of this job, so it may not fit when its turn comes.`,
    ]);
    expect(texts(survey({ storage: room, ahead: { jobs: 1, bytes: 1_000_000_000 } }), s, w, none, false)).toEqual([]);
    expect(texts(survey({ storage: room, ahead: null }), s, w, none, false)).toEqual([]);
    expect(texts(survey({ storage: { ...room, unlimited: true }, ahead: { jobs: 1, bytes: 9e9 } }), s, w, none, false)).toEqual([]);
  });
});

describe("the storage bar", () => {
  const room = (free: number) => ({ used: 10_000_000_000 - free, allowed: 10_000_000_000, free, unlimited: false });

  it("is not drawn with nothing to change or unlimited storage", () => {
    expect(storageBar(survey(), scheme([], { changes: 0 }), w)).toBeNull();
    expect(storageBar(survey({ storage: { ...room(1), unlimited: true } }), scheme([], { changes: 1 }), w)).toBeNull();
  });

  it("with nothing ahead leads with what the upload uses of the free room", () => {
    const bar = storageBar(survey({ storage: room(8_000_000_000), ahead: null }), scheme([], { changes: 1, toSend: 1_000_000_000 }), w)!;
    expect(bar).toEqual({
      label: "GotPhoto storage",
      lead: `Uses 1${GB} of 8${GB} free`,
      legend: [`Used 2${GB}`, `This upload 1${GB}`, `Free after 7${GB}`],
      used: 20,
      ahead: null,
      upload: 10,
      over: false,
    });
  });

  it("counts the jobs ahead", () => {
    const s = survey({ storage: room(8_000_000_000), ahead: { jobs: 2, bytes: 3_000_000_000 } });
    const bar = storageBar(s, scheme([], { changes: 1, toSend: 1_000_000_000 }), w)!;
    expect(bar.lead).toBe(`Uses 1${GB} of 5${GB} free after the jobs ahead`);
    expect(bar.legend).toEqual([`Used 2${GB}`, `Ahead in the queue 3${GB}`, `This upload 1${GB}`, `Free after 4${GB}`]);
    expect([bar.used, bar.ahead, bar.upload, bar.over]).toEqual([20, 30, 10, false]);
    const past = storageBar(s, scheme([], { changes: 1, toSend: 6_000_000_000 }), w)!;
    expect(past.lead).toBe(`Uses 6${GB} of 8${GB} free`);
    expect([past.upload, past.over]).toEqual([50, true]);
  });

  it("marks an upload that does not fit as over, at least 1.2% wide", () => {
    const bar = storageBar(survey({ storage: room(0) }), scheme([], { changes: 1, fits: false, toSend: 1_250_000_000 }), w)!;
    expect(bar.lead).toBe(`Needs 1.3${GB}, 0${GB} free`);
    expect(bar.legend).toEqual([`Used 10${GB} of 10${GB}`, `This upload 1.3${GB}`, `Free 0${GB}`]);
    expect([bar.used, bar.upload, bar.over]).toEqual([100, 1.2, true]);
    const nothing = storageBar(survey({ storage: { used: 0, allowed: 0, free: 0, unlimited: false } }), scheme([], { changes: 1, fits: false }), w)!;
    expect([nothing.used, nothing.upload]).toEqual([0, 0]);
  });

  it("rounds widths to two decimals", () => {
    const bar = storageBar(survey({ storage: { used: 1, allowed: 3, free: 2, unlimited: false } }), scheme([], { changes: 1, toSend: 1 }), w)!;
    expect([bar.used, bar.upload]).toEqual([33.33, 33.33]);
  });
});

describe("the footer and the act", () => {
  it("says how many jobs go first", () => {
    expect(footerLine(null)).toBeNull();
    expect(footerLine({ jobs: 0, bytes: 0 })).toBeNull();
    expect(footerLine({ jobs: 1, bytes: 0 })).toBe("Starts after 1 other job.");
    expect(footerLine({ jobs: 3, bytes: 0 })).toBe("Starts after 3 other jobs.");
  });

  it("offers Upload, Add to Queue, and the selling forms", () => {
    const s = scheme([], { changes: 1 });
    expect(actLabel(survey(), s, false, false)).toBe("Upload");
    expect(actLabel(survey({ ahead: { jobs: 1, bytes: 0 } }), s, false, false)).toBe("Add to Queue");
    expect(actLabel(survey({ selling: true }), s, false, false)).toBe("Upload…");
    expect(actLabel(survey({ selling: true, ahead: { jobs: 2, bytes: 0 } }), s, false, false)).toBe("Add to Queue…");
  });

  it.each([
    ["a refusal shown", survey(), scheme([], { changes: 1 }), true, false],
    ["no photos", survey({ photos: 0 }), scheme([], { changes: 1 }), false, false],
    ["nothing changed", survey(), scheme([], { changes: 0 }), false, false],
    ["no room", survey(), scheme([], { changes: 1, fits: false }), false, false],
    ["an album for everyone", survey(), scheme([], { changes: 1, intoEveryone: ["Staff"] }), false, false],
  ])("offers no act with %s", (_, s, sc, refused, left) => expect(actLabel(s, sc, refused, left)).toBeNull());

  it("offers the act with nothing changed when the last upload left something", () => {
    expect(actLabel(survey(), scheme([], { changes: 0 }), false, true)).toBe("Upload");
  });
});

describe("a press's answer", () => {
  it.each([
    [{ outcome: "queued", detail: { press: 3 } } as const, { turn: "queued", press: 3 }],
    [{ outcome: "refused", detail: { why: "changed" } } as const, { turn: "changed" }],
    [{ outcome: "refused", detail: { why: "slot-held", by: "other" } } as const, { turn: "not-ready", reason: { why: "slot-held", by: "other" } }],
    [
      { outcome: "refused", detail: { why: "unread", refusal: { refusal: "not-scanned" } } } as const,
      { turn: "not-ready", reason: { why: "unread", refusal: { refusal: "not-scanned" } } },
    ],
    [
      { outcome: "refused", detail: { why: "unread", refusal: { refusal: "no-folder" } } } as const,
      { turn: "refused", reason: { why: "unread", refusal: { refusal: "no-folder" } } },
    ],
    [{ outcome: "refused", detail: { why: "try-later" } } as const, { turn: "refused", reason: { why: "try-later" } }],
    [null, { turn: "refused", reason: { why: "fault" } }],
  ])("%j turns the sheet", (answer, turn) => expect(pressTurn(answer)).toEqual(turn));
});
