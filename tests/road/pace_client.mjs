// The plain client that times what the engine's pacing allows, in a process of its own (see
// pacing in waits.bench.mjs): the photos named in the job file posted 10 at a time to the stand-in,
// then as many small requests as it names, 10 at a time, each on a connection of its own as Node's
// fetch opens them against the stand-in. The stand-in closes a connection whose first request
// has not come within a second of its opening: nothing here holds the process up that long (the
// photos are read off the disk without blocking it), or the nine connections opened beside a
// read would be cut.
//
//   node tests/road/pace_client.mjs JOB.json
//
// with JOB.json {"base","album","files":[paths],"others":n}. Prints {"ms","photosMs"} on its last
// line; any request that fails or is refused ends it with the failure on stderr and exit code 1.
import { readFileSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { basename } from "node:path";

const { base, album, files, others } = JSON.parse(readFileSync(process.argv[2], "utf8"));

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
    const r = await fetch(`${base}/v4`, { method: "POST", body: form });
    await r.arrayBuffer();
    if (!r.ok) throw new Error(`the pacing stand-in answered ${r.status} to photo ${i + 1} of ${files.length}`);
  });
  const photosMs = Date.now() - began;
  await tenAtATime(others, async () => {
    const r = await fetch(`${base}/_standin/receiving`);
    await r.arrayBuffer();
    if (!r.ok) throw new Error(`the pacing stand-in answered ${r.status} to a small request`);
  });
  console.log(JSON.stringify({ ms: Date.now() - began, photosMs }));
} catch (e) {
  const cause = e.cause ? ` (${e.cause.code ?? ""} ${e.cause.message ?? ""})` : "";
  console.error(`the pacing client failed: ${e.message}${cause}`);
  process.exit(1);
}
