// The plain client that times what the engine's pacing allows, in a process of its own (see
// pacing in waits.bench.mjs): the photos named in the job file posted 10 at a time to the stand-in,
// then as many small requests as it names, 10 at a time, each on a connection of its own (asked
// with "Connection: close"). On a loaded machine this process may stand still for a second or more
// (not scheduled, its pages read back in); the stand-in it runs against waits long enough for a
// connection's first request that a connection opened before such a pause is not cut. How long
// the process stood still at most is told beside the time.
//
//   node tests/road/pace_client.mjs JOB.json
//
// with JOB.json {"base","album","files":[paths],"others":n}. Prints {"ms","photosMs","stillMs"} on
// its last line; any request that fails or is refused ends it with the failure on stderr and exit
// code 1.
import { readFileSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { basename } from "node:path";

const { base, album, files, others } = JSON.parse(readFileSync(process.argv[2], "utf8"));
const own = { connection: "close" };

// The longest stretch this process's loop did not come round: a tick each 50 ms.
const TICK = 50;
let stillMs = 0;
let ticked = Date.now();
setInterval(() => {
  const now = Date.now();
  stillMs = Math.max(stillMs, now - ticked - TICK);
  ticked = now;
}, TICK).unref();

const tenAtATime = async (n, one) => {
  let next = 0;
  await Promise.all(Array.from({ length: 10 }, async () => {
    while (next < n) await one(next++);
  }));
};

try {
  const began = Date.now();
  await tenAtATime(files.length, async (i) => {
    const form = new FormData();
    form.set("type", "individual");
    form.set("gallery_id", String(album));
    form.set("order", "1");
    form.set("file", new Blob([await readFile(files[i])], { type: "image/jpeg" }), basename(files[i]));
    const r = await fetch(`${base}/v4`, { method: "POST", body: form, headers: own });
    await r.arrayBuffer();
    if (!r.ok) throw new Error(`the pacing stand-in answered ${r.status} to photo ${i + 1} of ${files.length}`);
  });
  const photosMs = Date.now() - began;
  await tenAtATime(others, async () => {
    const r = await fetch(`${base}/_standin/receiving`, { headers: own });
    await r.arrayBuffer();
    if (!r.ok) throw new Error(`the pacing stand-in answered ${r.status} to a small request`);
  });
  console.log(JSON.stringify({ ms: Date.now() - began, photosMs, stillMs }));
} catch (e) {
  const cause = e.cause ? ` (${e.cause.code ?? ""} ${e.cause.message ?? ""})` : "";
  console.error(`the pacing client failed: ${e.message}${cause}; it stood still ${Math.max(stillMs, Date.now() - ticked - TICK)} ms at most`);
  process.exit(1);
}
