// The upload of a made-up shoot under the platform's faults, in Chromium against the browser host
// and the stand-in. The shoot is downloaded, scanned and written once, then its upload is pressed
// in rounds, each under its faults, which the stand-in begins once the upload sheet has read the
// job and ends with the round:
//   1. album listings that never agree (a row more that no upload made, fresh in every listing),
//      beside the seeded mix: the job must stop for later, kept as an album that will not list;
//   2. the seeded mix: 429s with a Retry-After, runs of 503s and dropped connections on the photo
//      uploads, the filings and the job's readings, every album create acted on and its reply
//      lost, and now and then a listing that disagrees: the job ends uploaded, or stopped for later
//      with a cause those faults bring about;
//   3. where it stopped, no faults: the job ends uploaded.
// Where round 2's dropped connections leave a photo's sendings unanswered three times within the
// hour, the engine gives that photo up rather than risk sending it twice: the job ends unfinished
// with only those failures, the run ends there, and its figures name them.
// A stop is read off the uploads board (the remedy's text) and its cause off the job's upload
// ledger; each later round is pressed from the row's own "Upload … Again…", as the operator tries
// again later. At the end every written photo is on the platform once, in its album, under exactly
// its passwords, and the stand-in's log holds one album create per album, every album name once.
//
// The page is driven with its visible controls only; the faults are seeded through the stand-in's
// own routes, as the shoot is. PEXA_FAULT_SEED picks another mix. The figures of the run are
// printed and kept in $PEXA_ROAD_OUT/faults.json.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import {
  answerPicker,
  choosePopup,
  endToEndTools,
  filesNamed,
  listening,
  post,
  signedInPage,
  startHostAndBrowser,
  stopAll,
  workPastWelcome,
} from "../../web/tests/browser/launch.mjs";
import {
  codesIn,
  confirmSheet,
  digest,
  downloadJob,
  LOGIN,
  makeShoot,
  PASSWORD,
  platformFindings,
  photoNamed,
  pressToTheEnd,
  reportRun,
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
const SEED = Number(process.env.PEXA_FAULT_SEED ?? 1);
const PLATFORM = "GotPhoto";

// What the board says of a stopped job under these faults: the platform could not take the job now
// (the ledger's cause one of those the faults can bring about), or it could not be reached at all.
const tryLater = `${PLATFORM} could not accept this job right now, so uploading stopped. Try again later.`;
const unreachable = `Pexa could not reach ${PLATFORM}, so uploading stopped. Try again later.`;
const faultCauses = ["refused", "album-not-made", "faulted", "album-will-not-list", "album-not-found"];

const started = Date.now();
const work = workPastWelcome("pexa-faults-");
const data = join(work, "data");
const shootDir = join(work, "shoot");
const figures = { seed: SEED, presses: 0, rounds: [], faultsGiven: {} };
const faults = [];
const fault = (text) => {
  faults.push(text);
  console.log(`FAULT: ${text}`);
};
const pageErrors = [];
let standin;
let platform;
let host;
let browser;
let page;

// The seeded mix: the first rule of a request's route whose draw comes up picks its fault; at most
// `most` faults start (a run of 503s counts once).
function faultMix(job) {
  const jobPath = `/v4/jobs/${job}`;
  return {
    seed: SEED,
    most: 30,
    rules: [
      // Every album create is acted on and its reply lost: a create the stand-in logs made an album.
      { method: "POST", prefix: `${jobPath}/galleries`, rate: 1, kinds: ["lose-reply"] },
      { method: "POST", prefix: "/v4/passwords/", rate: 0.1, kinds: ["429", "5xx", "drop"], run: 2, retryAfter: 1 },
      { method: "GET", prefix: jobPath, rate: 0.08, kinds: ["429", "5xx", "drop"], run: 3, retryAfter: 1 },
      { method: "POST", prefix: "/v4", rate: 0.08, kinds: ["429", "5xx", "drop"], run: 3, retryAfter: 1 },
    ],
  };
}

// The last "stopped" line of the job's upload ledger: its remedy and cause.
function lastStop(job) {
  const ledger = filesNamed(data, "upload.jsonl").find((f) => f.includes(`/${job}/`));
  if (!ledger) return null;
  const stops = readFileSync(ledger, "utf8")
    .split("\n")
    .filter((l) => l.includes('"stopped"'))
    .map((l) => JSON.parse(l));
  return stops.at(-1) ?? null;
}

// The job's upload ledger as parsed lines.
function ledgerLines(job) {
  const ledger = filesNamed(data, "upload.jsonl").find((f) => f.includes(`/${job}/`));
  if (!ledger) return [];
  return readFileSync(ledger, "utf8")
    .split("\n")
    .filter(Boolean)
    .map((l) => JSON.parse(l));
}

// An unfinished end these faults bring about: the run's last "ended" line fails only frames whose
// sendings went unanswered (the engine gives a photo up after three unanswered sendings within the
// hour rather than risk sending it twice), and the platform dropped connections. Answers the
// shoot's files of those frames (by the names the ledger sent them under), or null where the end
// is anything else.
function givenUpUnanswered(job, truth, given) {
  if (!(given.drop > 0)) return null;
  const lines = ledgerLines(job);
  const ended = lines.filter((l) => l.kind === "ended").at(-1);
  const failures = ended?.failures ?? [];
  if (failures.length === 0 || failures.some((f) => f.why?.failure !== "never-answered" || f.why?.status !== 0)) return null;
  const files = [];
  for (const f of failures) {
    const names = new Set(lines.filter((l) => l.frame === f.frame && typeof l.name === "string").map((l) => l.name));
    const photos = new Set([...names].map((n) => photoNamed(truth, n)?.file).filter(Boolean));
    if (photos.size !== 1) return null;
    files.push(...photos);
  }
  return files;
}

// Waits for the job's row to end (uploaded, unfinished or stopped); answers what it says. Each look
// takes the board's state and the row's status line in one reading of the page, with the road's
// room for a loaded machine. Nothing done meanwhile closes the uploads board: found closed, it
// closed by itself, which is a fault; it is opened again so that the row's end is still read.
async function rowEnd(job) {
  await (await uploadRow(page, job, STEP)).status.waitFor({ timeout: STEP });
  const deadline = Date.now() + 3 * STEP;
  let said = "";
  for (;;) {
    if (Date.now() > deadline) throw new Error(`the job's upload row still says "${said}"`);
    const look = await page.waitForFunction(
      (key) => {
        if (document.querySelector(".uploads-control")?.getAttribute("aria-expanded") !== "true") return { open: false };
        const status = document.querySelector(`#uploads-popover [role="treeitem"][data-key="${key}"] .upload-status`);
        return status && { open: true, said: (status.textContent ?? "").trim(), alert: status.classList.contains("alert") };
      },
      `row-${job}`,
      { timeout: STEP },
    );
    const line = await look.jsonValue();
    if (!line.open) {
      fault(`the uploads board closed by itself while the job's row said "${said}"`);
      await uploadRow(page, job, STEP);
      continue;
    }
    said = line.said;
    if (uploadedAndFiled.test(said) || /^(Uploaded · |Unfinished)/.test(said) || said === tryLater || said === unreachable) return said;
    // Any other alert ends the run as well: a remedy these faults do not call for.
    if (line.alert && !/^\d+ of \d+ photos/.test(said)) return said;
    await page.waitForTimeout(250);
  }
}

async function run() {
  const { truth, roster, originals } = makeShoot(shootProgram, shootDir, SMALL_SHOOT);
  figures.photos = truth.photos.length;
  standin = spawn(tools.standinProgram, ["--user", `${LOGIN}:${PASSWORD}:${truth.studio}`], { stdio: ["ignore", "pipe", "inherit"] });
  platform = await listening(standin, "the stand-in");
  await seedStandin(platform, shootDir, truth, roster);
  let origin;
  ({ host, origin, browser } = await startHostAndBrowser(tools, data, platform));

  // Up to the upload: sign in, download the job, scan both cards, write the codes.
  page = await signedInPage(browser, origin, LOGIN, PASSWORD, pageErrors);
  await page.setViewportSize({ width: 1280, height: 1600 });
  await downloadJob(page, truth, STEP);
  await scanCards(page, (paths) => answerPicker(origin, paths), truth.bodies.map((b) => join(shootDir, b.folder)), truth.photos.length, STEP);
  await pressToTheEnd(page, writeCodes, written, STEP, (open, title, o) => choosePopup(origin, open, title, o));
  const coded = new Map();
  for (const p of truth.photos) {
    const path = join(shootDir, p.file);
    if (digest(path) !== originals[p.file]) coded.set(p.file, codesIn(truth, readFileSync(path)));
  }
  figures.written = coded.size;
  figures.beforeUploadSeconds = (Date.now() - started) / 1000;

  // The rounds of the upload (the sheet's own readings are left alone, the run's are not).
  const rounds = [
    { name: "listings that never agree", mix: faultMix(truth.job), noise: 1, causes: ["album-will-not-list"] },
    { name: "the seeded mix", mix: faultMix(truth.job), noise: 0.05, causes: faultCauses },
    { name: "no faults", mix: null, noise: 0, causes: [] },
  ];
  const uploadStarted = Date.now();
  const listings = (rate) => post(platform, "/_standin/survey", { job: truth.job, account: truth.studio, listingNoise: { rate, seed: SEED } });
  let scheme;
  let said = "";
  let givenUp = null;
  for (const [i, round] of rounds.entries()) {
    const t0 = Date.now();
    const faultsOn = async () => {
      await post(platform, "/_standin/faults", round.mix);
      await listings(round.noise);
    };
    if (i === 0) {
      await page.locator("button.upload-button").click({ timeout: STEP });
    } else {
      // Try again later: the row's own control presses the upload again.
      const { row } = await uploadRow(page, truth.job, STEP);
      await row.getByRole("button", { name: /^Upload .* Again…$/ }).click({ timeout: STEP });
    }
    scheme = await confirmSheet(page, STEP, faultsOn);
    figures.presses++;
    said = await rowEnd(truth.job);
    const given = (await (await fetch(`${platform}/_standin/faults`)).json()).kinds ?? {};
    for (const [k, n] of Object.entries(given)) figures.faultsGiven[k] = (figures.faultsGiven[k] ?? 0) + n;
    await post(platform, "/_standin/faults", null);
    await listings(0);
    const held = (await (await fetch(`${platform}/_standin/uploads`)).json()).photos.length;
    const line = { round: round.name, said, seconds: (Date.now() - t0) / 1000, held, faults: given };
    figures.rounds.push(line);
    if (i > 0 && /^Unfinished/.test(said) && (givenUp = givenUpUnanswered(truth.job, truth, figures.faultsGiven))) {
      // Another press within the hour gives the same photos up again, by the same rule: the run
      // ends here, those photos left out of what must be on the platform.
      line.givenUpUnanswered = givenUp;
    } else if (said === tryLater || said === unreachable) {
      // The cause is kept in the ledger beside the remedy the board draws.
      const stop = lastStop(truth.job);
      line.cause = stop?.cause;
      if (said === tryLater && stop?.remedy?.remedy !== "try-later") fault(`${round.name}: the board says "${said}", the ledger keeps ${JSON.stringify(stop)}`);
      if (said === unreachable && i === 0) fault(`${round.name}: the queue stopped unreachable rather than the job for its listings`);
      if (said === tryLater && !round.causes.includes(stop?.cause?.cause)) fault(`${round.name}: the stop is kept as ${JSON.stringify(stop?.cause)}`);
    } else if (!uploadedAndFiled.test(said)) {
      fault(`${round.name}: the press ended with "${said}", neither uploaded nor a stop these faults call for`);
    } else if (i === 0) {
      fault(`${round.name}: the job was uploaded though no listing ever agreed`);
    }
    console.log(`${round.name}: the row says "${said}"${line.cause ? ` (${JSON.stringify(line.cause)})` : ""} after ${line.seconds} s, ${held} photos on the platform; faults given ${JSON.stringify(given)}`);
    if (uploadedAndFiled.test(said) || givenUp) break;
  }
  figures.givenUpUnanswered = givenUp?.length ?? 0;
  if (!uploadedAndFiled.test(said) && !givenUp) fault(`the job is not uploaded after ${figures.presses} presses; the row says "${said}"`);
  figures.uploadSeconds = (Date.now() - uploadStarted) / 1000;
  figures.uploadEnded = said;

  const found = await platformFindings(platform, truth, roster, coded, scheme, [], givenUp ?? []);
  figures.albums = found.albums;
  figures.missingUploads = found.missing.length;
  figures.duplicatedUploads = found.twice.length;
  for (const f of found.faults) fault(`on the platform: ${f}`);
  figures.albumCreates = found.creates;
}

let failedWith = null;
try {
  await run();
} catch (e) {
  failedWith = e;
  console.log(e);
} finally {
  figures.faults = faults.length;
  figures.pageErrors = pageErrors.length;
  figures.seconds = (Date.now() - started) / 1000;
  // A failed run keeps the job's upload ledger beside its figures: what each photo's sending met.
  const failed = failedWith || faults.length > 0 || pageErrors.length > 0;
  const ledgers = failed ? filesNamed(data, "upload.jsonl").map((f) => ({ file: f.slice(data.length + 1), lines: readFileSync(f, "utf8").split("\n").filter(Boolean) })) : [];
  await reportRun("faults", "the fault run's figures", figures, { failed: failedWith, page, kept: { faults, pageErrors, ...(failed ? { ledgers } : {}) } });
  await stopAll({ browser, host, standin }, work);
}
process.exit(failedWith || faults.length > 0 || pageErrors.length > 0 ? 1 : 0);
