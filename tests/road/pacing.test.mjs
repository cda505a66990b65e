// The pacing measure taken through a pause of its client: on a loaded machine the client's process
// may stand still over a second while ten of its connections are open, and the measure must still
// be taken (the stand-in once cut those connections and the whole day's waits stopped there).
// Here the client is stopped for two seconds once the stand-in holds some of its photos, in its
// photos and once they are all in, in its small requests; each run ends with every request
// answered and the pause told as its stand-still.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pace } from "./pacing.mjs";

const standinProgram = process.env.PEXA_STANDIN;
if (!standinProgram) {
  console.log("pexa-standin is missing (PEXA_STANDIN)");
  process.exit(77);
}

const work = mkdtempSync(join(tmpdir(), "pexa-pacing-"));
try {
  const files = Array.from({ length: 4 }, (_, i) => {
    const file = join(work, `IMG_000${i}.jpg`);
    writeFileSync(file, Buffer.alloc(6000 + i, i));
    return file;
  });
  const PAUSE = 2000;
  const cases = [
    { name: "in its photos", photos: 2000, others: 10, stopAt: 20 },
    { name: "in its small requests", photos: 10, others: 6000, stopAt: 10 },
  ];
  // The photos the stand-in holds so far.
  const held = async (base) => {
    const r = await fetch(`${base}/_standin/upload-state?job=9`, { headers: { connection: "close" } });
    return (await r.json()).albums.reduce((n, a) => n + a.photos.length, 0);
  };
  for (const c of cases) {
    const sent = Array.from({ length: c.photos }, (_, i) => files[i % files.length]);
    const stops = [];
    const took = await pace(standinProgram, "anna@studio.de:pass:42", sent, c.others, work, (client, base) => {
      stops.push((async () => {
        while ((await held(base)) < c.stopAt) await new Promise((resolve) => setTimeout(resolve, 10));
        client.kill("SIGSTOP");
        await new Promise((resolve) => setTimeout(resolve, PAUSE));
        return client.kill("SIGCONT");
      })());
    });
    assert.ok(await stops[0], `${c.name}: the client was stopped and went on`);
    assert.ok(took.ms > PAUSE, `${c.name}: the pause falls inside the measure (${took.ms} ms)`);
    assert.ok(took.stillMs >= PAUSE - 200, `${c.name}: the pause is told as the client's stand-still (${took.stillMs} ms)`);
    console.log(`${c.name}: ${took.ms} ms, still ${took.stillMs} ms`);
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
