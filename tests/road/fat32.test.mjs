// A shorter road on a card as a camera of 32 GB or less formats it: FAT32, an image on a loop device
// mounted through FUSE in a mount namespace of the run's own, the data folder on the machine's
// disk. FAT keeps no modes, refuses links, matches names without case, keeps times to two seconds
// and has no journal. A smaller shoot is downloaded and both its cards scanned; the codes are
// written and every written photo read back (its codes in EXIF, XMP and IPTC, and nobody else's);
// a late card's photos are put beside the others and the job is scanned again; the codes are
// written again, the late photos' with them, and the photos written before are left as they were;
// last every photo is put back byte for byte and no temporary of Pexa's is left on the card.
// PEXA_ROAD_CARDS names another kind of disk for the cards (tests/support/disks.mjs). The figures
// are printed and kept in $PEXA_ROAD_OUT/fat32.json. Exit 0 when every check held, 1 when one did
// not, 77 when a tool is missing.
import { spawn } from "node:child_process";
import { mkdirSync, readFileSync, renameSync } from "node:fs";
import { basename, join } from "node:path";
import { answerPicker, choosePopup, listening, signedInPage, startHostAndBrowser, stopAll } from "../../web/tests/browser/launch.mjs";
import { latePhotos } from "./road.mjs";
import {
  codesIn,
  codesShown,
  digest,
  downloadJob,
  ended,
  LOGIN,
  makeShoot,
  misread,
  PASSWORD,
  pressToTheEnd,
  reportRun,
  reset,
  resetPhotos,
  runOnCards,
  said,
  scanAtRest,
  scanCards,
  seedStandin,
  SMALL_SHOOT,
  STEP,
  temporariesIn,
  thrownBy,
  writeCodes,
  written,
} from "./shoot_road.mjs";

const started = Date.now();
// The small shoot is a few MB; FAT32 takes no fewer than some 33 MB.
const { tools, shootProgram, work, data, cardDisk, shootDir, lateDir, faults, fault } = await runOnCards("pexa-fat32-road-", "fat32", 64);
const figures = { cardsOn: cardDisk.fileSystem };
const pageErrors = [];
let standin;
let host;
let browser;
let page;

const photoPath = (file) => join(shootDir, file);
const timed = async (name, body) => {
  const t0 = Date.now();
  await body();
  figures[name] = (Date.now() - t0) / 1000;
};

async function run() {
  const { truth, roster, originals } = makeShoot(shootProgram, shootDir, SMALL_SHOOT);
  figures.photos = truth.photos.length;
  const person = (id) => truth.people.find((p) => p.id === id);
  const late = latePhotos(truth);
  const isLate = new Set(late.map((p) => p.file));
  mkdirSync(lateDir);
  for (const p of late) renameSync(photoPath(p.file), join(lateDir, basename(p.file)));
  figures.latePhotos = late.length;

  standin = spawn(tools.standinProgram, ["--user", `${LOGIN}:${PASSWORD}:${truth.studio}`], { stdio: ["ignore", "pipe", "inherit"] });
  const platform = await listening(standin, "the stand-in");
  await seedStandin(platform, shootDir, truth, roster);
  let origin;
  ({ host, origin, browser } = await startHostAndBrowser(tools, data, platform));
  const choose = (open, title, options) => choosePopup(origin, open, title, options);
  page = await signedInPage(browser, origin, LOGIN, PASSWORD, pageErrors);
  await page.setViewportSize({ width: 1280, height: 1600 });
  await downloadJob(page, truth, STEP);
  const cards = truth.bodies.map((b) => join(shootDir, b.folder));
  await timed("scanSeconds", () => scanCards(page, (paths) => answerPicker(origin, paths), cards, truth.photos.length - late.length, STEP));

  // The write: every written photo carries the codes of those it shows (or of its tap: nothing was
  // moved) in all three places; photos of no one keep their bytes.
  await timed("writeSeconds", () => pressToTheEnd(page, writeCodes, written, STEP, choose, "written"));
  const writtenBytes = new Map();
  let people = 0;
  for (const p of truth.photos) {
    if (isLate.has(p.file)) continue;
    if (p.kind === "person") people++;
    const d = digest(photoPath(p.file));
    if (d === originals[p.file]) continue;
    if (p.kind === "screen" || p.kind === "stray") fault(`${p.file} (${p.kind}) was written`);
    writtenBytes.set(p.file, d);
    const allowed = [...codesShown(truth, p), ...(p.tapped ? [person(p.tapped).code] : [])];
    for (const w of misread(p.file, photoPath(p.file), codesIn(truth, readFileSync(photoPath(p.file))), allowed)) fault(w);
  }
  figures.written = writtenBytes.size;
  if (writtenBytes.size < people * 0.9) fault(`only ${writtenBytes.size} of ${people} photos of people were written`);
  for (const t of temporariesIn(shootDir)) fault(`after the write ${t} is left beside the photos`);

  // The late card: its photos put into their card's folder, and Re-scan pressed on the Job tab.
  for (const p of late) renameSync(join(lateDir, basename(p.file)), photoPath(p.file));
  await timed("rescanSeconds", async () => {
    await scanAtRest(page, STEP);
    await page.getByRole("tab", { name: "Job" }).click({ timeout: STEP });
    await page.getByRole("region", { name: "Photos" }).getByRole("button", { name: "Re-scan" }).click({ timeout: STEP });
    await said(page, `Scanned ${truth.photos.length} photos from 2 cameras.`, STEP);
    await scanAtRest(page, STEP);
  });

  // Written again: the late photos carry their people's codes; what was written stays as it was.
  await timed("writeAgainSeconds", () => pressToTheEnd(page, writeCodes, written, STEP, choose, "written"));
  let lateWritten = 0;
  for (const p of late) {
    if (digest(photoPath(p.file)) === originals[p.file]) continue;
    lateWritten++;
    for (const w of misread(p.file, photoPath(p.file), codesIn(truth, readFileSync(photoPath(p.file))), codesShown(truth, p))) fault(w);
  }
  figures.lateWritten = lateWritten;
  if (lateWritten < late.length - 1) fault(`only ${lateWritten} of the ${late.length} late photos were written`);
  for (const [file, d] of writtenBytes) if (digest(photoPath(file)) !== d) fault(`${file} was changed by the second write`);

  // The put-back: every photo its original bytes, and nothing of Pexa's left on the card.
  await timed("putBackSeconds", () => pressToTheEnd(page, resetPhotos, reset, STEP, choose, "reset"));
  let same = 0;
  for (const p of truth.photos) {
    if (digest(photoPath(p.file)) === originals[p.file]) same++;
    else fault(`${p.file} is not its original bytes after the put-back`);
  }
  figures.identicalAfterReset = same;
  for (const t of temporariesIn(shootDir)) fault(`after the put-back ${t} is left beside the photos`);
  for (const e of pageErrors) fault(`the page: ${e}`);
}

const failedWith = await thrownBy(run);
figures.faults = faults.length;
figures.seconds = (Date.now() - started) / 1000;
await reportRun("fat32", "the shorter road's figures", figures, { failed: failedWith, page, kept: { faults } });
// The host gone first, so that the card is no longer in use when it is unmounted.
await ended(host);
await stopAll({ browser, host, standin }, work);
cardDisk.release();
process.exit(failedWith || faults.length > 0 ? 1 : 0);
