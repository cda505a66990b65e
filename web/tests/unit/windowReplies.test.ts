// @vitest-environment node
// A call made in the application's window (the page on the "pexa:" origin): its reply comes as
// the call's body, or, answered 204, as the text the window handed the bridge under the number
// the call named, and under no other.
import { beforeAll, describe, expect, it, vi } from "vitest";

type Bridge = { reply(number: number, text: string): boolean };
type Answer = (url: string, bridge: Bridge) => Response;

let commands: typeof import("../../src/bindings").commands;
beforeAll(async () => {
  vi.stubGlobal("location", { protocol: "pexa:", href: "pexa://localhost/index.html", hash: "" });
  ({ commands } = await import("../../src/bindings"));
});

const numberOf = (url: string) => Number(new URL(url).searchParams.get("reply"));
const bridge = () => (globalThis as { __PEXA_BRIDGE__?: Bridge }).__PEXA_BRIDGE__!;

describe("a call's reply in the window", () => {
  const cases: [string, Answer, { value: unknown } | { refused: unknown }][] = [
    ["as its body", () => new Response('{"from":"body"}', { status: 200 }), { value: { from: "body" } }],
    [
      "handed over by script under its number",
      (url, b) => (b.reply(numberOf(url), '{"from":"script"}'), new Response(null, { status: 204 })),
      { value: { from: "script" } },
    ],
    ["answered 204 with nothing handed over", () => new Response(null, { status: 204 }), { refused: new Error("photo_sheet: unreadable reply") }],
    [
      "answered 204 with a text handed over under another call's number",
      (url, b) => (b.reply(numberOf(url) + 1000, '{"from":"another"}'), new Response(null, { status: 204 })),
      { refused: new Error("photo_sheet: unreadable reply") },
    ],
    ["refused", () => new Response('"no such job"', { status: 400 }), { refused: "no such job" }],
  ];
  it.each(cases)("%s", async (_, answer, outcome) => {
    const asked: string[] = [];
    vi.stubGlobal("fetch", async (url: string) => {
      asked.push(url);
      return answer(url, bridge());
    });
    const reply = commands.photoSheet(4711, null, null);
    if ("value" in outcome) await expect(reply).resolves.toEqual(outcome.value);
    else await expect(reply).rejects.toEqual(outcome.refused);
    expect(asked).toHaveLength(1);
    expect(asked[0]).toMatch(/^ipc:\/\/localhost\/photo_sheet\?reply=\d+$/);
  });

  it("names a number of its own for each call", async () => {
    const asked: number[] = [];
    vi.stubGlobal("fetch", async (url: string) => {
      asked.push(numberOf(url));
      if (asked.length === 1) bridge().reply(numberOf(url), '{"first":true}');
      return new Response(null, { status: 204 });
    });
    await expect(commands.photoSheet(4711, null, null)).resolves.toEqual({ first: true });
    await expect(commands.photoSheet(4711, null, null)).rejects.toEqual(new Error("photo_sheet: unreadable reply"));
    expect(new Set(asked).size).toBe(2);
  });
});
