import { act, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";

const commands = vi.hoisted(() => ({ photoSheet: vi.fn() }));
const heard = vi.hoisted(() => ({ reread: null as null | (() => void) }));
vi.mock("../../src/bindings", async (original) => ({
  commands,
  events: { photosReread: "photos-reread" },
  photoDtoOfRow: (await original<typeof import("../../src/bindings")>()).photoDtoOfRow,
}));
vi.mock("../../src/listen", () => ({
  listenWhileLive: (_: unknown, handler: () => void) => {
    heard.reread = handler;
    return () => {};
  },
}));

import { photoDtoOfRow, type FallsDto, type PhotoDto, type PhotoRowDto, type PhotoSheet } from "../../src/bindings";
import { readSheet, SheetReads, usePhotoSheet, useSheetReader, waitOver, type SheetState } from "../../src/photos/sheet";
import { answered, person, photo, sheetOf } from "./photosFixture";

// Photos as a part writes them: each the row of its entry's values, in the order the page reads them.
const fields = Object.keys(photoDtoOfRow([...Array(30).keys()] as unknown as PhotoRowDto)) as (keyof PhotoDto)[];
const rows = (photos: PhotoDto[]) => photos.map((p) => fields.map((f) => p[f]) as unknown as PhotoRowDto);

// What each read asked: the job and the digests it names (a read also hands over what takes each
// part as it comes).
const asked = () => commands.photoSheet.mock.calls.map((call) => call.slice(0, 3));

type Pending = { resolve: (s: PhotoSheet) => void; reject: (e: unknown) => void };
let pending: Pending[] = [];
beforeEach(() => {
  pending = [];
  commands.photoSheet.mockReset().mockImplementation(
    () => new Promise((resolve, reject) => pending.push({ resolve: (s: PhotoSheet) => resolve(answered(s)), reject })),
  );
});

describe("sheet generations", () => {
  it("one read at a time: triggers meanwhile wait, and one read follows for the newest", async () => {
    const seen: SheetState[] = [];
    const reads = new SheetReads(() => readSheet(7), (s) => seen.push(s));
    const first = reads.ask();
    const second = reads.ask();
    const third = reads.ask();
    expect(commands.photoSheet).toHaveBeenCalledTimes(1);
    await act(async () => pending[0].resolve(sheetOf([photo("a")])));
    expect(reads.state).toMatchObject({ applied: first });
    expect(waitOver(reads.state, first)).toBe(false);
    expect(commands.photoSheet).toHaveBeenCalledTimes(2);
    await act(async () => pending[1].reject(new Error("gone")));
    expect(reads.state).toMatchObject({ applied: first, failed: third });
    expect(reads.state.sheet?.photos.photos).toHaveLength(1);
    expect(waitOver(reads.state, second)).toBe(true);
    expect(commands.photoSheet).toHaveBeenCalledTimes(2);
    expect(seen).toHaveLength(2);
    reads.ask();
    reads.drop();
    await act(async () => pending[2].resolve(sheetOf([])));
    expect(seen).toHaveLength(2);
  });
});

describe("re-read triggers", () => {
  const facts = { downloading: false, uploading: false, namesPulledAtMs: null as number | null };

  it("reads at opening, asks again only once the read in flight is back, and keeps the last sheet over a failure", async () => {
    const { result } = renderHook(() => usePhotoSheet(7, facts, useSheetReader(7)));
    expect(commands.photoSheet.mock.calls[0][0]).toBe(7);
    act(() => void result.current.reread());
    expect(commands.photoSheet).toHaveBeenCalledTimes(1);
    await act(async () => pending[0].resolve(sheetOf([photo("old")])));
    expect(result.current.sheet?.photos.photos[0].id).toBe("old");
    await act(async () => pending[1].resolve(sheetOf([photo("new")])));
    expect(result.current.sheet?.photos.photos[0].id).toBe("new");
    act(() => void result.current.reread());
    await act(async () => pending[2].reject(new Error("gone")));
    expect(result.current.sheet?.photos.photos[0].id).toBe("new");
    expect(result.current).toMatchObject({ applied: 2, failed: 3 });
  });

  it("the re-read event, this job's folders, an ended download or upload, and a newer names pull", async () => {
    // Each read is answered before the next trigger, so that every trigger starts its own.
    const answer = async (namesAt = 0) => act(async () => pending[pending.length - 1].resolve(sheetOf([], {}, namesAt)));
    let f = { ...facts };
    const { rerender } = renderHook(() => usePhotoSheet(7, f, useSheetReader(7)));
    expect(commands.photoSheet).toHaveBeenCalledTimes(1);
    await answer();
    act(() => heard.reread?.());
    expect(commands.photoSheet).toHaveBeenCalledTimes(2);
    await answer();
    act(() => void window.dispatchEvent(new CustomEvent("pexa-source-folders-changed", { detail: 8 })));
    expect(commands.photoSheet).toHaveBeenCalledTimes(2);
    act(() => void window.dispatchEvent(new CustomEvent("pexa-source-folders-changed", { detail: 7 })));
    expect(commands.photoSheet).toHaveBeenCalledTimes(3);
    await answer();
    f = { ...f, downloading: true };
    rerender();
    f = { ...f, downloading: false };
    rerender();
    expect(commands.photoSheet).toHaveBeenCalledTimes(4);
    await answer();
    f = { ...f, uploading: true };
    rerender();
    f = { ...f, uploading: false };
    rerender();
    expect(commands.photoSheet).toHaveBeenCalledTimes(5);
    await answer(100);
    f = { ...f, namesPulledAtMs: 200 };
    rerender();
    expect(commands.photoSheet).toHaveBeenCalledTimes(6);
    // The same pair asks once, even while the sheet still carries the older instant.
    await answer(100);
    rerender();
    expect(commands.photoSheet).toHaveBeenCalledTimes(6);
  });

  // What the upload button waits on before it counts the job's changes.
  it("says a read is out from its ask until its answer, or a later one, or a failure is back", async () => {
    const { result } = renderHook(() => useSheetReader(7));
    expect(result.current.reading()).toBe(true);
    await act(async () => pending[0].resolve(sheetOf([])));
    expect(result.current.reading()).toBe(false);
    act(() => void result.current.reread());
    act(() => void result.current.reread());
    expect(result.current.reading()).toBe(true);
    await act(async () => pending[1].resolve(sheetOf([])));
    expect(result.current.reading()).toBe(true);
    await act(async () => pending[2].reject(new Error("gone")));
    expect(result.current.reading()).toBe(false);
  });

  it("the opening read waits while it is held, and is made once", async () => {
    let hold = true;
    const { rerender } = renderHook(() => useSheetReader(7, hold));
    expect(commands.photoSheet).not.toHaveBeenCalled();
    hold = false;
    rerender();
    expect(commands.photoSheet).toHaveBeenCalledTimes(1);
    await act(async () => pending[0].resolve(sheetOf([])));
    hold = true;
    rerender();
    hold = false;
    rerender();
    expect(commands.photoSheet).toHaveBeenCalledTimes(1);
  });

  it("the opening read is asked at once when the names land, for its own job only, and once", async () => {
    let hold = true;
    const { result, rerender } = renderHook(() => useSheetReader(7, hold));
    act(() => result.current.open(8));
    expect(commands.photoSheet).not.toHaveBeenCalled();
    act(() => result.current.open(7));
    expect(commands.photoSheet).toHaveBeenCalledTimes(1);
    hold = false;
    rerender();
    act(() => result.current.open(7));
    expect(commands.photoSheet).toHaveBeenCalledTimes(1);
  });

  it("an answer for a job no longer open is dropped", async () => {
    let job = 7;
    const { result, rerender } = renderHook(() => usePhotoSheet(job, facts, useSheetReader(job)));
    job = 8;
    rerender();
    await act(async () => pending[0].resolve(sheetOf([photo("seven")])));
    expect(result.current.sheet).toBeNull();
    await act(async () => pending[1].resolve(sheetOf([photo("eight")])));
    expect(result.current.sheet?.photos.photos[0].id).toBe("eight");
  });
});

describe("the sheet kept by its digest", () => {
  it("a reopened job names the sheet it holds and draws that one while it is the same, the new one once changed", async () => {
    let native = { digest: "one", sheet: sheetOf([photo("first")]) };
    commands.photoSheet.mockReset().mockImplementation(async (_: number, known: string | null) => ({
      sheet: known === native.digest ? null : native.sheet,
      digest: native.digest,
    }));
    const opened = renderHook(() => useSheetReader(9));
    await act(async () => {});
    const drawn = opened.result.current.sheet;
    expect(drawn?.photos.photos[0].id).toBe("first");
    opened.unmount();

    const reopened = renderHook(() => useSheetReader(9));
    await act(async () => {});
    expect(asked().at(-1)).toEqual([9, "one", []]);
    expect(reopened.result.current.sheet).toBe(drawn);
    expect(reopened.result.current.applied).toBeGreaterThan(0);

    native = { digest: "two", sheet: sheetOf([photo("second")]) };
    act(() => void reopened.result.current.reread());
    await act(async () => {});
    expect(asked().at(-1)).toEqual([9, "one", []]);
    expect(reopened.result.current.sheet?.photos.photos[0].id).toBe("second");
  });

  it("another job's sheet is not named, and a sheet left out that the page no longer holds is read whole", async () => {
    const replies = [
      { sheet: sheetOf([photo("ten")]), digest: "ten" },
      { sheet: null, digest: "gone" },
      { sheet: sheetOf([photo("ten again")]), digest: "ten again" },
    ];
    commands.photoSheet.mockReset().mockImplementation(async () => replies.shift());
    expect((await readSheet(10)).photos.photos[0].id).toBe("ten");
    expect(asked().at(-1)).toEqual([10, null, null]);
    expect((await readSheet(10)).photos.photos[0].id).toBe("ten again");
    expect(asked().slice(1)).toEqual([[10, "ten", []], [10, null, null]]);
    commands.photoSheet.mockResolvedValue({ sheet: sheetOf([]), digest: "eleven" });
    await readSheet(11);
    expect(asked().at(-1)).toEqual([11, null, null]);
  });

  it("the photos come in parts: a read names the parts it holds, and the sheet is put together from those sent and those held", async () => {
    const one = [photo("a"), photo("b")];
    const two = [photo("c")];
    const three = [photo("d"), photo("e")];
    const head = sheetOf([]);
    const part = (digest: string, photos: PhotoDto[], held: string[] | null) => ({
      digest,
      photos: held?.includes(digest) ? null : rows(structuredClone(photos)),
    });
    let native: { digest: string; parts: [string, PhotoDto[]][] } = { digest: "s1", parts: [["p1", one], ["p2", two], ["p3", three]] };
    commands.photoSheet.mockReset().mockImplementation(async (_: number, known: string | null, held: string[] | null) =>
      known === native.digest
        ? { sheet: null, digest: native.digest, parts: [] }
        : { sheet: structuredClone(head), digest: native.digest, parts: native.parts.map(([d, photos]) => part(d, photos, held)) },
    );
    const ids = (s: PhotoSheet) => s.photos.photos.map((p) => p.id);
    const first = await readSheet(13);
    expect(asked().at(-1)).toEqual([13, null, null]);
    expect(ids(first)).toEqual(["a", "b", "c", "d", "e"]);

    // A hide of "c": its part goes, the parts around it stay as they were cut.
    native = { digest: "s2", parts: [["p1", one], ["p3", three]] };
    const second = await readSheet(13);
    expect(asked().at(-1)).toEqual([13, "s1", ["p1", "p2", "p3"]]);
    expect(ids(second)).toEqual(["a", "b", "d", "e"]);
    expect(second.photos.photos[0]).toBe(first.photos.photos[0]);

    // A move within the first part: that part alone comes again, the others from those held.
    const moved = [photo("a", { subjects: [person(3)] }), photo("b")];
    native = { digest: "s3", parts: [["p1b", moved], ["p3", three]] };
    const third = await readSheet(13);
    expect(asked().at(-1)).toEqual([13, "s2", ["p1", "p3"]]);
    expect(third.photos.photos).toEqual([...moved, ...three]);
    expect(third.photos.photos[2]).toBe(second.photos.photos[2]);
    expect(second.photos.photos[0].subjects).toEqual([]);

    // A part left out that the page does not hold: the sheet is read whole.
    commands.photoSheet.mockReset().mockResolvedValueOnce({ sheet: structuredClone(head), digest: "s4", parts: [{ digest: "never held", photos: null }] })
      .mockResolvedValueOnce({ sheet: structuredClone(head), digest: "s4", parts: [{ digest: "never held", photos: rows([photo("f")]) }] });
    expect(ids(await readSheet(13))).toEqual(["f"]);
    expect(asked()).toEqual([[13, "s3", ["p1b", "p3"]], [13, null, null]]);
  });
  it("a part handed over as the reply comes is made into its photos' entries then, the entries a part not handed over is made into", async () => {
    const photos = [photo("a", { subjects: [person(3)] }), photo("b")];
    const reply = () => ({ sheet: sheetOf([]), digest: "h", parts: [{ digest: "q1", photos: rows(structuredClone(photos)) }] });
    commands.photoSheet.mockReset().mockImplementationOnce(async () => reply());
    const whole = await readSheet(21);
    commands.photoSheet.mockReset().mockImplementationOnce(async (_job: number, _known: null, _held: null, each: (part: unknown) => void) => {
      const r = reply();
      for (const part of r.parts) each(part);
      // The rows as they stand once the reply is in are not read again.
      for (const part of r.parts) part.photos = rows([photo("z")]);
      return r;
    });
    const handed = await readSheet(22);
    expect(handed.photos.photos).toEqual(whole.photos.photos);
    expect(handed.photos.photos.map((p) => p.id)).toEqual(["a", "b"]);
  });
  it("a ruler of taps comes once, in the first part that carries it, and every photo its part names it for gets it back, from a part held too", async () => {
    const ruler = (at: number): FallsDto => ({
      before: { edge: "session", atMs: null },
      tap: { atMs: at, names: { names: "undone" } },
      after: { edge: "session", atMs: null },
      bandMs: 2000,
      resumes: [],
    });
    const filed = (id: string) => photo(id, { tapAtMs: 5 });
    commands.photoSheet
      .mockReset()
      .mockResolvedValueOnce({
        sheet: sheetOf([]),
        digest: "r1",
        parts: [
          { digest: "p1", photos: rows([filed("a"), photo("b")]), falls: [{ key: "k5", falls: ruler(5) }], fallsOf: ["k5", null] },
          { digest: "p2", photos: rows([filed("c")]), falls: [], fallsOf: ["k5"] },
        ],
      })
      .mockResolvedValueOnce({
        sheet: sheetOf([]),
        digest: "r2",
        parts: [
          { digest: "p1", photos: null, falls: null, fallsOf: null },
          { digest: "p2b", photos: rows([filed("c"), filed("d")]), falls: [], fallsOf: ["k5", "k5"] },
        ],
      })
      .mockResolvedValueOnce({ sheet: sheetOf([]), digest: "r3", parts: [{ digest: "p3", photos: rows([filed("e")]), falls: [], fallsOf: ["k9"] }] })
      .mockResolvedValueOnce({
        sheet: sheetOf([]),
        digest: "r3",
        parts: [{ digest: "p3", photos: rows([filed("e")]), falls: [{ key: "k9", falls: ruler(9) }], fallsOf: ["k9"] }],
      });
    const falls = (s: PhotoSheet) => s.photos.photos.map((p) => p.falls);
    expect(falls(await readSheet(19))).toEqual([ruler(5), null, ruler(5)]);
    expect(falls(await readSheet(19))).toEqual([ruler(5), null, ruler(5), ruler(5)]);
    expect(asked()[1]).toEqual([19, "r1", ["p1", "p2"]]);
    // A key no part sent or held carries: the sheet is read whole.
    expect(falls(await readSheet(19))).toEqual([ruler(9)]);
    expect(asked().at(-1)).toEqual([19, null, null]);
  });
  it("a part's image addresses come as one key each and its lists of people once each, and every photo it carries gets them back, a part held keeping its own", async () => {
    const images = { prefix: "/t/19/", tile: ".tile.jpg", thumbnail: ".jpg", large: ".large.jpg" };
    // An entry as the part writes it: what its part carries beside it null.
    const bare = (id: string) => ({ ...photo(id), tile: null, thumbnail: null, large: null, subjects: null, matched: null }) as unknown as PhotoDto;
    const own = (id: string) =>
      ({ ...photo(id, { tile: `/own/${id}.t`, thumbnail: `/own/${id}`, large: `/own/${id}.l` }), subjects: null, matched: null }) as unknown as PhotoDto;
    const lists = [[person(1)], [person(2), person(3)], []];
    commands.photoSheet
      .mockReset()
      .mockResolvedValueOnce({
        sheet: sheetOf([]),
        digest: "i1",
        parts: [
          {
            digest: "q1",
            photos: rows([bare("a"), own("b")]),
            falls: [],
            fallsOf: [null, null],
            images: { ...images, keys: ["ka", null] },
            people: { lists, subjectsOf: [0, 2], matchedOf: [1, 2] },
          },
        ],
      })
      .mockResolvedValueOnce({
        sheet: sheetOf([]),
        digest: "i2",
        parts: [
          { digest: "q1", photos: null, falls: null, fallsOf: null, images: null, people: null },
          { digest: "q2", photos: rows([bare("c")]), falls: [], fallsOf: [null], images: { ...images, keys: ["kc"] }, people: { lists: [[person(4)]], subjectsOf: [0], matchedOf: [0] } },
        ],
      });
    const drawn = (s: PhotoSheet) => s.photos.photos.map((p) => [p.id, p.tile, p.thumbnail, p.large, p.subjects, p.matched]);
    const first = [
      ["a", "/t/19/ka.tile.jpg", "/t/19/ka.jpg", "/t/19/ka.large.jpg", [person(1)], [person(2), person(3)]],
      ["b", "/own/b.t", "/own/b", "/own/b.l", [], []],
    ];
    expect(drawn(await readSheet(19))).toEqual(first);
    expect(drawn(await readSheet(19))).toEqual([...first, ["c", "/t/19/kc.tile.jpg", "/t/19/kc.jpg", "/t/19/kc.large.jpg", [person(4)], [person(4)]]]);
  });

  it("a part's image keys go by a digest of their own: a held part whose keys come anew is drawn at its new addresses, the photos held before left as they were", async () => {
    const images = { prefix: "/t/23/", tile: ".tile.jpg", thumbnail: ".jpg", large: ".large.jpg" };
    const bare = (id: string) => ({ ...photo(id), tile: null, thumbnail: null, large: null, subjects: null, matched: null }) as unknown as PhotoDto;
    const own = (id: string) =>
      ({ ...photo(id, { tile: `/own/${id}.t`, thumbnail: `/own/${id}`, large: `/own/${id}.l` }), subjects: null, matched: null }) as unknown as PhotoDto;
    // The one part, its photos sent or left out, its keys sent (or null) under their digest.
    const part = (sent: boolean, imagesDigest: string, keys: (string | null)[] | null) => ({
      digest: "q1",
      imagesDigest,
      photos: sent ? rows([bare("a"), own("b"), bare("c")]) : null,
      falls: sent ? [] : null,
      fallsOf: sent ? [null, null, null] : null,
      images: keys === null ? null : { ...images, keys },
      people: sent ? { lists: [[person(1)]], subjectsOf: [0, 0, 0], matchedOf: [0, 0, 0] } : null,
    });
    commands.photoSheet
      .mockReset()
      .mockResolvedValueOnce({ sheet: sheetOf([]), digest: "w1", parts: [part(true, "k1", ["ka", null, "kc"])] })
      .mockResolvedValueOnce({ sheet: sheetOf([]), digest: "w2", parts: [part(false, "k2", ["ka2", null, "kc2"])] })
      .mockResolvedValueOnce({ sheet: sheetOf([]), digest: "w3", parts: [part(false, "k2", null)] })
      .mockResolvedValueOnce({ sheet: sheetOf([]), digest: "w4", parts: [part(false, "k4", null)] })
      .mockResolvedValueOnce({ sheet: sheetOf([]), digest: "w4", parts: [part(true, "k4", ["ka4", null, "kc4"])] });
    const drawn = (s: PhotoSheet) => s.photos.photos.map((p) => [p.id, p.tile, p.thumbnail, p.large, p.subjects]);
    const at = (id: string, key: string) => [id, `/t/23/${key}.tile.jpg`, `/t/23/${key}.jpg`, `/t/23/${key}.large.jpg`, [person(1)]];
    const b = ["b", "/own/b.t", "/own/b", "/own/b.l", [person(1)]];
    const first = await readSheet(23);
    expect(drawn(first)).toEqual([at("a", "ka"), b, at("c", "kc")]);
    const second = await readSheet(23);
    expect(asked().at(-1)).toEqual([23, "w1", ["q1", "k1"]]);
    expect(drawn(second)).toEqual([at("a", "ka2"), b, at("c", "kc2")]);
    expect(drawn(first)).toEqual([at("a", "ka"), b, at("c", "kc")]);
    expect(second.photos.photos[1]).toBe(first.photos.photos[1]);
    // Its keys held too: nothing of the part is sent, and its photos are those held.
    const third = await readSheet(23);
    expect(asked().at(-1)).toEqual([23, "w2", ["q1", "k2"]]);
    expect(third.photos.photos.every((p, i) => p === second.photos.photos[i])).toBe(true);
    // Keys left out that the page does not hold: the sheet is read whole.
    const fourth = await readSheet(23);
    expect(asked().at(-1)).toEqual([23, null, null]);
    expect(drawn(fourth)).toEqual([at("a", "ka4"), b, at("c", "kc4")]);
  });
});

describe("a sheet as it is held", () => {
  it("holds alike records once across the sheet's own photos and those of every part it carries, none of a part held from before", async () => {
    vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => void f(0));
    onTestFinished(() => void vi.unstubAllGlobals());
    const before = [photo("old", { subjects: [person(1)] })];
    commands.photoSheet.mockReset().mockResolvedValueOnce({ sheet: sheetOf([]), digest: "parts 1", parts: [{ digest: "kept", photos: rows(before) }] });
    await readSheet(17);
    await new Promise((done) => setTimeout(done, 0));
    const own = [photo("a", { subjects: [person(1)] })];
    const parts = [[photo("b", { subjects: [person(1)] })], [photo("c", { subjects: [person(1)] }), photo("d", { subjects: [person(1)] })]];
    commands.photoSheet.mockReset().mockResolvedValueOnce({
      sheet: sheetOf(own), digest: "parts 2",
      parts: [{ digest: "one", photos: rows(parts[0]) }, { digest: "kept", photos: null }, { digest: "two", photos: rows(parts[1]) }],
    });
    const held = (await readSheet(17)).photos.photos;
    expect(held.map((p) => p.id)).toEqual(["a", "b", "old", "c", "d"]);
    const first = before[0].subjects[0];
    await vi.waitFor(() => expect(held.filter((p) => p.id !== "old").every((p) => p.subjects[0] === held[0].subjects[0])).toBe(true));
    expect(before[0].subjects[0]).toBe(first);
    expect(held[0].subjects[0]).not.toBe(first);
  });

  it("holds alike records once and changes no value, however its texts and numbers look alike", async () => {
    const named = (subjects: ReturnType<typeof person>[]) => ({ names: "named" as const, subjects });
    const falls = (atMs: number, subjects: ReturnType<typeof person>[]) => ({
      before: { edge: "tap" as const, atMs, names: named(subjects) },
      tap: { atMs: atMs + 1, names: named(subjects) },
      after: { edge: "session" as const, atMs: null },
      bandMs: 0,
      resumes: [],
    });
    const photos = [
      photo("a", { subjects: [person(1)], matched: [person(1)], falls: falls(5, [person(1)]) }),
      photo("b", { subjects: [person(1)], matched: [person(2)], falls: falls(5, [person(1)]) }),
      // A key that spells another record's number, a key that reads as a number, and none.
      photo("c", { subjects: [person(1, "#0")], matched: [person(1, "1")], tapped: [person(1, null)], falls: falls(6, [person(1, '",#1,')]) }),
      photo("d", { subjects: [person(1, "null")], matched: [person(10)], nearby: [] }),
    ];
    const sent = sheetOf(photos);
    commands.photoSheet.mockReset().mockResolvedValue({ sheet: structuredClone(sent), digest: "alike" });
    vi.useFakeTimers();
    onTestFinished(() => void vi.useRealTimers());
    const held = await readSheet(12);
    vi.runAllTimers();
    expect(held).toEqual(sent);
    const [a, b, c] = held.photos.photos;
    expect(b.subjects[0]).toBe(a.subjects[0]);
    expect(a.matched).toBe(a.subjects);
    expect(b.falls?.before).toBe(a.falls?.before);
    expect(c.nearby).toBe(a.tapped);
  });

  it.each([
    { what: "a frame comes: from the frame after the sheet is drawn", frame: true, waitMs: 0 },
    { what: "no frame comes (a page not shown): after a while", frame: false, waitMs: 250 },
  ])("its records are held once only after the sheet is drawn, not in the tasks before its drawing: $what", async ({ frame, waitMs }) => {
    const photos = [photo("a", { subjects: [person(1)] }), photo("b", { subjects: [person(1)] })];
    commands.photoSheet.mockReset().mockResolvedValue({ sheet: sheetOf(photos), digest: `drawn ${frame}` });
    vi.useFakeTimers();
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => frames.push(f));
    onTestFinished(() => {
      vi.useRealTimers();
      vi.unstubAllGlobals();
    });
    const held = await readSheet(14);
    const [a, b] = held.photos.photos;
    // The page's own tasks (its drawing among them) run before the next frame.
    vi.advanceTimersByTime(100);
    expect(b.subjects[0]).not.toBe(a.subjects[0]);
    if (frame) for (const f of frames.splice(0)) f(performance.now());
    vi.advanceTimersByTime(waitMs);
    vi.runOnlyPendingTimers();
    expect(b.subjects[0]).toBe(a.subjects[0]);
    expect(held.photos.photos.map((p) => p.id)).toEqual(["a", "b"]);
  });

  it("goes through its photos a few milliseconds a task, however many are left, so that what the drawn sheet asks for is not held behind it", async () => {
    const photos = Array.from({ length: 3000 }, (_, i) => photo(`p${i}`, { subjects: [person(1)] }));
    commands.photoSheet.mockReset().mockResolvedValue({ sheet: sheetOf(photos), digest: "slow clock" });
    vi.useFakeTimers();
    vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => void f(0));
    // A clock that moves a millisecond at each look: a task is then as long as its looks.
    let now = 0;
    vi.spyOn(performance, "now").mockImplementation(() => (now += 1));
    onTestFinished(() => {
      vi.useRealTimers();
      vi.unstubAllGlobals();
      vi.restoreAllMocks();
    });
    const held = (await readSheet(15)).photos.photos;
    const shared = () => held.filter((p) => p.subjects[0] === held[0].subjects[0]).length;
    vi.advanceTimersToNextTimer();
    const first = shared();
    expect(first).toBeGreaterThan(1);
    expect(first).toBeLessThan(500);
    vi.runAllTimers();
    expect(shared()).toBe(held.length);
  });
});
