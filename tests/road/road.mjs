// The whole road of a made-up shoot, driven as an operator would: sign in, find the job by typing,
// download it, choose the two card folders, scan (pause and continue), check both cameras' clocks
// read off their screen photos, look at the names and photos, move a wrongly tapped photo, confirm a
// boundary photo, hide a stray, write the codes and check every written file, open the upload sheet
// and confirm it, watch the uploads board until the job is uploaded, check on the stand-in that
// every written photo is in its album once under exactly its passwords; then the day goes on: a late
// card brings photos held back from the first scan (two of them of a name already uploaded), the job
// is scanned again, an uploaded photo is moved to another name, the codes are written again and the
// job is uploaded again (only what is new or moved is sent, nothing is filed twice, the moved photo
// is filed under its new name); last every photo is put back byte for byte. The cards are on a
// disk the driver chooses (`cardsOn`): a card image as a camera formats it (exFAT or FAT32, mounted
// through FUSE), a small tmpfs or the machine's disk; where that disk is the road's own, the second
// write first meets it full: refused in the page's words, every photo as it was, then written once
// space is made. The data folder is on the machine's disk. The shoot comes from pexa-shoot with its
// truth of who each photo shows.
//
// The steps are the same for every driver: the browser host in Chromium (road.test.mjs) and the
// program's own window under a virtual display (window.test.mjs). A driver starts the program
// against the stand-in, hands over the page (Playwright's page, or the same calls over WebDriver),
// answers the folder picker and the native menus as the operator's hand would, and keeps a picture
// of each screen.
//
// Each step is a test of its own, run in order; once a step fails, the rest say so and stop. A step
// whose feature this build does not have is skipped with "step missing: <step>", and so is every
// step that needs it; the run then ends with 77, which CTest shows as skipped, never as passed.
// The figures of the run are printed as one table and kept in $PEXA_ROAD_OUT.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { appendFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { filesNamed, fillDisk, listening, quantile, scrollFrames, signIn, until } from "../../web/tests/browser/launch.mjs";
import { takeDisk } from "../support/disks.mjs";
import { checkLayout } from "../../web/tests/browser/layout.mjs";
import {
  codePlaces,
  codesIn,
  codesShown,
  confirmSheet,
  digest,
  downloadJob,
  failuresIn,
  figureTable,
  LOGIN,
  makeShoot,
  PASSWORD,
  platformFindings,
  pressToTheEnd,
  refusedForScan,
  reset,
  resetPhotos,
  roadShoot,
  said as saidOn,
  scanAtRest,
  scanCards,
  seedStandin,
  shootProgram as shootProgramOrSkip,
  STEP,
  uploadedAndFiled,
  uploadRow,
  writeCodes,
  written as writtenSaid,
} from "./shoot_road.mjs";

