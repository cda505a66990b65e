// @vitest-environment node
// The photo sheet's reply read as its body comes, each part parsed once its text is in: whatever
// the body's pieces and wherever they are cut, the call answers what the whole text parses to, or
// refuses as the whole text would; each part of the answer is handed over once, in order, those
// of a well-formed reply before its last byte is read.
import { beforeAll, describe, expect, it, vi } from "vitest";

let commands: typeof import("../../src/bindings").commands;
beforeAll(async () => {
  vi.stubGlobal("location", { protocol: "http:", href: "http://127.0.0.1:1/index.html", hash: "" });
  vi.stubGlobal("EventSource", undefined);
  ({ commands } = await import("../../src/bindings"));
});

const part = (digest: string, photos: string) =>
  `{"digest":"${digest}","imagesDigest":null,"photos":${photos},"falls":[],"fallsOf":[],"images":null,"people":null}`;
const reply = (sheet: string, parts: string[]) => `{"sheet":${sheet},"digest":"d0","parts":[${parts.join(",")}]}`;
const sheet = '{"state":{"kind":"idle"},"photos":{"photos":[]},"calibration":null,"unread":[]}';

// The body in pieces of `size` bytes, each piece a read of its own; a read is noted as it is taken.
function body(text: string, size: number, reads: number[]): ReadableStream<Uint8Array> {
  const bytes = new TextEncoder().encode(text);
  let at = 0;
  return new ReadableStream({
    pull(c) {
      if (at >= bytes.length) return c.close();
      c.enqueue(bytes.slice(at, at + size));
      at += size;
      reads.push(Math.min(at, bytes.length));
    },
  });
}

describe("the photo sheet's reply read as it comes", () => {
  const cases: [string, string][] = [
    ["three parts", reply(sheet, [part("a", "[[1]]"), part("b", '[["Zoë Ångström, 4B"]]'), part("c", "[[3],[4]]")])],
    ["one part", reply(sheet, [part("a", "[[1]]")])],
    ["no parts", reply(sheet, [])],
    ["the sheet the page holds", '{"sheet":null,"digest":"d0","parts":[]}'],
    // A part holding a record whose first key is the parts' own: the text reads as the end of a
    // part where it is not one.
    ["a record inside a part begun as a part is", reply(sheet, [part("a", '[[{"x":1},{"digest":"inner"}]]'), part("b", "[[2]]")])],
    ["the same, after a part read", reply(sheet, [part("a", "[[1]]"), part("b", '[[{"x":1},{"digest":"inner"}]]'), part("c", "[[3]]")])],
    ["a part's text naming the parts' beginning", reply(sheet, [part("a", '[["},{\\"digest\\":\\"x\\"}"]]'), part("b", "[[2]]")])],
    ["the sheet naming a list of parts of its own", reply('{"x":{"y":1,"parts":[{"digest":"z"}]}}', [part("a", "[[1]]")])],
    ["a text ended otherwise", reply(sheet, [part("a", "[[1]]")]) + "\n"],
    ["another shape", '[{"digest":"a"},{"digest":"b"}]'],
    ["an empty text", ""],
  ];
  const sizes = [1, 2, 7, 64, 1 << 20];
  it.each(cases)("%s", async (_, text) => {
    const whole = text === "" ? null : (JSON.parse(text) as { parts?: unknown[] });
    for (const size of sizes) {
      const reads: number[] = [];
      vi.stubGlobal("fetch", async () => new Response(body(text, size, reads), { status: 200 }));
      const handed: unknown[] = [];
      const answer = await commands.photoSheet(4711, null, null, (p) => handed.push(p));
      expect(answer).toEqual(whole);
      // The answer's parts last, each once; before them only parts of a reading given up.
      const parts = (answer as { parts?: unknown } | null)?.parts;
      const list = Array.isArray(parts) ? parts : [];
      const last = handed.slice(handed.length - list.length);
      list.forEach((p, i) => expect(last[i]).toBe(p));
      for (const p of handed.slice(0, handed.length - list.length)) expect(list).not.toContain(p);
    }
  });

  it.each([
    ["cut off", reply(sheet, [part("a", "[[1]]"), part("b", "[[2]]")]).slice(0, -1)],
    ["a part that does not parse", reply(sheet, [part("a", "[[1,]]"), part("b", "[[2]]")])],
    ["no JSON at all", "not a reply"],
  ])("refuses a reply %s as unreadable", async (_, text) => {
    for (const size of sizes) {
      vi.stubGlobal("fetch", async () => new Response(body(text, size, []), { status: 200 }));
      await expect(commands.photoSheet(4711, null, null)).rejects.toEqual(new Error("photo_sheet: unreadable reply"));
    }
  });

  it("hands a part over once its text is in, before the rest is read", async () => {
    const text = reply(sheet, [part("a", "[[1]]"), part("b", "[[2]]"), part("c", "[[3]]")]);
    const reads: number[] = [];
    vi.stubGlobal("fetch", async () => new Response(body(text, 16, reads), { status: 200 }));
    const readWhenHanded: number[] = [];
    await commands.photoSheet(4711, null, null, () => readWhenHanded.push(reads[reads.length - 1]));
    expect(readWhenHanded).toHaveLength(3);
    // The first two parts' texts end where the next part's begins, well before the reply's end.
    const length = new TextEncoder().encode(text).length;
    expect(readWhenHanded[0]).toBeLessThan(length);
    expect(readWhenHanded[1]).toBeLessThan(length);
    expect(readWhenHanded[2]).toBe(length);
  });

  it("reads a refusal whole", async () => {
    vi.stubGlobal("fetch", async () => new Response('"no such job"', { status: 400 }));
    await expect(commands.photoSheet(4711, null, null, () => {})).rejects.toEqual("no such job");
  });
});
