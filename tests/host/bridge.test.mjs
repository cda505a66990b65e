// The page's bindings module against the real native side through the browser host: calls and
// their refusals, channel values in index order however they arrive, and events on the stream.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, existsSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { listening } from "../../web/tests/browser/launch.mjs";

const hostProgram = process.env.PEXA_HOST;
const web = process.env.PEXA_WEB;
const tsc = web && join(web, "node_modules", ".bin", "tsc");
if (!hostProgram || !tsc || !existsSync(tsc)) {
  console.log("the host or the page's tools are missing (run npm ci in web/)");
  process.exit(77);
}

const work = mkdtempSync(join(tmpdir(), "pexa-bridge-"));
let host;
let origin;
let bindings;

before(async () => {
  execFileSync(tsc, [
    "--outDir", join(work, "out"), "--target", "ES2022", "--module", "ES2022", "--moduleResolution", "Bundler",
    "--lib", "ES2022,DOM", "--strict", "--skipLibCheck", join(web, "src", "bindings.ts"),
  ]);
  writeFileSync(join(work, "out", "package.json"), '{"type":"module"}');
  host = spawn(hostProgram, ["--port", "0", "--data", join(work, "data")], { stdio: ["ignore", "pipe", "inherit"] });
  origin = await listening(host, "host");
  // The page runs from the host's origin, so the bindings pick the HTTP transport.
  globalThis.location = new URL(`${origin}/index.html`);
  bindings = await import(pathToFileURL(join(work, "out", "bindings.js")).href);
});

after(() => {
  host?.kill();
  rmSync(work, { recursive: true, force: true });
});

async function post(command, body, headers = {}) {
  const response = await fetch(`${origin}/ipc/${encodeURIComponent(command)}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Pexa-Client": "test", ...headers },
    body,
  });
  return { status: response.status, text: await response.text() };
}

test("calls round-trip through the real dispatcher", async () => {
  assert.deepEqual(await bindings.commands.appIcons(), [
    { choice: "warm-reveal", name: "Warm Reveal" },
    { choice: "inside-out", name: "Inside Out" },
    { choice: "plum-anchor", name: "Plum Anchor" },
  ]);
  assert.deepEqual(await bindings.commands.guide(), { opened: false, finished: false, declined: false });
  assert.equal(await bindings.commands.offerQuickLook(true), null);
  await assert.rejects(
    bindings.commands.offerQuickLook("yes"),
    (e) => e === 'invalid args `offered` for command `offer_quick_look`: invalid type: string "yes", expected a boolean',
  );
});

test("the host refuses what the application refuses, and calls from elsewhere", async () => {
  assert.deepEqual(await post("", "{}"), { status: 400, text: '"Command  not found"' });
  assert.deepEqual(await post("App_icons", "{}"), { status: 400, text: '"Command App_icons not found"' });
  assert.deepEqual(await post("app_icons", "{}", { "X-Pexa-Window": "practice" }), {
    status: 400,
    text: '"practice reaches no command"',
  });
  assert.equal((await post("app_icons", "{}", { Origin: "http://example.com" })).status, 403);
  assert.equal((await post("app_icons", "{}", { "X-Pexa-Client": "" })).status, 403);
  const page = await fetch(`${origin}/`);
  assert.equal(page.status, 200);
  assert.match(page.headers.get("content-security-policy"), /default-src 'self'/);
});

test("the host answers uncompressed whatever encodings the browser offers", async () => {
  for (const offered of ["br", "gzip", "gzip, deflate, br"]) {
    const page = await fetch(`${origin}/`, { headers: { "Accept-Encoding": offered } });
    assert.equal(page.status, 200);
    assert.equal(page.headers.get("content-encoding"), null, `the page file, offered ${offered}`);
    const reply = await fetch(`${origin}/ipc/app_icons`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Pexa-Client": "test", "Accept-Encoding": offered },
      body: "{}",
    });
    assert.equal(reply.status, 200);
    assert.equal(reply.headers.get("content-encoding"), null, `a call's reply, offered ${offered}`);
    assert.match(await reply.text(), /warm-reveal/);
  }
});

test("channel values reach the handler in index order, then the channel ends", () => {
  const seen = [];
  const channel = new bindings.Channel((value) => seen.push(value));
  assert.equal(JSON.stringify({ progress: channel }), `{"progress":"__CHANNEL__:${channel.id}"}`);
  const deliver = (message) => globalThis.__PEXA_BRIDGE__.channel(channel.id, message);
  deliver({ message: "second", index: 1 });
  deliver({ end: true, index: 3 });
  assert.deepEqual(seen, []);
  deliver({ message: "first", index: 0 });
  assert.deepEqual(seen, ["first", "second"]);
  deliver({ message: "third", index: 2 });
  assert.deepEqual(seen, ["first", "second", "third"]);
  deliver({ message: "late", index: 4 });
  assert.deepEqual(seen, ["first", "second", "third"]);
});

test("events reach listeners of their name only, and unlisten stops them", async () => {
  const heard = [];
  const stop = await bindings.events.tileZoom.listen((e) => heard.push([e.event, e.payload]));
  await bindings.events.search.listen(() => heard.push(["search"]));
  globalThis.__PEXA_BRIDGE__.event("tile-zoom", { larger: true });
  stop();
  globalThis.__PEXA_BRIDGE__.event("tile-zoom", { larger: false });
  assert.deepEqual(heard, [["tile-zoom", { larger: true }]]);
  assert.equal(bindings.QUICK_LOOK_ITEM, "quick-look");
});

test("the host carries events to each page on its stream", async () => {
  const controller = new AbortController();
  const stream = await fetch(`${origin}/events?client=stream-test&window=main`, { signal: controller.signal });
  assert.equal(stream.headers.get("content-type"), "text/event-stream");
  const sent = await fetch(`${origin}/test/emit?name=show-uploaded-job`, { method: "POST", body: '{"job":12}' });
  assert.equal(sent.status, 204);
  const reader = stream.body.getReader();
  const decoder = new TextDecoder();
  let text = "";
  while (!text.includes("show-uploaded-job")) {
    const { value, done } = await reader.read();
    assert.ok(!done, "the stream ended");
    text += decoder.decode(value);
  }
  const line = text.split("\n").find((l) => l.startsWith("data: ") && l.includes("show-uploaded-job"));
  assert.deepEqual(JSON.parse(line.slice(6)), { kind: "event", name: "show-uploaded-job", payload: { job: 12 } });
  controller.abort();
});