// The driver: `start(work, platform)` starts the program on a fresh data folder against the
// stand-in and answers that folder; `open(faults)` answers the page on its sign-in form; `pick(paths)`
// answers the open folder picker; `choosePopup(open, title, { enabled })` chooses the row of that
// title in the native menu that `open` brings up (with `enabled`, only an enabled row, answering
// null and closing the menu while it is dim); `screen(name)` keeps a picture of the screen; `stop()` ends
// what `start` started. With `layout` (true, or checkLayout's options), every screen and sheet of
// the road is read for what a person would see wrong (layout.mjs) at the window's default size and
// a small one. `through` names the last step this driver runs: the later ones are left to
// other drivers and said so. `cardsOn` is the kind of disk the cards are on (tests/support/disks.mjs:
// "exfat", "fat32" or "tmpfs", each within ownMounts(), or "disk"), which the road fills before the
// second write where it is a disk of the road's own.
export function road(driver, { through = null, cardsOn = "disk" } = {}) {
  const shootProgram = shootProgramOrSkip();
  const choose = (open, title, options) => driver.choosePopup(open, title, options);

  const work = mkdtempSync(join(tmpdir(), "pexa-road-"));
  // The disk the cards are on, taken once the road begins.
  let cardDisk;
  let shootDir;
  const shoot = roadShoot();
  let data;
  let standin;
  let platform;
  let page;
  const faults = [];
  let truth;
  let roster;
  let originals;
  const figures = {};
  // The codes each photo carried once they were written, by file: what the platform files it under.
  const coded = new Map();
  // The album scheme the upload sheet was confirmed with, as the sheet names it.
  let scheme = null;
  let uploadStarted;
  // The late card: photos held back from the first scan in a folder beside the shoot, put into their
  // card's folder once the job was uploaded.
  let lateDir;
  let late = [];
  // The uploaded photo moved to another name after the upload, and that name.
  let moved = null;

  // ---- the order of the road ----

  let failed = null;
  const missing = new Set();
  // Past the driver's last step, every step is left to the other drivers.
  let beyond = false;
  // A run that left steps out is not a pass of the road.
  let leftOut = false;
  // A step of the road: skipped when a step before failed or a feature it needs is missing.
  // What the layout check found on each screen, said together at the end.
  const layoutFaults = [];
  const look = async (name) => {
    if (!driver.layout) return;
    const started = Date.now();
    await checkLayout(page, name, { keep: layoutFaults, ...(driver.layout === true ? {} : driver.layout) });
    figures.layoutSeconds = (figures.layoutSeconds ?? 0) + (Date.now() - started) / 1000;
    figures.layoutScreens = (figures.layoutScreens ?? 0) + 1;
  };
  function step(name, needs, body, { looked = true } = {}) {
    const left = beyond;
    if (name === through) beyond = true;
    test(name, async (t) => {
      if (left) {
        leftOut = true;
        return t.skip(`not driven here yet (this driver runs the road through "${through}")`);
      }
      if (failed !== null) return t.skip(`not reached: "${failed}" failed`);
      const lacking = needs.find((n) => missing.has(n));
      if (lacking) return t.skip(`step missing: ${lacking}`);
      try {
        await driver.beforeStep?.();
        await body(t);
        if (looked) await look(name);
        await driver.screen(name);
      } catch (e) {
        failed = name;
        // Said at once: what is kept of the failure below may itself wait on the program.
        console.log(`"${name}" failed: ${e.message}`);
        await keepFailure(name);
        throw e;
      }
    });
  }
  // A feature this build does not have: the step that needs it, and every later one, is skipped.
  function lacks(feature, t) {
    missing.add(feature);
    console.log(`step missing: ${feature}`);
    t.skip(`step missing: ${feature}`);
  }
  process.on("exit", () => {
    if (failed === null && (missing.size > 0 || leftOut) && !process.exitCode) process.exitCode = 77;
  });

  // ---- helpers over the page and the files ----

  const cards = () => truth.bodies.map((b) => join(shootDir, b.folder));
  // Every file in the cards' folders by name, with its digest: the photos and any temporary.
  const photosOnCard = () =>
    Object.fromEntries(cards().flatMap((c) => readdirSync(c).map((f) => [join(c, f), digest(join(c, f))])).sort(([a], [b]) => a.localeCompare(b)));
  const photoPath = (file) => join(shootDir, file);
  const person = (id) => truth.people.find((p) => p.id === id);
  const said = (text) => saidOn(page, text, STEP);
  // A photo's id is its file name, or its folder's name and its file name where two folders are bound.
  const tile = (file) => page.locator(`.tile[data-photo="${basename(file)}"], .tile[data-photo$="/${basename(file)}"]`);
  const card = (name) => page.locator("li.person-card").filter({ hasText: name }).first();
  const findName = (text) => page.getByLabel("Find a name", { exact: true }).fill(text);

  // Narrows the names to one person and brings the photo's tile into view, opening "Show all" where
  // the card or the pile holds more than it draws.
  async function reveal(file, name) {
    await findName(name);
    await narrowedTo(page, name, STEP, `the names did not narrow to ${name}`);
    await card(name).waitFor({ timeout: STEP });
    const t = tile(file).first();
    await showAll(t, page, `${file} is not shown with ${name}`);
    await t.scrollIntoViewIfNeeded();
    return t;
  }

  // Opens "Show all" within `scope` until the tile is shown; fails with `what` when it never is.
  async function showAll(t, scope, what) {
    const deadline = Date.now() + STEP;
    while (!(await t.isVisible())) {
      if (Date.now() > deadline) throw new Error(what);
      // The list redraws as the filter lands, so each button is looked up afresh.
      const more = scope.getByRole("button", { name: /^Show all \d+ photos$/ }).first();
      if (await more.isVisible()) await more.click({ timeout: 5000 }).catch(() => {});
      else await page.waitForTimeout(200);
    }
  }

  // ---- the run ----

  before(async () => {
    // What an earlier run kept of its failure does not stand for this one.
    if (process.env.PEXA_ROAD_OUT) for (const f of ["failed.png", "failed.txt"]) rmSync(join(process.env.PEXA_ROAD_OUT, f), { force: true });
    // About 150 MB of photos at a day's size, and as much again while the codes are written.
    cardDisk = takeDisk(cardsOn, 400);
    figures.cardsOn = cardDisk.fileSystem;
    shootDir = join(cardDisk.dir, "shoot");
    lateDir = join(cardDisk.dir, "late");
    ({ truth, roster, originals } = makeShoot(shootProgram, shootDir, shoot.args));
    figures.photos = truth.photos.length;
    figures.fileBytes = truth.photos.reduce((n, p) => n + readFileSync(photoPath(p.file)).length, 0);
    late = latePhotos(truth);
    mkdirSync(lateDir);
    for (const p of late) renameSync(photoPath(p.file), join(lateDir, basename(p.file)));

    standin = spawn(process.env.PEXA_STANDIN, ["--user", `${LOGIN}:${PASSWORD}:${truth.studio}`], { stdio: ["ignore", "pipe", "inherit"] });
    platform = await listening(standin, "the stand-in");
    await seedStandin(platform, shootDir, truth, roster);
    data = await driver.start(work, platform, shootDir);
  });

  after(async () => {
    printFigures();
    try {
      await driver.stop();
    } finally {
      standin?.kill();
      // Lazily where the program is still leaving the folders it read.
      cardDisk?.release();
      rmSync(work, { recursive: true, force: true });
    }
  });

  step("sign in", [], async () => {
    page = await driver.open(faults);
    await page.getByRole("form", { name: "Sign in" }).waitFor({ timeout: STEP });
    await driver.screen("the sign-in form");
    await look("the sign-in form");
    await signIn(page, LOGIN, PASSWORD);
    // Tall enough that a card and the inspector stand side by side.
    await page.setViewportSize({ width: 1280, height: 1600 });
    await page.getByRole("grid", { name: "Jobs" }).getByRole("row").first().waitFor({ timeout: STEP });
  });

  step("find the job by typing and download it", [], async () => {
    await downloadJob(page, truth, STEP, () => look("the job list found by typing"));
  });

  step("choose the two card folders and scan them, pausing once", [], async () => {
    const started = Date.now();
    // Both cards picked at once, as the folder dialog allows.
    await scanCards(page, (paths) => driver.pick(paths), cards(), truth.photos.length - late.length, STEP, { pause: true });
    figures.scanSeconds = (Date.now() - started) / 1000;
  });

  step("both cameras' clocks are read off their screen photos", [], async () => {
    const panel = page.getByRole("region", { name: "Clock calibration" });
    const summary = panel.locator("button.summary");
    await summary.waitFor({ timeout: STEP });
    if ((await summary.getAttribute("aria-expanded")) !== "true") await summary.click();
    const runs = (ms) => {
      const tenths = Math.round(Math.abs(ms) / 100);
      const m = Math.floor(tenths / 600);
      const rest = tenths - m * 600;
      const secs = rest % 10 === 0 ? String(rest / 10) : (rest / 10).toFixed(1);
      return new RegExp(`Camera ${m === 0 ? "" : `${m}\\smin `}${secs.replace(".", "\\.")}\\ss ${ms > 0 ? "fast" : "slow"}`);
    };
    for (const body of truth.bodies) {
      const row = panel.locator(".calibration-row").filter({ hasText: body.model });
      await row.getByText(runs(body.offsetMs)).first().waitFor({ timeout: STEP });
    }
  });

  step("the names screen lists everybody and their photos", [], async () => {
    // The count is drawn in the page's locale: with or without a separator between thousands.
    const count = new RegExp(`^${[...String(truth.people.length)].join("[,.\\s]?")} names`);
    await page.locator(".names-count").getByText(count).waitFor({ timeout: STEP });
    // The list scrolled from top to bottom a screen a frame, each frame's length on the page's clock.
    const frames = await scrollFrames(page);
    await page.evaluate(() => {
      const list = document.querySelector(".names.jobpage-list");
      if (list) list.scrollTop = 0;
    });
    figures.scrollFrames = `${frames.length} frames, median ${quantile(frames, 0.5).toFixed(0)} ms, 95th percentile ${quantile(frames, 0.95).toFixed(0)} ms`;
    // A plain photo of the second card stands on its person's card.
    const plain = truth.photos.find((p) => p.kind === "person" && p.scene === "" && p.file.startsWith(truth.bodies[1].folder));
    const name = person(plain.subject).name;
    const typed = Date.now();
    await findName(name);
    await narrowedTo(page, name, STEP, `the names did not narrow to ${name}`);
    figures.foundByTyping = Date.now() - typed;
    await reveal(plain.file, name);
    await card(name).locator(tile(plain.file)).first().waitFor({ timeout: STEP });
    // The studio's member directory names the one signed in: marks can be made on a name.
    await card(name).locator(".person-name").click({ timeout: STEP });
    await page.getByRole("tab", { name: "Name" }).click({ timeout: STEP });
    await page.getByText(`Changes are kept on this computer`).waitFor({ timeout: STEP });
    await findName("");
  });

  step("move the wrongly tapped photo to the person it shows", [], async () => {
    const photo = truth.photos.find((p) => p.file === truth.scenes["wrong-tap"]);
    const [shows, tapped] = [person(photo.subject).name, person(photo.tapped).name];
    const t = await reveal(photo.file, tapped);
    await driver.choosePopup(() => t.click({ button: "right" }), "Move to…");
    const moveTo = page.getByRole("dialog", { name: "Move to" });
    await moveTo.getByLabel("Find a name to move to").fill(shows);
    await moveTo.getByRole("option", { name: shows }).first().waitFor({ timeout: STEP });
    await look("the Move to sheet");
    await moveTo.getByRole("option", { name: shows }).first().click({ timeout: STEP });
    await said(`Moved the photo to \u2068${shows}\u2069.`);
    await findName(shows);
    await card(shows).locator(tile(photo.file)).first().waitFor({ timeout: STEP });
    figures.movedByHand = 1;
    await findName("");
  });

  step("confirm the photo on the edge of its tap", [], async () => {
    const photo = truth.photos.find((p) => p.file === truth.scenes.boundary);
    const name = person(photo.subject).name;
    const t = await reveal(photo.file, name);
    await t.click();
    await page.getByRole("tab", { name: "Photo" }).click();
    const nearby = page.getByRole("region", { name: "Nearby taps" });
    await nearby.getByRole("button", { name: new RegExp(`^Confirm \u2068${name}\u2069, tap `) }).click({ timeout: STEP });
    await nearby.getByText(`Confirmed \u2068${name}\u2069`).waitFor({ timeout: STEP });
    await findName("");
  });

  step("hide the stray photo", [], async () => {
    const photo = truth.photos.find((p) => p.file === truth.scenes.stray);
    const t = await reveal(photo.file, person(photo.tapped).name);
    await driver.choosePopup(() => t.click({ button: "right" }), "Hide Photo");
    const hide = page.getByRole("dialog", { name: "Hide this photo?" });
    await hide.getByRole("button", { name: "Hide", exact: true }).waitFor({ timeout: STEP });
    await look("the hide question");
    await hide.getByRole("button", { name: "Hide", exact: true }).click({ timeout: STEP });
    await said("Hid 1 photo.");
    await tile(photo.file).first().waitFor({ state: "detached", timeout: STEP });
    await findName("");
  });

  step("a photo too close to its tap to tell is held with its reason", [], async () => {
    const photo = truth.photos.find((p) => p.file === truth.scenes.undecided);
    await findName("");
    const t = tile(photo.file).first();
    const pile = page.locator("section.not-matched");
    await showAll(t, pile, `${photo.file} is not on the pile`);
    await pile.locator(tile(photo.file)).first().click();
    await page.getByRole("tab", { name: "Photo" }).click();
    await page.getByText("Not matched: too close to a tap to tell").first().waitFor({ timeout: STEP });
  });

  step("write the codes and check every written file", [], async () => {
    const started = Date.now();
    await pressToTheEnd(page, (p, ms, c) => writeCodes(p, ms, c, () => look("the write question")), writtenSaid, STEP, choose);
    figures.commitSeconds = (Date.now() - started) / 1000;

    // No photo carries a code of anybody it does not show; a written one has it in all three places.
    let written = 0;
    let held = 0;
    for (const p of truth.photos) {
      if (late.includes(p)) continue;
      const path = photoPath(p.file);
      const bytes = readFileSync(path);
      const found = codesIn(truth, bytes);
      const changed = digest(path) !== originals[p.file];
      const allowed = codesShown(truth, p);
      for (const c of found) assert.ok(allowed.includes(c), `${p.file} (${p.kind} ${p.subject ?? p.group ?? ""}) carries ${c}`);
      if (p.kind === "screen" || p.kind === "stray" || p.scene === "undecided") assert.equal(changed, false, `${p.file} was written`);
      if (changed) coded.set(p.file, found);
      if (p.kind !== "person") continue;
      if (!changed) {
        held++;
        continue;
      }
      written++;
      const code = person(p.subject).code;
      if (p.file.endsWith(".PNG")) {
        assert.ok(found.includes(code), `${p.file} carries ${code}`);
        continue;
      }
      const places = codePlaces(bytes);
      for (const place of ["exif", "xmp", "iptc"]) assert.ok(places[place]?.includes(code), `${p.file}: ${place} is ${places[place]}`);
    }
    const people = truth.photos.filter((p) => p.kind === "person" && !late.includes(p)).length;
    figures.filedAutomatically = written - (figures.movedByHand ?? 0);
    figures.held = held;
    // Holding back is allowed where the rules ask for it; holding back most of the day is a fault.
    assert.ok(written >= people * 0.9, `only ${written} of ${people} photos of people were written`);
  });

  step("open the upload sheet and confirm the upload", [], async () => {
    uploadStarted = Date.now();
    await page.locator("button.upload-button").click({ timeout: STEP });
    scheme = await confirmSheet(page, STEP, () => look("the upload sheet"));
    // The press queues the job; a run that already took it has left the queue for its ledger.
    await until(
      () =>
        filesNamed(data, "upload-queue.json").some((f) => readFileSync(f, "utf8").includes(String(truth.job))) ||
        filesNamed(data, "upload.jsonl").some((f) => f.includes(`/${truth.job}/`)),
      "the job in the upload queue or its upload ledger",
    );
  });

  // The page's typed bindings name every command the page can call; the uploads board reads the
  // engine through "uploads".
  const hasCommand = (name) => readFileSync(join(process.env.PEXA_WEB, "src", "bindings.ts"), "utf8").includes(`invoke("${name}",`);

  step("the uploads board shows the upload reach done", [], async (t) => {
    if (!hasCommand("uploads")) return lacks("upload run", t);
    // The title bar's control (its label starts with "Uploads") opens the popover, unless the upload
    // button already opened it at the job's row.
    const { control, status } = await uploadRow(page, truth.job, STEP);
    await status.waitFor({ timeout: STEP });
    // Waiting and uploading lines pass by; an ended line other than a clean one, or an alert, ends
    // the wait with what the row says.
    const done = uploadedAndFiled;
    const deadline = Date.now() + 2 * STEP;
    let said = "";
    for (;;) {
      said = (await status.innerText({ timeout: STEP })).trim();
      if (done.test(said)) break;
      const alert = (await status.getAttribute("class", { timeout: STEP }))?.includes("alert");
      if (alert || /^(Uploaded · |Unfinished|Stopped|Stopping…)/.test(said))
        throw new Error(`the job's upload row says "${said}"${failuresIn(data)}`);
      if (Date.now() > deadline) throw new Error(`the job's upload row still says "${said}"`);
      await page.waitForTimeout(250);
    }
    figures.uploadSeconds = (Date.now() - uploadStarted) / 1000;
    figures.uploaded = Number(done.exec(said)[1]);
    // Nothing is left to look at: the control says the uploads are done.
    assert.equal(await control.getAttribute("aria-label"), "Uploads, done");
    assert.ok(figures.uploaded >= coded.size, `${figures.uploaded} photos uploaded, ${coded.size} written`);
  });

  step("every photo is in its album once, under its passwords", ["upload run"], async () => {
    const found = await platformFindings(platform, truth, roster, coded, scheme, [truth.scenes.stray]);
    assert.deepEqual(found.faults, []);
  }, { looked: false });

  step("no access code text reached the platform in any sent byte", [], async () => {
    const log = await (await fetch(`${platform}/_standin/log`)).json();
    assert.ok(log.some((r) => r.parts.some((part) => part.size > 0)), "the photos' bytes were sent");
    // Every byte the platform received, the photos' own included, is searched by the stand-in.
    const texts = ["CODE=", ...truth.people.map((p) => p.code)];
    const reply = await fetch(`${platform}/_standin/sent-holds`, { method: "POST", body: JSON.stringify({ texts }) });
    const { found } = await reply.json();
    assert.deepEqual(found, [], "access code text reached the platform");
    figures.bytesSent = log.reduce((n, r) => n + r.bytes, 0);
  }, { looked: false });

  // ---- the day after the upload ----

  // The uploads popover stands over the inspector and the right end of the job's head: a person
  // closes it before reaching for what it covers.
  const closeUploads = async () => {
    const uploads = page.getByRole("button", { name: /^Uploads(, |$)/ });
    if ((await uploads.getAttribute("aria-expanded")) === "true") await uploads.click({ timeout: STEP });
    await page.getByRole("tree", { name: "Uploads" }).waitFor({ state: "hidden", timeout: STEP });
  };

  step("a late card arrives and the job is scanned again", [], async () => {
    const started = Date.now();
    // The card's photos are put beside the others, and the operator presses Re-scan on the Job tab.
    for (const p of late) renameSync(join(lateDir, basename(p.file)), photoPath(p.file));
    await closeUploads();
    await page.getByRole("tab", { name: "Job" }).click({ timeout: STEP });
    // Once an upload has ended the page reads the job's changes by itself, under the machine's one
    // slot; the Re-scan asks that read to stop and waits for it, so one press is enough.
    await page.getByRole("region", { name: "Photos" }).getByRole("button", { name: "Re-scan" }).click({ timeout: STEP });
    // The photo hidden on the first day is left out of what the job counts.
    await said(`Scanned ${truth.photos.length - 1} photos from 2 cameras.`);
    for (const p of late) {
      const name = person(p.subject).name;
      await reveal(p.file, name);
      await card(name).locator(tile(p.file)).first().waitFor({ timeout: STEP });
    }
    await findName("");
    await scanAtRest(page, STEP);
    figures.rescanned = late.length;
    figures.rescanSeconds = (Date.now() - started) / 1000;
  });

  step("move an uploaded photo to another name", [], async () => {
    moved = movedAfterUpload(truth, coded, late);
    const [from, to] = [person(moved.photo.subject).name, person(moved.to).name];
    const t = await reveal(moved.photo.file, from);
    await driver.choosePopup(() => t.click({ button: "right" }), "Move to…");
    const moveTo = page.getByRole("dialog", { name: "Move to" });
    await moveTo.getByLabel("Find a name to move to").fill(to);
    await moveTo.getByRole("option", { name: to }).first().click({ timeout: STEP });
    await said(`Moved the photo to \u2068${to}\u2069.`);
    await findName(to);
    await card(to).locator(tile(moved.photo.file)).first().waitFor({ timeout: STEP });
    await findName("");
    figures.movedAfterUpload = 1;
  }, { looked: false });

  // The cards' disk filled up to its last byte: the write is refused photo by photo in the page's
  // words, and no photo or temporary of the write is changed or left on it.
  step("codes written onto a full card are refused, and nothing on it changes", [], async (t) => {
    if (!cardDisk.fillable) {
      figures.refusedOnAFullCard = `not filled: ${cardDisk.fileSystem}`;
      return t.skip(`the road does not fill the cards' disk, ${cardDisk.fileSystem} (tests/support/disks.mjs says why)`);
    }
    const before = photosOnCard();
    const filler = fillDisk(cardDisk.dir);
    try {
      // Pressed again while a scan the move set going still runs.
      const answer = page.locator(".commit-controls .message.fault").filter({ hasText: "could not be written." });
      const forScan = page.getByRole("region", { name: "Access codes" }).getByText(refusedForScan);
      for (;;) {
        await writeCodes(page, STEP, choose);
        await answer.or(forScan).first().waitFor({ timeout: STEP });
        if (await answer.first().isVisible()) break;
        await scanAtRest(page, STEP);
      }
      // The photos written before and left as they are count as carrying their codes.
      const drawn = (await answer.locator("p").first().innerText({ timeout: STEP })).trim();
      const refused = /^(Nothing was written\.|1 photo now carries its access code\.|\d+ photos now carry their access codes\.) (\d+) could not be written\.$/.exec(drawn);
      assert.ok(refused, `the write said "${drawn}"`);
      await answer.getByText("Show Details").click({ timeout: STEP });
      const lines = (await answer.locator("li").evaluateAll((items) => items.map((i) => i.textContent.trim()))).sort();
      assert.equal(lines.length, Number(refused[2]), `one line a photo: ${lines}`);
      for (const line of lines) assert.match(line, /^this computer could not write [^ ]+$/);
      figures.refusedOnAFullCard = lines.length;
    } finally {
      rmSync(filler);
    }
    assert.deepEqual(photosOnCard(), before, "every photo as it was");
  }, { looked: false });

  step("write the codes again", [], async () => {
    await pressToTheEnd(page, writeCodes, writtenSaid, STEP, choose);
    // The late photos carry their person's code; the moved photo carries its new name's code only.
    let written = 0;
    for (const p of late) {
      const found = codesIn(truth, readFileSync(photoPath(p.file)));
      for (const c of found) assert.ok(codesShown(truth, p).includes(c), `${p.file} carries ${c}`);
      if (digest(photoPath(p.file)) === originals[p.file]) continue;
      written++;
      coded.set(p.file, found);
    }
    assert.ok(written >= late.length - 1, `only ${written} of the ${late.length} late photos were written`);
    const code = person(moved.to).code;
    assert.deepEqual(codesIn(truth, readFileSync(photoPath(moved.photo.file))), [code], `${moved.photo.file} carries ${code} alone`);
    moved.filedUnder = coded.get(moved.photo.file);
    coded.set(moved.photo.file, [code]);
  }, { looked: false });

  // The platform files a photo under more people but never takes a filing back: the moved photo
  // stays filed under its first name, and the board asks the operator to delete it in GotPhoto
  // before uploading again.
  const movedToFix = "Uploaded · 1 photo to fix in GotPhoto";
  step("upload again: only what is new or moved is sent, and filed once", ["upload run"], async () => {
    const held = async () => (await (await fetch(`${platform}/_standin/uploads`)).json()).photos.length;
    const before = await held();
    const { status } = await uploadRow(page, truth.job, STEP);
    const first = (await status.innerText({ timeout: STEP })).trim();
    await page.locator("button.upload-button").click({ timeout: STEP });
    await confirmSheet(page, STEP);
    const { status: row } = await uploadRow(page, truth.job, STEP);
    const deadline = Date.now() + 2 * STEP;
    for (;;) {
      const now = (await row.innerText({ timeout: STEP })).trim();
      if (now !== first && now === movedToFix) break;
      if (/^(Uploaded|Unfinished|Stopped|Stopping…)/.test(now) && now !== first)
        throw new Error(`the job's upload row says "${now}"${failuresIn(data)}`);
      if (Date.now() > deadline) throw new Error(`the job's upload row still says "${now}"`);
      await page.waitForTimeout(250);
    }
    figures.sentAgain = (await held()) - before;
    const standing = new Map(coded);
    standing.set(moved.photo.file, moved.filedUnder);
    const found = await platformFindings(platform, truth, roster, standing, scheme, [truth.scenes.stray]);
    figures.filedTwice = found.twice.length;
    figures.movedToFix = 1;
    assert.deepEqual(found.faults, []);
    // Nothing else was sent: the late photos and at most the moved one.
    assert.ok(figures.sentAgain <= late.length + 1, `${figures.sentAgain} photos sent again for ${late.length} late and 1 moved`);
  }, { looked: false });

  step("put every photo back byte for byte", [], async () => {
    await closeUploads();
    const started = Date.now();
    await pressToTheEnd(page, (p, ms, c) => resetPhotos(p, ms, c, () => look("the reset question")), reset, STEP, choose);
    let same = 0;
    for (const p of truth.photos) {
      assert.equal(digest(photoPath(p.file)), originals[p.file], p.file);
      same++;
    }
    figures.putBackSeconds = (Date.now() - started) / 1000;
    figures.identicalAfterReset = same;
  }, { looked: false });

  // Put back, every photo's bytes differ from those the platform was sent: the upload button and
  // its sheet both count each uploaded photo as one to update, at any size of the job.
  step("after the reset the upload button and its sheet count the same changes", ["upload run"], async () => {
    const button = page.locator("button.upload-button");
    // The photo moved after the upload is to be deleted in GotPhoto by hand; once it is marked
    // fixed the button words the changes again.
    const markAll = page.getByRole("button", { name: "Mark All as Fixed" }).first();
    if (await markAll.isVisible()) {
      await markAll.click({ timeout: STEP });
      await page.getByText("All fixed").first().waitFor({ timeout: STEP });
    }
    // The page's own check words the button a moment after the photos changed: its label is read
    // once it has stood for a few seconds.
    let label = "";
    let since = Date.now();
    const deadline = Date.now() + 2 * STEP;
    for (;;) {
      const now = (await button.innerText({ timeout: STEP })).trim();
      if (now !== label) {
        label = now;
        since = Date.now();
      } else if (Date.now() - since > 5000 && /^(Upload \d+ Changes?…|Uploaded)$/.test(label)) {
        break;
      }
      if (Date.now() > deadline) throw new Error(`the upload button still says "${label}"`);
      await page.waitForTimeout(250);
    }
    figures.buttonAfterReset = label;
    await button.click({ timeout: STEP });
    const sheet = page.getByRole("dialog", { name: /^Upload .* to GotPhoto\?$/ });
    await sheet.getByText(/ to update|already in GotPhoto/).first().waitFor({ timeout: 2 * STEP });
    const text = await sheet.innerText();
    const count = (re) => Number(text.match(re)?.[1] ?? 0);
    const toUpdate = count(/(\d+) to update/);
    const toUpload = count(/(\d+) photos? to upload/);
    figures.sheetAfterReset = `${toUpload} to upload · ${toUpdate} to update · ${count(/(\d+) already in GotPhoto/)} already`;
    await sheet.getByRole("button", { name: "Cancel", exact: true }).first().click({ timeout: STEP });
    await sheet.waitFor({ state: "hidden", timeout: STEP });
    const toDelete = count(/(\d+) photos? to delete/);
    const changes = toUpload + toUpdate + toDelete;
    assert.ok(toUpdate > 0, `the sheet says ${figures.sheetAfterReset}`);
    assert.equal(label, changes === 1 ? "Upload 1 Change…" : `Upload ${changes} Changes…`, `the sheet says ${figures.sheetAfterReset}`);
  }, { looked: false });

  step("every screen reads clearly at the window's size and a small one", [], async () => {
    if (layoutFaults.length > 0) throw new Error(`${layoutFaults.length} layout faults:\n  ${layoutFaults.join("\n  ")}`);
  }, { looked: false });

  step("the page raised no error", [], async () => {
    faults.push(...(await driver.pageErrors()));
    assert.deepEqual(faults, []);
  }, { looked: false });

  // What the page showed when a step failed: a screenshot and the text of the page, kept beside the
  // figures.
  async function keepFailure(name) {
    const out = process.env.PEXA_ROAD_OUT;
    if (!out || !page) return;
    mkdirSync(out, { recursive: true });
    try {
      await driver.screen(`failed: ${name}`);
      // Said in the run's own output: what the driver can tell of the page and the program, and
      // what the page told the operator.
      await driver.failure?.(out);
      const told = await page.locator("[role=status], [role=alert]").evaluateAll((ts) => ts.map((t) => (t?.textContent ?? "").trim()).filter(Boolean));
      console.log(`the page's status lines: ${JSON.stringify(told)}`);
      const ids = await page.locator(".tile[data-photo]").evaluateAll((ts) => ts.slice(0, 5).map((t) => t.dataset.photo));
      writeFileSync(join(out, "failed.txt"), `${name}\n\n${await page.locator("body").innerText()}\n\ntiles: ${ids.join(", ")}\n`);
      // Last: the engine in the window may not answer a picture at all (the screen grab above
      // stands for it there).
      await page.screenshot({ path: join(out, "failed.png"), fullPage: true });
    } catch (e) {
      // The page may be gone with the failure.
      console.log(`what the failure left could not all be kept: ${e.message}`);
    }
  }

  function printFigures() {
    const rows = [
      ["the shoot's size", shoot.sized],
      ["the cards' file system", figures.cardsOn],
      ["photos in the shoot", figures.photos],
      ["photos filed automatically", figures.filedAutomatically],
      ["photos held", figures.held],
      ["photos moved by hand", figures.movedByHand],
      ["scan wall time (s)", figures.scanSeconds],
      ["the names scrolled top to bottom, a screen a frame", figures.scrollFrames],
      ["a name typed to the names narrowed to it, as the driver sees it (ms)", figures.foundByTyping],
      ["write wall time (s)", figures.commitSeconds],
      ["the upload button after the reset", figures.buttonAfterReset],
      ["the upload sheet after the reset", figures.sheetAfterReset],
      ["photos uploaded", figures.uploaded],
      ["upload wall time (s)", figures.uploadSeconds],
      ["bytes sent", figures.bytesSent],
      ["file bytes", figures.fileBytes],
      ["photos on the late card, scanned again", figures.rescanned],
      ["scan again wall time (s)", figures.rescanSeconds],
      ["photos moved after the upload", figures.movedAfterUpload],
      ["photos refused on a full card, written once space was made", figures.refusedOnAFullCard],
      ["moved photos left to fix in GotPhoto", figures.movedToFix],
      ["photos sent again", figures.sentAgain],
      ["photos filed twice", figures.filedTwice],
      ["put-back wall time (s)", figures.putBackSeconds],
      ["files byte-identical after the reset", figures.identicalAfterReset],
    ];
    if (driver.layout) rows.push(["screens read by the layout check", figures.layoutScreens], ["layout check wall time, both sizes (s)", figures.layoutSeconds?.toFixed(1)]);
    // A driver that looks elements up again when the page drew them anew says how often it did.
    if (driver.lookedUpAgain) rows.push(["elements looked up again, drawn anew before use", driver.lookedUpAgain()]);
    if (driver.pressedAgain) rows.push(["presses made again, landed beside their element", driver.pressedAgain()]);
    const shown = rows.map(([k, v]) => [k, v === undefined ? (missing.size > 0 ? "step missing" : "not reached") : String(v)]);
    const table = figureTable("the road's figures", shown);
    console.log(table);
    const out = process.env.PEXA_ROAD_OUT;
    if (out) {
      mkdirSync(out, { recursive: true });
      writeFileSync(join(out, "figures.txt"), `${table}\n`);
      const line = { at: new Date().toISOString(), missing: [...missing], failed, ...figures };
      writeFileSync(join(out, "figures.json"), `${JSON.stringify(line, null, 1)}\n`);
      appendFileSync(join(out, "figures.jsonl"), `${JSON.stringify(line)}\n`);
    }
  }
}

