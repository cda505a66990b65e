// Crash drills on a made-up shoot: the browser host (the program) is killed with SIGKILL at a
// seeded random moment of writing the codes, of putting the photos back and of the upload, started
// again over the same data folder, and the work resumed through the page as an operator would
// (sign in, open the job, press the same control again, or look at the uploads board). The day goes
// on after the upload as a studio meets it: a late card brings photos held back from the first scan,
// the job is scanned again, an uploaded photo is moved to another name, the codes are written again
// and the job is uploaded again; kills fall there too, in the scan (continued, or pressed again,
// after the restart), in the second write and in the second upload.
//
//   node drill.mjs [N]      N drills (PEXA_DRILL_N, else 10); the seed is PEXA_DRILL_SEED (else 1)
//
// A drill is one kill: drill 1 kills in the write, drill 2 in the reset, drill 3 in the upload,
// drill 4 in the scan of the late card, drill 5 in the second write, drill 6 in the second upload,
// and so on in turn (the write and reset drills run first, then the upload, then the day after it).
// Its moment is a seeded count of files done as the page's progress line or the scan band shows it,
// or in an upload a seeded count of photos and filings the platform holds and a seeded wait under
// 300 ms.
//
// After every kill each photo file is either its original bytes or the bytes an unbroken write of
// its codes gives (read back: the codes in EXIF, XMP and IPTC); a late photo, and the moved one,
// have no unbroken write to compare with until the second write has ended: their codes must read
// back in all three places, and none of anybody else. After every resumed put-back each file is its
// original byte for byte and no temporary of Pexa's (".pexa-writing") is left beside the photos;
// after each upload the stand-in holds every written photo exactly once, in its album, under
// exactly its passwords (the moved photo under its new name's), and no album twice. The cards are on
// an exFAT card image mounted through FUSE, in a mount namespace of the drill's own
// (PEXA_ROAD_CARDS names another kind of disk, as for the road); the data folder is on the
// machine's disk.
// PEXA_DRILL_PHASES (a comma list of commit, putBack, upload, rescan, writeAgain and uploadAgain)
// drills only those; the day after the upload is left out where none of its phases is named. The
// figures (kills per phase, damaged files, temporaries left, missing and duplicated uploads,
// duration) are printed and kept in $PEXA_ROAD_OUT/drill.json. Exit 0 when every check held, 1 when
// one did not, 77 when a tool is missing.
import { spawn } from "node:child_process";
import { mkdirSync, readFileSync, renameSync } from "node:fs";
import { basename, join } from "node:path";
import {
  answerPicker,
  choosePopup,
  popupChoicesNotTaken,
  finishingArrow,
  launchChromium,
  listening,
  openPage,
  popupRows,
  signedInPage,
  signIn,
  startHost as startHostOn,
  stopAll,
} from "../../web/tests/browser/launch.mjs";
import {
  codesIn,
  codesShown,
  confirmSheet,
  confirmUpload,
  digest,
  downloadJob,
  ended,
  LOGIN,
  makeShoot,
  misread,
  PASSWORD,
  platformFindings,
  pressToTheEnd,
  refusedForScan,
  reportRun,
  reset,
  resetPhotos,
  runOnCards,
  scanAtRest,
  scanCards,
  seedStandin,
  SMALL_SHOOT,
  STEP,
  temporariesIn,
  thrownBy,
  uploadedAndFiled,
  uploadRow,
  rowSays,
  writeCodes,
  written,
} from "./shoot_road.mjs";
import { latePhotos, movedAfterUpload, narrowedTo } from "./road.mjs";

