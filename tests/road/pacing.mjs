// The plain client's time for an upload's requests, against a stand-in of its own: the measure
// the waits hold an upload to (see pacing in waits.bench.mjs). The client runs in a process of its
// own (pace_client.mjs), away from its caller's pauses (a shoot and a platform's log held, collected
// on a loaded machine). Its stand-in waits a minute for a connection's first request, where the
// day's cuts a connection that stood a second without one: on a loaded machine the client itself
// may stand still over a second with ten connections open, and the plain client, unlike the
// engine, does not send a cut request again. The stand-in and the client both end here, whether
// the measure is taken or fails.
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { listening } from "../../web/tests/browser/launch.mjs";
import { ended } from "./shoot_road.mjs";

// `files` posted as photos, then `others` small requests, 10 at a time each; `user` is the
// stand-in's LOGIN:PASSWORD:STUDIO, `started(client, base)` is told of the client's process once it
// runs and of the stand-in's address.
// Answers {ms, photosMs, stillMs}; a failed request throws the client's word for it.
export async function pace(standinProgram, user, files, others, work, started = () => {}) {
  const studio = Number(user.slice(user.lastIndexOf(":") + 1));
  const standin = spawn(standinProgram, ["--user", user, "--idle", "60"], { stdio: ["ignore", "pipe", "inherit"] });
  let client = null;
  try {
    const base = await listening(standin, "the pacing stand-in");
    // On a connection of its own too: one kept open would hold the stand-in's end its minute.
    const made = await fetch(`${base}/_standin/upload-job`, { method: "POST", headers: { connection: "close" }, body: JSON.stringify({ job: 9, account: studio, albums: [{ name: "pace" }], keepBytes: false }) });
    if (!made.ok) throw new Error(`the pacing stand-in answered ${made.status} to its job`);
    const album = (await made.json()).albums[0];
    const job = join(work, "pace.json");
    writeFileSync(job, JSON.stringify({ base, album, files, others }));
    client = spawn(process.execPath, [join(import.meta.dirname, "pace_client.mjs"), job], { stdio: ["ignore", "pipe", "pipe"] });
    started(client, base);
    let out = "";
    let err = "";
    client.stdout.on("data", (d) => (out += d));
    client.stderr.on("data", (d) => (err += d));
    const code = await new Promise((resolve, reject) => {
      client.once("error", reject);
      client.once("close", (c, signal) => resolve(c ?? signal));
    });
    if (code !== 0) throw new Error(err.trim().split("\n").at(-1) || `the pacing client ended with ${code}`);
    return JSON.parse(out.trim().split("\n").at(-1));
  } finally {
    await ended(client);
    await ended(standin);
  }
}
