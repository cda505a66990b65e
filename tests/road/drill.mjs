// Crash drills on a made-up shoot: the browser host (the program) is killed with SIGKILL at a
// seeded random moment of writing the codes, of putting the photos back and of the upload, started
// again over the same data folder, and the work resumed through the page as an operator would
// (sign in, open the job, press the same control again, or look at the uploads board).
//
//   node drill.mjs [N]      N drills (PEXA_DRILL_N, else 10); the seed is PEXA_DRILL_SEED (else 1)
//
// A drill is one kill: drill 1 kills in the write, drill 2 in the reset, drill 3 in the upload, and
// so on in turn (the write and reset drills run first). Its moment is a seeded count of files done
// as the page's progress line shows it, or in the upload a seeded count of photos and filings the
// platform holds and a seeded wait under 300 ms.
//
// After every kill each photo file is either its original bytes or the bytes an unbroken write of
// its codes gives (read back: the codes in EXIF, XMP and IPTC); after every resumed put-back each is
// its original byte for byte; after the upload the stand-in holds every written photo exactly once,
// in its album, under exactly its passwords, and no album twice. PEXA_DRILL_PHASES=commit,putBack
// leaves the upload out. The figures (kills per phase, damaged files, missing and duplicated uploads,
// duration) are printed and kept in $PEXA_ROAD_OUT/drill.json. Exit 0 when every check held, 1 when
// one did not, 77 when a tool is missing.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import {
  answerPicker,
  endToEndTools,
  launchChromium,
  listening,
  openPage,
  signedInPage,
  signIn,
  startHost as startHostOn,
  stopAll,
  workPastWelcome,
} from "../../web/tests/browser/launch.mjs";
import {
  codePlaces,
  codesIn,
  codesShown,
  confirmSheet,
  confirmUpload,
  digest,
  downloadJob,
  LOGIN,
  makeShoot,
  PASSWORD,
  platformFindings,
  pressToTheEnd,
  refusedForScan,
  reportRun,
  reset,
  resetPhotos,
  scanAtRest,
  scanCards,
  seedStandin,
  shootProgram as shootProgramOrSkip,
  SMALL_SHOOT,
  STEP,
  uploadedAndFiled,
  uploadRow,
  writeCodes,
  written,
} from "./shoot_road.mjs";

const tools = await endToEndTools();
const shootProgram = shootProgramOrSkip();
const N = Number(process.argv[2] ?? process.env.PEXA_DRILL_N ?? 10);
const SEED = Number(process.env.PEXA_DRILL_SEED ?? 1);
// The phases drilled, in turn (PEXA_DRILL_PHASES, a comma list of commit, putBack and upload).
const PHASES = (process.env.PEXA_DRILL_PHASES ?? "commit,putBack,upload").split(",");
if (PHASES.length === 0 || PHASES.some((p) => !["commit", "putBack", "upload"].includes(p))) {
  console.log(`PEXA_DRILL_PHASES names commit, putBack and upload, not ${process.env.PEXA_DRILL_PHASES}`);
  process.exit(2);
}
// The upload goes into one album per group, so that kills fall while several albums are made.
const ALBUMS = "By group";
// The keyring outlives a kill, as the system's does: every host of the drill keeps its secret
// items under this key.
const KEYRING = "5e".repeat(32);