// Waits until the names list has narrowed to those `name` finds (every word of it begins a word of
// each card's name), or fails with `what` after `ms`: a tile found in the list as it stood before
// the answer came would move from under the pointer as the list redraws.
export async function narrowedTo(page, name, ms, what) {
  const words = name.toLowerCase().split(/\s+/);
  const named = (n) => words.every((w) => n.toLowerCase().split(/\s+/).some((part) => part.startsWith(w)));
  const deadline = Date.now() + ms;
  for (;;) {
    const names = await page.evaluate(() => [...document.querySelectorAll("li.person-card .person-name")].map((e) => e.textContent));
    if (names.length > 0 && names.every(named)) return;
    if (Date.now() > deadline) throw new Error(what);
    await page.waitForTimeout(100);
  }
}

// The late card: the last two plain photos of the last person on the second card with at least
// four of them (a name already uploaded), and every photo of the last person on the first card whose
// photos are all plain (a name with no photo until the late card).
export function latePhotos(truth) {
  const plain = (p) => p.kind === "person" && p.scene === "";
  const of = (id) => truth.photos.filter((p) => p.kind === "person" && p.subject === id);
  const onCard = (body) => [...new Set(truth.photos.filter((p) => plain(p) && p.file.startsWith(`${body.folder}/`)).map((p) => p.subject))];
  const walkUp = (id) => truth.people.find((q) => q.id === id).walkUp;
  const known = onCard(truth.bodies[1]).filter((id) => !walkUp(id) && of(id).every(plain) && of(id).length >= 4).at(-1);
  const fresh = onCard(truth.bodies[0]).filter((id) => !walkUp(id) && of(id).every(plain) && of(id).length >= 2).at(-1);
  if (known === undefined || fresh === undefined) throw new Error("the shoot has no photos for a late card");
  return [...of(known).slice(-2), ...of(fresh)];
}

// The uploaded photo moved after the upload: a plain written photo of the first card's first person
// with more than one, to another person of the same group (the album stays the same).
export function movedAfterUpload(truth, coded, late) {
  const person = (id) => truth.people.find((q) => q.id === id);
  const busy = new Set(late.map((p) => p.subject));
  for (const p of truth.photos) {
    if (p.kind !== "person" || p.scene !== "" || !coded.has(p.file) || busy.has(p.subject)) continue;
    const others = truth.photos.filter((q) => q.kind === "person" && q.subject === p.subject && coded.has(q.file));
    if (others.length < 2) continue;
    const to = truth.people.find((q) => q.group === person(p.subject).group && q.id !== p.subject && !q.walkUp && !busy.has(q.id));
    if (to) return { photo: p, to: to.id };
  }
  throw new Error("no uploaded photo to move");
}