const started = Date.now();
// The small shoot is a few MB.
const { tools, shootProgram, work, data, cardDisk, shootDir, lateDir, faults, fault } = await runOnCards("pexa-drill-", "exfat", 64);
const N = Number(process.argv[2] ?? process.env.PEXA_DRILL_N ?? 10);
const SEED = Number(process.env.PEXA_DRILL_SEED ?? 1);
// The phases drilled, in turn (PEXA_DRILL_PHASES, a comma list of them).
const ALL_PHASES = ["commit", "putBack", "upload", "rescan", "writeAgain", "uploadAgain"];
const PHASES = (process.env.PEXA_DRILL_PHASES ?? ALL_PHASES.join(",")).split(",");
if (PHASES.length === 0 || PHASES.some((p) => !ALL_PHASES.includes(p))) {
  console.log(`PEXA_DRILL_PHASES names ${ALL_PHASES.join(", ")}, not ${process.env.PEXA_DRILL_PHASES}`);
  process.exit(2);
}
// The day goes on after the upload where one of its phases is drilled.
const SECOND_DAY = PHASES.some((p) => ["rescan", "writeAgain", "uploadAgain"].includes(p));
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

const byPhase = () => Object.fromEntries(ALL_PHASES.map((p) => [p, 0]));
const figures = {
  cardsOn: cardDisk.fileSystem,
  drills: N,
  seed: SEED,
  phases: PHASES.join(","),
  kills: byPhase(),
  lateKills: byPhase(),
  notOffered: { commit: 0, putBack: 0, writeAgain: 0 },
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
// The late card's photos, held back in a folder beside the shoot until the day goes on after the
// upload; while they are held back they are no photo of the job.
let late = [];
const heldBack = new Set();
// Photos whose written bytes no unbroken write has given yet (the late ones and the moved one,
// until the second write has ended): file → the codes they may carry.
const unsettled = new Map();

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
  // The upload control's arrow stands on the job's page once its names are shown.
  const codes = finishingArrow(page);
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
// `size` is how many files the leg has to do.
async function killedLeg(coded, phase, press, verb, end, size = coded.size) {
  const at = below(size);
  for (;;) {
    await press(page, STEP, choose);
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

// Chooses a row of the host's native menu `open` brings up (null while the row is dim with
// `enabled`), as the write and the reset are chosen from the upload control's menu.
const choose = (open, title, options) => choosePopup(origin, open, title, options);

// Whether the page, once it has read what the job holds, offers the control of a write or a reset:
// the upload control's menu is opened until it offers one of the two.
async function offered(control) {
  const deadline = Date.now() + STEP;
  for (;;) {
    const rows = await popupRows(origin, () => finishingArrow(page).click({ timeout: STEP }));
    const offers = rows.filter((r) => r.enabled && (r.title === "Write Codes into Photos…" || r.title === "Reset Photos…"));
    if (offers.length > 0) return offers.some((r) => r.title === control);
    if (Date.now() > deadline) throw new Error("the page offers neither the write nor the reset");
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Runs a write or a reset to its end. After a kill the operator presses its control again where the
// page, once it has read what the job holds, offers it; where it is not offered, the kill came after
// the last file, and every file must be as the run leaves it.
async function resume(coded, killed, control, press, done, want) {
  const what = want === "written" ? "write" : "reset";
  if (!killed) {
    await pressToTheEnd(page, press, done, STEP, choose);
    checkFiles(`the ${what}`, coded, want);
    return;
  }
  // A press after the last file was done finds nothing left to do.
  const nothing = want === "written" ? "Nothing was written" : "Nothing was reset";
  if (await offered(control)) await pressToTheEnd(page, press, new RegExp(`${done.source}|^${nothing}\\.$`), STEP, choose);
  else figures.notOffered[want === "written" ? (unsettled.size > 0 ? "writeAgain" : "commit") : "putBack"]++;
  checkFiles(`the ${what} resumed`, coded, want);
}

// The photo files as they lie: each is original, written (the bytes of an unbroken write), fresh
// (an unsettled photo whose codes read back), or damaged (anything else). An unsettled photo may
// also still hold the bytes its first write gave it.
function fileStates(coded) {
  const out = { original: 0, written: 0, fresh: [], damaged: [] };
  for (const p of truth.photos) {
    if (heldBack.has(p.file)) continue;
    const d = digest(photoPath(p.file));
    if (d === originals[p.file]) out.original++;
    else if (coded.get(p.file)?.digest === d) {
      if (!unsettled.has(p.file)) out.written++;
    } else if (unsettled.has(p.file) && misread(p.file, photoPath(p.file), codesIn(truth, readFileSync(photoPath(p.file))), unsettled.get(p.file)).length === 0) out.fresh.push(p.file);
    else out.damaged.push(p.file);
  }
  return out;
}

// Reads the written photos back: every code its file carries in EXIF, XMP and IPTC, and none of
// anybody it does not show.
function readBack(coded) {
  for (const [file, { codes }] of coded) {
    const p = truth.photos.find((q) => q.file === file);
    // The drill moves no wrongly tapped photo and hides no stray: a photo may carry its tap's code.
    const allowed = [...codesShown(truth, p), ...(p.tapped ? [person(p.tapped).code] : [])];
    for (const w of misread(file, photoPath(file), codes, allowed)) fault(w);
  }
}

const damaged = new Set();
const temporariesLeft = new Set();
// Every photo as `want` says ("original", "written", or null for either), none damaged; once a
// put-back has ended, no temporary of Pexa's is left beside them.
function checkFiles(when, coded, want) {
  const s = fileStates(coded);
  for (const f of s.damaged) {
    damaged.add(f);
    fault(`${when}: ${f} is neither its original nor its written bytes`);
  }
  if (want === "original") {
    for (const t of temporariesIn(shootDir)) {
      temporariesLeft.add(t);
      fault(`${when}: ${t} is left beside the photos`);
    }
  }
  if (want === "original" && s.original !== truth.photos.length - heldBack.size) fault(`${when}: ${truth.photos.length - heldBack.size - s.original} photos are not their original bytes`);
  const settled = [...coded.keys()].filter((f) => !unsettled.has(f)).length;
  if (want === "written" && s.written !== settled) fault(`${when}: ${settled - s.written} of ${settled} written photos are not written`);
  return s;
}

async function run() {
  ({ truth, roster, originals } = makeShoot(shootProgram, shootDir, SMALL_SHOOT));
  figures.photos = truth.photos.length;
  // The late card's photos wait beside the shoot until the day after the upload.
  if (SECOND_DAY) {
    late = latePhotos(truth);
    mkdirSync(lateDir);
    for (const p of late) {
      renameSync(photoPath(p.file), join(lateDir, basename(p.file)));
      heldBack.add(p.file);
    }
    figures.latePhotos = late.length;
  }
  standin = spawn(tools.standinProgram, ["--user", `${LOGIN}:${PASSWORD}:${truth.studio}`], { stdio: ["ignore", "pipe", "inherit"] });
  platform = await listening(standin, "the stand-in");
  await seedStandin(platform, shootDir, truth, roster);
  await startHost();
  browser = await launchChromium(tools.chromium, tools.browserPath);

  // Up to the write: sign in, download the job, scan both cards.
  page = await signedInPage(browser, origin, LOGIN, PASSWORD, pageErrors);
  await downloadJob(page, truth, STEP);
  await scanCards(page, (paths) => answerPicker(origin, paths), truth.bodies.map((b) => join(shootDir, b.folder)), truth.photos.length - late.length, STEP);

  // One unbroken write gives the bytes every written file must have; one unbroken reset puts them back.
  let leg = Date.now();
  await pressToTheEnd(page, writeCodes, written, STEP, choose);
  figures.writeSeconds = (Date.now() - leg) / 1000;
  const coded = new Map();
  for (const p of truth.photos) {
    if (heldBack.has(p.file)) continue;
    const path = photoPath(p.file);
    const d = digest(path);
    if (d !== originals[p.file]) coded.set(p.file, { digest: d, codes: codesIn(truth, readFileSync(path)) });
  }
  figures.written = coded.size;
  readBack(coded);
  leg = Date.now();
  await pressToTheEnd(page, resetPhotos, reset, STEP, choose);
  figures.putBackSeconds = (Date.now() - leg) / 1000;
  checkFiles("after the first reset", coded, "original");
  if (faults.length > 0) return;

  // Drill i kills in the phase of its turn. The write and reset drills come first, each write drill
  // followed by a reset (a drill of its own where its turn is due); then the upload, then the day
  // after it.
  const phases = Array.from({ length: N }, (_, i) => PHASES[i % PHASES.length]);
  const count = (phase) => phases.filter((p) => p === phase).length;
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
  if (count("upload") === 0 && !SECOND_DAY) return;

  // The upload: written once more, confirmed, and killed as its turns come.
  await pressToTheEnd(page, writeCodes, written, STEP, choose);
  checkFiles("written for the upload", coded, "written");
  const scheme = await confirmUpload(page, STEP, { origin, scheme: ALBUMS });
  const first = await killedUpload("upload", count("upload"), coded, scheme, "");
  figures.missingUploads = first.missing.length;
  figures.duplicatedUploads = first.twice;
  figures.albums = first.albums;

  if (SECOND_DAY) await secondDay(coded, scheme, count);

  // The finishing arrow beside Upload stands under the uploads popover.
  await closeUploads();
  await pressToTheEnd(page, resetPhotos, reset, STEP, choose);
  const s = checkFiles("the last reset", coded, "original");
  figures.identicalAfterReset = s.original;
}

// The upload under way, killed `kills` times: each time the platform holds a seeded count of the
// photos and filings still to come (and a seeded moment after it), so kills fall while the photos
// are sent and while they are filed; resumed from the uploads board. Waits for the job's row to say
// it was uploaded (other than `before`, what it said when the upload was confirmed), then reads what
// the platform holds.
// `done` is the row an unbroken run ends on; `standing` replaces the codes a photo is expected to be
// filed under on the platform.
async function killedUpload(phase, kills, coded, scheme, before, { done = uploadedAndFiled, standing = new Map() } = {}) {
  const uploadStarted = Date.now();
  // The job's row once its run has ended, cleanly or not.
  const rowEnded = /^(Uploaded|Unfinished|Stopped)/;
  const ended = (shown) => shown !== before && rowEnded.test(shown);
  // How far the upload has come on the platform: the photos it holds and their filings made.
  const held = async () => {
    const { photos, filings } = await (await fetch(`${platform}/_standin/uploads`)).json();
    return photos.length + filings.reduce((n, f) => n + f.photos.length, 0);
  };
  // What is still to come: every written photo no earlier upload sent (the moved one is sent
  // again) and its filings.
  const start = await held();
  const coming = [...coded.values()].filter((c) => !c.sent).reduce((n, c) => n + 1 + c.codes.length, 0);
  const targets = Array.from({ length: kills }, () => start + below(coming + 1)).sort((a, b) => a - b);
  let shown = "";
  for (const [k, target] of targets.entries()) {
    let late = false;
    const deadline = Date.now() + 2 * STEP;
    for (;;) {
      if ((await held()) >= target) break;
      shown = await rowSays(page, truth.job, STEP);
      if (ended(shown)) {
        late = true;
        break;
      }
      if (Date.now() > deadline) throw new Error(`the platform never held ${target} photos and filings; the row says "${shown}"`);
      await new Promise((r) => setTimeout(r, 10));
    }
    if (!late) await new Promise((r) => setTimeout(r, below(300)));
    shown = await rowSays(page, truth.job, STEP);
    if (ended(shown)) late = true;
    if (late) figures.lateKills[phase]++;
    const holding = await held();
    await crashAndReopen();
    figures.kills[phase]++;
    checkFiles(`${phase} kill ${k + 1}`, coded, "written");
    console.log(`${phase} kill ${k + 1} at ${target} photos and filings held (${holding} when killed): the row said "${shown}"`);
    await resumeUpload();
  }
  const deadline = Date.now() + 2 * STEP;
  for (;;) {
    const was = shown;
    shown = await rowSays(page, truth.job, STEP);
    if (process.env.PEXA_DRILL_TRACE && shown !== was) console.log(`  ${Date.now() - uploadStarted} ms: ${shown}`);
    if (ended(shown) || Date.now() > deadline) break;
    await page.waitForTimeout(250);
  }
  figures[`${phase}Seconds`] = (Date.now() - uploadStarted) / 1000;
  figures[`${phase}Ended`] = shown;
  if (!done.test(shown)) fault(`after the ${phase} the job's row says "${shown}"`);
  const expected = new Map([...coded].map(([f, c]) => [f, standing.get(f) ?? c.codes]));
  const found = await platformFindings(platform, truth, roster, expected, scheme);
  for (const f of found.faults) fault(`after the ${phase}, on the platform: ${f}`);
  for (const c of coded.values()) c.sent = true;
  return { faults: found.faults, missing: found.missing, twice: found.twice.length, albums: found.albums };
}

// The day after the upload: the late card scanned (killed in the scan where its turns come), an
// uploaded photo moved to another name of its group, the codes written again (killed), the job
// uploaded again (killed). Nothing may be filed twice and the late photos are on the platform. The
// platform never takes a filing back: the moved photo stays filed under its first name and the
// board asks for it to be deleted in GotPhoto before the next upload.
async function secondDay(coded, scheme, count) {
  const t0 = Date.now();
  for (const p of late) {
    renameSync(join(lateDir, basename(p.file)), photoPath(p.file));
    heldBack.delete(p.file);
  }
  await killedScan(count("rescan"), coded);
  for (const p of late) unsettled.set(p.file, codesShown(truth, p));
  checkFiles("the late card scanned", coded, "written");

  // An uploaded photo moved to another person of its group: its album stays the same.
  const moved = movedAfterUpload(truth, coded, late);
  await movePhoto(moved.photo.file, person(moved.photo.subject).name, person(moved.to).name);
  const code = person(moved.to).code;
  const filedUnder = coded.get(moved.photo.file).codes;
  unsettled.set(moved.photo.file, [code]);

  // The codes written again, killed where the turns come: each kill in the write pressed again after
  // the restart, while the page still offers it.
  const writeOrNothing = new RegExp(`${written.source}|^Nothing was written\\.$`);
  let kills = 0;
  while (kills < count("writeAgain") && (kills === 0 || (await offered("Write Codes into Photos…")))) {
    const line = await killedLeg(coded, "writeAgain", writeCodes, "Writing", writeOrNothing, late.length + 1);
    console.log(`write again, kill ${++kills}:${line}`);
  }
  await resume(coded, kills > 0, "Write Codes into Photos…", writeCodes, written, "written");
  // Written now: the moved photo with its new name's code alone, the late photos with theirs (one
  // of them may be held for the operator, as on the road); their bytes now stand for a write.
  const s = checkFiles("the second write", coded, "written");
  if (!s.fresh.includes(moved.photo.file)) fault(`${moved.photo.file} was not written again with ${code}`);
  const lateWritten = late.filter((p) => s.fresh.includes(p.file));
  if (lateWritten.length < late.length - 1) fault(`only ${lateWritten.length} of the ${late.length} late photos were written`);
  for (const file of s.fresh) coded.set(file, { digest: digest(photoPath(file)), codes: codesIn(truth, readFileSync(photoPath(file))) });
  unsettled.clear();
  figures.secondDayWritten = s.fresh.length;

  // Uploaded again from the upload button, killed where the turns come.
  const { status } = await uploadRow(page, truth.job, STEP);
  const before = (await status.innerText({ timeout: STEP })).trim();
  await confirmOnceScanned();
  const again = await killedUpload("uploadAgain", count("uploadAgain"), coded, scheme, before, {
    done: /^Uploaded · 1 photo to fix in GotPhoto$/,
    standing: new Map([[moved.photo.file, filedUnder]]),
  });
  figures.missingUploadsAgain = again.missing.length;
  figures.duplicatedUploadsAgain = again.twice;
  figures.lateOnPlatform = lateWritten.filter((p) => !again.missing.includes(p.file)).length;
  figures.movedLeftToFix = figures.uploadAgainEnded === "Uploaded · 1 photo to fix in GotPhoto" && !again.faults.some((f) => f.startsWith(`${moved.photo.file} `));
  figures.secondDaySeconds = (Date.now() - t0) / 1000;
}
// Opens the upload sheet and confirms it under the albums of the first upload. The second write
// changes the files and the folders are scanned again: a sheet opened meanwhile says to upload once
// the scan is done and reads the job again once the scan lets the job go; a sheet confirmed
// meanwhile says so too, and the operator closes it, waits for the scan and opens it again.
async function confirmOnceScanned() {
  const sheet = page.getByRole("dialog", { name: /^Upload .* to GotPhoto\?$/ });
  const scanning = sheet.getByText("Pexa is still scanning this job's photos.");
  const deadline = Date.now() + STEP;
  for (;;) {
    await page.locator("button.upload-button").click({ timeout: STEP });
    await sheet.getByText(/\d+ photos to upload/).first().waitFor({ timeout: STEP });
    const scheme = (await sheet.locator("#upload-sheet-scheme").innerText()).trim();
    if (scheme !== ALBUMS) throw new Error(`the upload sheet opens on "${scheme}", not the albums uploaded into`);
    await sheet.getByRole("button", { name: "Upload", exact: true }).click({ timeout: STEP });
    const hidden = sheet.waitFor({ state: "hidden", timeout: STEP }).then(() => true);
    if (await Promise.race([hidden, scanning.waitFor({ timeout: STEP }).then(() => false)])) return;
    if (Date.now() > deadline) throw new Error("the upload sheet says the job is still scanning");
    figures.sheetOpenedAgain = (figures.sheetOpenedAgain ?? 0) + 1;
    await sheet.getByRole("button", { name: "Cancel" }).click({ timeout: STEP });
    await sheet.waitFor({ state: "hidden", timeout: STEP });
    await scanAtRest(page, STEP);
  }
}

// The uploads popover closed: it stands over the inspector and the names.
async function closeUploads() {
  const uploads = page.getByRole("button", { name: /^Uploads(, |$)/ });
  if ((await uploads.getAttribute("aria-expanded")) === "true") await uploads.click({ timeout: STEP });
  await page.getByRole("tree", { name: "Uploads" }).waitFor({ state: "hidden", timeout: STEP });
}

// The scan of the late card: Re-scan pressed on the Job tab, the host killed `kills` times while
// the scan band counts a seeded share of the photos read, and after each restart the scan continued
// from its band where it stands paused, else Re-scan pressed again; then run to its end.
async function killedScan(kills, coded) {
  const shares = Array.from({ length: kills }, () => draw()).sort((a, b) => a - b);
  const scanned = () => page.getByRole("status").filter({ hasText: `Scanned ${truth.photos.length} photos from 2 cameras.` });
  for (const [k, share] of shares.entries()) {
    await scanOn();
    const came = await page.evaluate(
      async ([share, end, ms]) => {
        for (const deadline = Date.now() + ms; Date.now() < deadline; ) {
          const m = /^(\d+) of (\d+)$/.exec(document.querySelector(".scan-band .scan-count")?.textContent?.trim() ?? "");
          if (m && Number(m[1]) >= Math.floor(share * Number(m[2]))) return `reached ${m[0]}`;
          if ([...document.querySelectorAll('[role="status"]')].some((s) => (s.textContent ?? "").includes(end))) return "ended";
          await new Promise((r) => setTimeout(r, 5));
        }
        return "stuck";
      },
      [share, `Scanned ${truth.photos.length} photos from 2 cameras.`, STEP],
    );
    if (came === "stuck") throw new Error("the scan of the late card neither went on nor ended");
    if (came === "ended") figures.lateKills.rescan++;
    await crashAndReopen();
    figures.kills.rescan++;
    checkFiles(`scan kill ${k + 1}`, coded, "written");
    console.log(`scan kill ${k + 1} at ${Math.round(share * 100)}% of the photos read: ${came}`);
  }
  await scanOn();
  await scanned().first().waitFor({ timeout: STEP });
  await scanAtRest(page, STEP);
}

// Sets the scan going as the operator would: Continue on a paused band, else Re-scan on the Job
// tab's Photos. Once an upload has ended the page reads the job's changes by itself under the
// machine's one slot; a press that meets that read is refused, and the operator presses again.
async function scanOn() {
  await closeUploads();
  const band = page.locator("section.scan-band");
  const going = page
    .getByRole("status")
    .filter({ hasText: `Scanned ${truth.photos.length} photos from 2 cameras.` })
    .or(band.getByText("Scanning photos…"));
  const deadline = Date.now() + STEP;
  figures.scanPressedAgain ??= 0;
  for (;;) {
    // The page draws the band once it has read where the job's scan stands.
    await page.getByRole("tab", { name: "Job" }).click({ timeout: STEP });
    const resume = band.getByRole("button", { name: "Continue" });
    const rescan = page.getByRole("region", { name: "Photos" }).getByRole("button", { name: "Re-scan" });
    await resume.or(rescan).first().waitFor({ timeout: STEP });
    await ((await resume.isVisible()) ? resume : rescan).click({ timeout: STEP });
    if (await going.first().waitFor({ timeout: 20_000 }).then(() => true, () => false)) return;
    if (Date.now() > deadline) throw new Error("every press to scan was refused");
    figures.scanPressedAgain++;
  }
}

// Moves a photo from one name to another through its tile's menu, as the operator would.
async function movePhoto(file, from, to) {
  await closeUploads();
  const findName = (text) => page.getByLabel("Find a name", { exact: true }).fill(text);
  const tile = page.locator(`li.person-card .tile[data-photo="${basename(file)}"], li.person-card .tile[data-photo$="/${basename(file)}"]`).first();
  await findName(from);
  const deadline = Date.now() + STEP;
  await narrowedTo(page, from, STEP, `the names did not narrow to ${from}`);
  while (!(await tile.isVisible())) {
    if (Date.now() > deadline) throw new Error(`${file} is not shown with ${from}`);
    const more = page.getByRole("button", { name: /^Show all \d+ photos$/ }).first();
    if (await more.isVisible()) await more.click({ timeout: 5000 }).catch(() => {});
    else await page.waitForTimeout(200);
  }
  await choosePopup(origin, () => tile.click({ button: "right" }), "Move to…");
  const moveTo = page.getByRole("dialog", { name: "Move to" });
  await moveTo.getByLabel("Find a name to move to").fill(to);
  await moveTo.getByRole("option", { name: to }).first().click({ timeout: STEP });
  await page.getByRole("status").filter({ hasText: `Moved the photo to \u2068${to}\u2069.` }).first().waitFor({ timeout: STEP });
  await findName("");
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

const failedWith = await thrownBy(run);
figures.damagedFiles = damaged.size;
figures.temporariesLeft = temporariesLeft.size;
figures.faults = faults.length;
figures.pageErrors = pageErrors.length;
figures.seconds = (Date.now() - started) / 1000;
// Menu choices made again because the row had gone dim when the menu opened to take it.
figures.choicesNotTaken = popupChoicesNotTaken();
await reportRun("drill", "the crash drill's figures", figures, { failed: failedWith, page, kept: { faults } });
// The host gone first, so that the cards' disk is no longer in use when it is unmounted.
await ended(host);
await stopAll({ browser, host, standin }, work);
cardDisk.release();
process.exit(failedWith || faults.length > 0 || pageErrors.length > 0 ? 1 : 0);