// A seeded draw in [0, 1) (mulberry32).
let state = SEED >>> 0;
function draw() {
  state = (state + 0x6d2b79f5) >>> 0;
  let t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const below = (n) => Math.floor(draw() * n);

const started = Date.now();
const work = workPastWelcome("pexa-drill-");
const data = join(work, "data");
const shootDir = join(work, "shoot");
const figures = { drills: N, seed: SEED, phases: PHASES.join(","), kills: { commit: 0, putBack: 0, upload: 0 }, lateKills: { commit: 0, putBack: 0, upload: 0 }, notOffered: { commit: 0, putBack: 0 } };
const faults = [];
const fault = (text) => {
  faults.push(text);
  console.log(`FAULT: ${text}`);
};
let standin;
let platform;
let host;
let origin;
let browser;
let page;
let truth;
let roster;
let originals;
const pageErrors = [];

const photoPath = (file) => join(shootDir, file);
const person = (id) => truth.people.find((p) => p.id === id);

async function startHost() {
  ({ host, origin } = await startHostOn(tools, data, platform, ["--keyring-key", KEYRING]));
}

// Kills the host outright and waits for it to be gone.
async function killHost() {
  const gone = new Promise((resolve) => host.once("exit", resolve));
  host.kill("SIGKILL");
  await gone;
}

// A fresh page of the host, signed in where the host asks for it, with the job open.
async function openJob() {
  await page?.close().catch(() => {});
  page = await openPage(browser, origin, pageErrors);
  await page.setViewportSize({ width: 1280, height: 1600 });
  const form = page.getByRole("form", { name: "Sign in" });
  const jobs = page.getByRole("grid", { name: "Jobs" }).getByRole("row").first();
  const codes = page.getByRole("region", { name: "Access codes" });
  await form.or(jobs).or(codes).first().waitFor({ timeout: STEP });
  if (await form.isVisible()) {
    await signIn(page, LOGIN, PASSWORD);
    await jobs.or(codes).first().waitFor({ timeout: STEP });
  }
  // The list may draw itself again under the double click, which is then made again.
  const row = page.getByRole("grid", { name: "Jobs" }).getByRole("row").filter({ hasText: truth.client }).filter({ hasText: roster.job.name });
  const deadline = Date.now() + STEP;
  while (!(await codes.isVisible())) {
    if (Date.now() > deadline) throw new Error("the job did not open");
    if (await row.isVisible()) await row.dblclick({ timeout: 5000 }).catch(() => {});
    await codes.waitFor({ timeout: 5000 }).catch(() => {});
  }
}

// Kills the host, starts it again over the same data folder and opens the job again.
async function crashAndReopen() {
  const t0 = Date.now();
  await killHost();
  await startHost();
  const t1 = Date.now();
  await openJob();
  if (process.env.PEXA_DRILL_TRACE) console.log(`  restart ${t1 - t0} ms, job open ${Date.now() - t1} ms`);
}

// Waits until the page's progress line counts at least `target` done of the leg named by `verb`
// ("Writing", "Resetting"): answers "reached", or "ended" where the run ended first (`end`
// announced), or "refused" where the press was refused for a running scan.
async function progressReaches(verb, target, end) {
  return page.evaluate(
    async ([verb, target, source, flags, refusal]) => {
      const ended = new RegExp(source, flags);
      const at = new RegExp(`^${verb} (\\d+) of \\d+…$`);
      for (;;) {
        const line = document.querySelector(".message.progress")?.textContent ?? "";
        const m = at.exec(line);
        if (m && Number(m[1]) >= target) return "reached";
        const said = [...document.querySelectorAll('[role="status"]')].map((s) => s.textContent ?? "");
        if (said.some((s) => ended.test(s))) return "ended";
        if ((document.querySelector(".commit-controls")?.textContent ?? "").includes(refusal)) return "refused";
        await new Promise((r) => setTimeout(r, 5));
      }
    },
    [verb, target, end.source, end.flags, refusedForScan],
  );
}

// Presses the control of a leg (writing or resetting), kills the host once the progress line counts
// a seeded number of files done, opens the job again and looks at every file.
async function killedLeg(coded, phase, press, verb, end) {
  const at = below(coded.size);
  for (;;) {
    await press(page, STEP);
    const came = await progressReaches(verb, at, end);
    if (came === "refused") {
      await scanAtRest(page, STEP);
      continue;
    }
    if (came === "ended") figures.lateKills[phase]++;
    break;
  }
  await crashAndReopen();
  figures.kills[phase]++;
  checkFiles(`killed ${verb.toLowerCase()} at ${at}`, coded, null);
  return ` killed ${verb.toLowerCase()} at ${at}`;
}

// Runs a write or a reset to its end. After a kill the operator presses its control again where the
// page, once it has read what the job holds, offers it; where it is not offered, the kill came after
// the last file, and every file must be as the run leaves it.
async function resume(coded, killed, control, press, done, want) {
  const what = want === "written" ? "write" : "reset";
  if (!killed) {
    await pressToTheEnd(page, press, done, STEP);
    checkFiles(`the ${what}`, coded, want);
    return;
  }
  const controls = page.getByRole("region", { name: "Access codes" });
  const offered = controls.getByRole("button", { name: control });
  await page.waitForFunction(
    () => [...document.querySelectorAll(".commit-controls button")].some((b) => !b.disabled),
    null,
    { timeout: STEP, polling: 100 },
  );
  // A press after the last file was done finds nothing left to do.
  const nothing = want === "written" ? "Nothing was written" : "Nothing was reset";
  if (await offered.isEnabled()) await pressToTheEnd(page, press, new RegExp(`${done.source}|^${nothing}\\.$`), STEP);
  else figures.notOffered[want === "written" ? "commit" : "putBack"]++;
  checkFiles(`the ${what} resumed`, coded, want);
}

// The photo files as they lie: each is original, written (the bytes of an unbroken write), or
// damaged (anything else).
function fileStates(coded) {
  const out = { original: 0, written: 0, damaged: [] };
  for (const p of truth.photos) {
    const d = digest(photoPath(p.file));
    if (d === originals[p.file]) out.original++;
    else if (coded.get(p.file)?.digest === d) out.written++;
    else out.damaged.push(p.file);
  }
  return out;
}

// Reads the written photos back: every code its file carries in EXIF, XMP and IPTC (PNGs: in the
// file), and none of anybody it does not show.
function readBack(coded) {
  for (const [file, { codes }] of coded) {
    const p = truth.photos.find((q) => q.file === file);
    // The drill moves no wrongly tapped photo and hides no stray: a photo may carry its tap's code.
    const allowed = [...codesShown(truth, p), ...(p.tapped ? [person(p.tapped).code] : [])];
    if (codes.length === 0) fault(`${file} was written but carries no code`);
    for (const c of codes) if (!allowed.includes(c)) fault(`${file} (${p.kind}) carries ${c}`);
    if (file.endsWith(".PNG")) continue;
    const places = codePlaces(readFileSync(photoPath(file)));
    for (const place of ["exif", "xmp", "iptc"])
      for (const c of codes) if (!places[place]?.includes(c)) fault(`${file}: ${place} is ${places[place]}, without ${c}`);
  }
}

const damaged = new Set();
function checkFiles(when, coded, want) {
  const s = fileStates(coded);
  for (const f of s.damaged) {
    damaged.add(f);
    fault(`${when}: ${f} is neither its original nor its written bytes`);
  }
  if (want === "original" && s.original !== truth.photos.length) fault(`${when}: ${truth.photos.length - s.original} photos are not their original bytes`);
  if (want === "written" && s.written !== coded.size) fault(`${when}: ${coded.size - s.written} of ${coded.size} written photos are not written`);
}

async function run() {
  ({ truth, roster, originals } = makeShoot(shootProgram, shootDir, SMALL_SHOOT));
  figures.photos = truth.photos.length;
  standin = spawn(tools.standinProgram, ["--user", `${LOGIN}:${PASSWORD}:${truth.studio}`], { stdio: ["ignore", "pipe", "inherit"] });
  platform = await listening(standin, "the stand-in");
  await seedStandin(platform, shootDir, truth, roster);
  await startHost();
  browser = await launchChromium(tools.chromium, tools.browserPath);

  // Up to the write: sign in, download the job, scan both cards.
  page = await signedInPage(browser, origin, LOGIN, PASSWORD, pageErrors);
  await downloadJob(page, truth, STEP);
  await scanCards(page, (paths) => answerPicker(origin, paths), truth.bodies.map((b) => join(shootDir, b.folder)), truth.photos.length, STEP);

  // One unbroken write gives the bytes every written file must have; one unbroken reset puts them back.
  await pressToTheEnd(page, writeCodes, written, STEP);
  const coded = new Map();
  for (const p of truth.photos) {
    const path = photoPath(p.file);
    const d = digest(path);
    if (d !== originals[p.file]) coded.set(p.file, { digest: d, codes: codesIn(truth, readFileSync(path)) });
  }
  figures.written = coded.size;
  readBack(coded);
  await pressToTheEnd(page, resetPhotos, reset, STEP);
  checkFiles("after the first reset", coded, "original");
  if (faults.length > 0) return;

  // Drill i kills in the commit, the put-back or the upload, in turn. The write and reset drills
  // come first, each write drill followed by a reset (a drill of its own where its turn is due).
  const phases = Array.from({ length: N }, (_, i) => PHASES[i % PHASES.length]);
  const count = (phase) => phases.filter((p) => p === phase).length;
  const uploads = count("upload");
  for (let i = 0; i < Math.max(count("commit"), count("putBack")); i++) {
    const t0 = Date.now();
    let line = `write/reset ${i + 1}:`;
    // A kill while the codes are written, then the write pressed again.
    const killWrite = i < count("commit");
    if (killWrite) line += await killedLeg(coded, "commit", writeCodes, "Writing", written);
    await resume(coded, killWrite, "Write Codes into Photos…", writeCodes, written, "written");
    // A kill while the photos are put back, then the reset pressed again.
    const killReset = i < count("putBack");
    if (killReset) line += await killedLeg(coded, "putBack", resetPhotos, "Resetting", reset);
    await resume(coded, killReset, "Reset Photos…", resetPhotos, reset, "original");
    console.log(`${line} of ${coded.size} (${((Date.now() - t0) / 1000).toFixed(1)} s)`);
  }
  figures.writeResetSeconds = (Date.now() - started) / 1000;
  if (uploads === 0) return;

  // The upload: written once more, confirmed, and killed when the platform holds a seeded count of
  // its photos and their filings (and a seeded moment after it), so kills fall while the photos are
  // sent and while they are filed.
  await pressToTheEnd(page, writeCodes, written, STEP);
  checkFiles("written for the upload", coded, "written");
  const scheme = await confirmUpload(page, STEP, { origin, scheme: ALBUMS });
  const uploadStarted = Date.now();
  // The job's row once its run has ended, cleanly or not.
  const rowEnded = /^(Uploaded|Unfinished|Stopped)/;
  // How far the upload has come on the platform: the photos it holds and their filings made.
  const held = async () => {
    const { photos, filings } = await (await fetch(`${platform}/_standin/uploads`)).json();
    return photos.length + filings.reduce((n, f) => n + f.photos.length, 0);
  };
  const filings = [...coded.values()].reduce((n, c) => n + c.codes.length, 0);
  const targets = Array.from({ length: uploads }, () => below(coded.size + filings + 1)).sort((a, b) => a - b);
  let shown = "";
  for (const [k, target] of targets.entries()) {
    const { status } = await uploadRow(page, truth.job, STEP);
    let ended = false;
    const deadline = Date.now() + 2 * STEP;
    for (;;) {
      if ((await held()) >= target) break;
      shown = ((await status.textContent({ timeout: STEP })) ?? "").trim();
      if (rowEnded.test(shown)) {
        ended = true;
        break;
      }
      if (Date.now() > deadline) throw new Error(`the platform never held ${target} photos and filings; the row says "${shown}"`);
      await new Promise((r) => setTimeout(r, 10));
    }
    if (!ended) await new Promise((r) => setTimeout(r, below(300)));
    shown = ((await status.textContent({ timeout: STEP })) ?? "").trim();
    if (rowEnded.test(shown)) ended = true;
    if (ended) figures.lateKills.upload++;
    const holding = await held();
    await crashAndReopen();
    figures.kills.upload++;
    checkFiles(`upload kill ${k + 1}`, coded, "written");
    console.log(`upload kill ${k + 1} at ${target} photos and filings held (${holding} when killed): the row said "${shown}"`);
    await resumeUpload();
  }
  const { status } = await uploadRow(page, truth.job, STEP);
  const deadline = Date.now() + 2 * STEP;
  for (;;) {
    const before = shown;
    shown = ((await status.textContent({ timeout: STEP })) ?? "").trim();
    if (process.env.PEXA_DRILL_TRACE && shown !== before) console.log(`  ${Date.now() - uploadStarted} ms: ${shown}`);
    if (rowEnded.test(shown) || Date.now() > deadline) break;
    await page.waitForTimeout(250);
  }
  figures.uploadSeconds = (Date.now() - uploadStarted) / 1000;
  figures.uploadEnded = shown;
  if (!uploadedAndFiled.test(shown)) fault(`the job's upload row says "${shown}"`);
  const found = await platformFindings(platform, truth, roster, new Map([...coded].map(([f, c]) => [f, c.codes])), scheme);
  figures.missingUploads = found.missing.length;
  figures.duplicatedUploads = found.twice.length;
  figures.albums = found.albums;
  for (const f of found.faults) fault(`on the platform: ${f}`);

  await pressToTheEnd(page, resetPhotos, reset, STEP);
  checkFiles("the last reset", coded, "original");
}

// After a kill mid-upload: the operator opens the uploads board; a job the kill left unfinished
// is uploaded again from its row, a job still queued goes on by itself.
async function resumeUpload() {
  const { row, status } = await uploadRow(page, truth.job, STEP);
  await status.waitFor({ timeout: STEP });
  const again = row.getByRole("button", { name: /^Upload .* Again…$/ });
  if (process.env.PEXA_DRILL_TRACE) console.log(`  after the restart the row says "${(await status.textContent())?.trim()}"`);
  if (await again.isVisible()) {
    // The row's Upload Again… opens the sheet itself.
    await again.click({ timeout: STEP });
    await confirmSheet(page, STEP, async () => {}, { origin, scheme: ALBUMS });
  }
}

let failedWith = null;
try {
  await run();
} catch (e) {
  failedWith = e;
  console.log(e);
} finally {
  figures.damagedFiles = damaged.size;
  figures.faults = faults.length;
  figures.pageErrors = pageErrors.length;
  figures.seconds = (Date.now() - started) / 1000;
  await reportRun("drill", "the crash drill's figures", figures, { failed: failedWith, page, kept: { faults } });
  await stopAll({ browser, host, standin }, work);
}
process.exit(failedWith || faults.length > 0 || pageErrors.length > 0 ? 1 : 0);
