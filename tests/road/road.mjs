// The whole road of a made-up shoot, driven as an operator would: sign in, find the job by typing,
// download it, choose the two card folders, scan (pause and continue), check both cameras' clocks
// read off their screen photos, look at the names and photos, move a wrongly tapped photo, confirm a
// boundary photo, hide a stray, write the codes and check every written file, open the upload sheet
// and confirm it, watch the uploads board until the job is uploaded, check on the stand-in that
// every written photo is in its album once under exactly its passwords, and put every photo back
// byte for byte. The shoot comes from pexa-shoot with its truth of who each photo shows.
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
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { appendFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { filesNamed, listening, post, signIn, until } from "../../web/tests/browser/launch.mjs";

// The driver: `start(work, platform)` starts the program on a fresh data folder against the
// stand-in and answers that folder; `open(faults)` answers the page on its sign-in form; `pick(paths)`
// answers the open folder picker; `choosePopup(open, title)` chooses the row of that title in the
// native menu that `open` brings up; `screen(name)` keeps a picture of the screen; `stop()` ends
// what `start` started. `through` names the last step this driver runs: the later ones are left to
// other drivers and said so.
export function road(driver, { through = null } = {}) {
  const shootProgram = process.env.PEXA_SHOOT;
  if (!shootProgram || !existsSync(shootProgram)) {
    console.log("pexa-shoot is missing (build the target pexa-shoot)");
    process.exit(77);
  }

  const LOGIN = "road@lindenfoto.de";
  const PASSWORD = "road pass&1";
  // Every wait has room for a loaded machine (PEXA_ROAD_WAIT_MS shortens it while a step is mended).
  const STEP = Number(process.env.PEXA_ROAD_WAIT_MS ?? 180_000);

  const work = mkdtempSync(join(tmpdir(), "pexa-road-"));
  const shootDir = join(work, "shoot");
  let data;
  let standin;
  let platform;
  let page;
  const faults = [];
  let truth;
  let originals;
  const figures = {};
  // The codes each photo carried once they were written, by file: what the platform files it under.
  const coded = new Map();
  // The album scheme the upload sheet was confirmed with, as the sheet names it.
  let scheme = null;
  let uploadStarted;

  // ---- the order of the road ----

  let failed = null;
  const missing = new Set();
  // Past the driver's last step, every step is left to the other drivers.
  let beyond = false;
  // A step of the road: skipped when a step before failed or a feature it needs is missing.
  function step(name, needs, body) {
    const left = beyond;
    if (name === through) beyond = true;
    test(name, async (t) => {
      if (left) return t.skip(`not driven here yet (this driver runs the road through "${through}")`);
      if (failed !== null) return t.skip(`not reached: "${failed}" failed`);
      const lacking = needs.find((n) => missing.has(n));
      if (lacking) return t.skip(`step missing: ${lacking}`);
      try {
        await body(t);
        await driver.screen(name);
      } catch (e) {
        failed = name;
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
    if (failed === null && missing.size > 0 && !process.exitCode) process.exitCode = 77;
  });

  // ---- helpers over the page and the files ----

  const digest = (path) => createHash("sha256").update(readFileSync(path)).digest("hex");
  const cards = () => truth.bodies.map((b) => join(shootDir, b.folder));
  const photoPath = (file) => join(shootDir, file);
  const person = (id) => truth.people.find((p) => p.id === id);
  const said = (text) => page.getByRole("status").filter({ hasText: text }).first().waitFor({ timeout: STEP });
  // A photo's id is its file name, or its folder's name and its file name where two folders are bound.
  const tile = (file) => page.locator(`.tile[data-photo="${basename(file)}"], .tile[data-photo$="/${basename(file)}"]`);
  const card = (name) => page.locator("li.person-card").filter({ hasText: name }).first();
  const findName = (text) => page.getByLabel("Find a name").first().fill(text);

  // Narrows the names to one person and brings the photo's tile into view, opening "Show all" where
  // the card or the pile holds more than it draws.
  async function reveal(file, name) {
    await findName(name);
    await card(name).waitFor({ timeout: STEP });
    const t = tile(file).first();
    const deadline = Date.now() + STEP;
    while (!(await t.isVisible())) {
      if (Date.now() > deadline) throw new Error(`${file} is not shown with ${name}`);
      // The list redraws as the filter lands, so each button is looked up afresh.
      const more = page.getByRole("button", { name: /^Show all \d+ photos$/ }).first();
      if (await more.isVisible()) await more.click({ timeout: 5000 }).catch(() => {});
      else await page.waitForTimeout(200);
    }
    await t.scrollIntoViewIfNeeded();
    return t;
  }

  // The metadata places a code is written into: EXIF IFD0 Copyright, XMP dc:rights, IPTC 2:116.
  function codePlaces(bytes) {
    const out = { exif: null, xmp: null, iptc: null };
    let p = 2;
    while (p + 4 <= bytes.length && bytes[p] === 0xff && bytes[p + 1] !== 0xda) {
      const marker = bytes[p + 1];
      const len = bytes.readUInt16BE(p + 2);
      const body = bytes.subarray(p + 4, p + 2 + len);
      if (marker === 0xe1 && body.subarray(0, 6).toString("latin1") === "Exif\0\0") out.exif = ifd0Copyright(body.subarray(6));
      if (marker === 0xe1 && body.subarray(0, 29).toString("latin1") === "http://ns.adobe.com/xap/1.0/\0") {
        const m = /<dc:rights>\s*<rdf:Alt>\s*<rdf:li[^>]*>([^<]*)<\/rdf:li>/.exec(body.subarray(29).toString("utf8"));
        out.xmp = m ? m[1] : null;
      }
      if (marker === 0xed) {
        const at = body.indexOf(Buffer.from([0x1c, 0x02, 0x74]));
        if (at >= 0) out.iptc = body.subarray(at + 5, at + 5 + body.readUInt16BE(at + 3)).toString("utf8");
      }
      p += 2 + len;
    }
    return out;
  }
  function ifd0Copyright(tiff) {
    const le = tiff.subarray(0, 2).toString("latin1") === "II";
    const u16 = (o) => (le ? tiff.readUInt16LE(o) : tiff.readUInt16BE(o));
    const u32 = (o) => (le ? tiff.readUInt32LE(o) : tiff.readUInt32BE(o));
    const ifd = u32(4);
    for (let i = 0; i < u16(ifd); i++) {
      const e = ifd + 2 + i * 12;
      if (u16(e) !== 0x8298) continue;
      const n = u32(e + 4);
      const at = n <= 4 ? e + 8 : u32(e + 8);
      return tiff.subarray(at, at + n).toString("latin1").replace(/\0+$/, "");
    }
    return null;
  }
  // Every access code of the roster that the bytes spell.
  const codesIn = (bytes) => truth.people.filter((p) => bytes.includes(p.code)).map((p) => p.code);

  // ---- the run ----

  before(async () => {
    // What an earlier run kept of its failure does not stand for this one.
    if (process.env.PEXA_ROAD_OUT) for (const f of ["failed.png", "failed.txt"]) rmSync(join(process.env.PEXA_ROAD_OUT, f), { force: true });
    // About 150 MB of photos, and as much again while the codes are written.
    const made = execFileSync(shootProgram, [shootDir], { encoding: "utf8" });
    console.log(made.trim());
    truth = JSON.parse(readFileSync(join(shootDir, "truth.json"), "utf8"));
    originals = Object.fromEntries(truth.photos.map((p) => [p.file, digest(photoPath(p.file))]));
    figures.photos = truth.photos.length;
    figures.fileBytes = truth.photos.reduce((n, p) => n + readFileSync(photoPath(p.file)).length, 0);

    standin = spawn(process.env.PEXA_STANDIN, ["--user", `${LOGIN}:${PASSWORD}:${truth.studio}`], { stdio: ["ignore", "pipe", "inherit"] });
    platform = await listening(standin, "the stand-in");
    const roster = JSON.parse(readFileSync(join(shootDir, "roster.json"), "utf8"));
    await post(platform, "/_standin/client", roster.client);
    await post(platform, "/_standin/job", roster.job);
    // Two other jobs, so that finding by typing has something to leave out.
    await post(platform, "/_standin/client", { id: 602, name: "Birch School" });
    await post(platform, "/_standin/job", { id: 4712, name: "Class Photos 2024", status: "created", client: 602, subjects: [] });
    await post(platform, "/_standin/job", { id: 4713, name: "Autumn Portraits", status: "created", client: roster.client.id, subjects: [] });
    await post(platform, "/_standin/mailbox", JSON.parse(readFileSync(join(shootDir, "mailbox.json"), "utf8")));
    await post(platform, "/_standin/survey", {
      job: truth.job,
      account: truth.studio,
      status: "created",
      quota: { allowed: 10_000_000_000, used: 1_000_000_000 },
      albums: [],
    });
    data = await driver.start(work, platform, shootDir);
  });

  after(async () => {
    printFigures();
    await driver.stop();
    standin?.kill();
    rmSync(work, { recursive: true, force: true });
  });

  step("sign in", [], async () => {
    page = await driver.open(faults);
    await page.getByRole("form", { name: "Sign in" }).waitFor({ timeout: STEP });
    await driver.screen("the sign-in form");
    await signIn(page, LOGIN, PASSWORD);
    // Tall enough that a card and the inspector stand side by side.
    await page.setViewportSize({ width: 1280, height: 1600 });
    await page.getByRole("grid", { name: "Jobs" }).getByRole("row").first().waitFor({ timeout: STEP });
  });

  step("find the job by typing and download it", [], async () => {
    const grid = page.getByRole("grid", { name: "Jobs" });
    await page.getByLabel("Find a job").fill("linden class");
    await page.getByText("1 of 3").waitFor({ timeout: STEP });
    await page.waitForFunction(() => document.querySelectorAll('[role="grid"] [role="row"]').length === 1, null, { timeout: STEP });
    const row = grid.getByRole("row").filter({ hasText: truth.client });
    const downloading = row.getByText("Downloading…").waitFor({ timeout: STEP });
    await row.getByRole("button", { name: "Download" }).click({ timeout: STEP });
    await downloading;
    await row.getByText("On this computer · pulled just now").waitFor({ timeout: STEP });
    await row.dblclick();
  });

  step("choose the two card folders and scan them, pausing once", [], async () => {
    const well = page.locator("section.dropwell");
    await well.getByText("No photos yet").waitFor({ timeout: STEP });
    await well.getByRole("button", { name: "Choose Folder…" }).click();
    const started = Date.now();
    // Both cards picked at once, as the folder dialog allows.
    await driver.pick(cards());
    const band = page.locator("section.scan-band");
    const n = truth.photos.length;
    await band.getByText(new RegExp(`^\\d+ of ${n}$`)).waitFor({ timeout: STEP });
    await band.getByRole("button", { name: "Pause" }).click({ timeout: STEP });
    await band.getByText(new RegExp(`^Paused · \\d+ of ${n} photos$`)).waitFor({ timeout: STEP });
    await band.getByRole("button", { name: "Continue" }).click({ timeout: STEP });
    await said(`Scanned ${n} photos from 2 cameras.`);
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
    await page.locator(".names-count").getByText(`${truth.people.length} names`).waitFor({ timeout: STEP });
    // A plain photo of the second card stands on its person's card.
    const plain = truth.photos.find((p) => p.kind === "person" && p.scene === "" && p.file.startsWith(truth.bodies[1].folder));
    const name = person(plain.subject).name;
    await reveal(plain.file, name);
    await card(name).locator(tile(plain.file)).first().waitFor({ timeout: STEP });
    await findName("");
  });

  step("move the wrongly tapped photo to the person it shows", [], async () => {
    const photo = truth.photos.find((p) => p.file === truth.scenes["wrong-tap"]);
    const [shows, tapped] = [person(photo.subject).name, person(photo.tapped).name];
    const t = await reveal(photo.file, tapped);
    await driver.choosePopup(() => t.click({ button: "right" }), "Move to…");
    const moveTo = page.getByRole("dialog", { name: "Move to" });
    await moveTo.getByLabel("Find a name").fill(shows);
    await moveTo.getByRole("option", { name: shows }).first().click({ timeout: STEP });
    await said(`Moved the photo to ${shows}.`);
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
    await nearby.getByRole("button", { name: new RegExp(`^Confirm ${name}, tap `) }).click({ timeout: STEP });
    await nearby.getByText(`Confirmed ${name}`).waitFor({ timeout: STEP });
    await findName("");
  });

  step("hide the stray photo", [], async () => {
    const photo = truth.photos.find((p) => p.file === truth.scenes.stray);
    const t = await reveal(photo.file, person(photo.tapped).name);
    await driver.choosePopup(() => t.click({ button: "right" }), "Hide Photo");
    await page.getByRole("dialog", { name: "Hide this photo?" }).getByRole("button", { name: "Hide", exact: true }).click({ timeout: STEP });
    await said("Hid 1 photo.");
    await tile(photo.file).first().waitFor({ state: "detached", timeout: STEP });
    await findName("");
  });

  step("a photo too close to its tap to tell is held with its reason", [], async () => {
    const photo = truth.photos.find((p) => p.file === truth.scenes.undecided);
    await findName("");
    const t = tile(photo.file).first();
    const pile = page.locator("section.not-matched");
    const deadline = Date.now() + STEP;
    while (!(await t.isVisible())) {
      if (Date.now() > deadline) throw new Error(`${photo.file} is not on the pile`);
      const more = pile.getByRole("button", { name: /^Show all \d+ photos$/ }).first();
      if (await more.isVisible()) await more.click({ timeout: 5000 }).catch(() => {});
      else await page.waitForTimeout(200);
    }
    await pile.locator(tile(photo.file)).first().click();
    await page.getByRole("tab", { name: "Photo" }).click();
    await page.getByText("Not matched: too close to a tap to tell").first().waitFor({ timeout: STEP });
  });

  step("write the codes and check every written file", [], async () => {
    const controls = page.getByRole("region", { name: "Access codes" });
    await controls.getByRole("button", { name: "Write Codes into Photos…" }).click({ timeout: STEP });
    const question = page.getByRole("dialog", { name: /^Write access codes into \d+ physical files? across the attached folders\?$/ });
    const progress = page.locator(".message.progress").getByText(/^(Preparing…|Writing \d+ of \d+…)$/).waitFor({ timeout: STEP });
    const started = Date.now();
    await question.getByRole("button", { name: "Write Access Codes" }).click({ timeout: STEP });
    await progress;
    await said(/photos? now carr(y|ies) (its|their) access codes?/);
    figures.commitSeconds = (Date.now() - started) / 1000;

    // No photo carries a code of anybody it does not show; a written one has it in all three places.
    const groupCodes = (g) => truth.people.filter((p) => p.group === g).map((p) => p.code);
    let written = 0;
    let held = 0;
    for (const p of truth.photos) {
      const path = photoPath(p.file);
      const bytes = readFileSync(path);
      const found = codesIn(bytes);
      const changed = digest(path) !== originals[p.file];
      const allowed = p.kind === "person" ? [person(p.subject).code] : p.kind === "group" ? groupCodes(p.group) : [];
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
    const people = truth.photos.filter((p) => p.kind === "person").length;
    figures.filedAutomatically = written - (figures.movedByHand ?? 0);
    figures.held = held;
    // Holding back is allowed where the rules ask for it; holding back most of the day is a fault.
    assert.ok(written >= people * 0.9, `only ${written} of ${people} photos of people were written`);
  });

  step("open the upload sheet and confirm the upload", [], async () => {
    await page.locator("button.upload-button").click({ timeout: STEP });
    const sheet = page.getByRole("dialog", { name: /^Upload .* to GotPhoto\?$/ });
    await sheet.getByText(/\d+ photos to upload/).first().waitFor({ timeout: STEP });
    scheme = (await sheet.locator("#upload-sheet-scheme").innerText()).trim();
    uploadStarted = Date.now();
    await sheet.getByRole("button", { name: "Upload", exact: true }).click({ timeout: STEP });
    await sheet.waitFor({ state: "hidden", timeout: STEP });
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
    const control = page.getByRole("button", { name: /^Uploads(, |$)/ });
    await control.waitFor({ timeout: STEP });
    if ((await control.getAttribute("aria-expanded")) !== "true") await control.click({ timeout: STEP });
    const row = page.getByRole("tree", { name: "Uploads" }).locator(`[role="treeitem"][data-key="row-${truth.job}"]`);
    const status = row.locator(".upload-status").first();
    await status.waitFor({ timeout: STEP });
    // Waiting and uploading lines pass by; an ended line other than a clean one, or an alert, ends
    // the wait with what the row says.
    const done = /^Uploaded and filed · (\d+) photos? · today$/;
    const deadline = Date.now() + 2 * STEP;
    let said = "";
    for (;;) {
      said = (await status.innerText({ timeout: STEP })).trim();
      if (done.test(said)) break;
      const alert = (await status.getAttribute("class"))?.includes("alert");
      if (alert || /^(Uploaded · |Unfinished|Stopped|Stopping…)/.test(said)) throw new Error(`the job's upload row says "${said}"`);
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
    const held = await (await fetch(`${platform}/_standin/uploads`)).json();
    const log = await (await fetch(`${platform}/_standin/log`)).json();
    const roster = JSON.parse(readFileSync(join(shootDir, "roster.json"), "utf8"));
    const passwordOf = new Map(roster.job.codes.map((c) => [c.code, c.id]));

    // No album made twice: one create per album, every name once.
    const albums = held.albums.filter((a) => a.job === truth.job);
    const names = albums.map((a) => a.name);
    assert.deepEqual([...new Set(names)].sort(), [...names].sort(), "an album name made twice");
    const creates = log.filter((r) => r.method === "POST" && r.path === `/v4/jobs/${truth.job}/galleries`).length;
    assert.equal(creates, albums.length, "album creates against albums");
    const albumName = new Map(albums.map((a) => [String(a.id), a.name]));

    const filedUnder = new Map();
    for (const f of held.filings) for (const id of f.photos) filedUnder.set(id, [...(filedUnder.get(id) ?? []), f.password]);
    const byFile = new Map(truth.photos.map((p) => [basename(p.file), p]));
    const sent = new Map();
    for (const u of held.photos) {
      const p = byFile.get(u.name);
      assert.ok(p, `${u.name} is no photo of the shoot`);
      assert.ok(albumName.has(String(u.album)), `${u.name} went into album ${u.album}, which the job does not have`);
      sent.set(p.file, [...(sent.get(p.file) ?? []), u]);
    }
    assert.equal(sent.has(truth.scenes.stray), false, "the hidden photo was uploaded");

    // The album a photo belongs in under the scheme the sheet was confirmed with.
    const groupOf = (p) => (p.kind === "person" ? person(p.subject).group : p.group);
    const one = new Set();
    for (const [file, codes] of coded) {
      const p = truth.photos.find((q) => q.file === file);
      const ups = sent.get(file) ?? [];
      assert.equal(ups.length, 1, `${file} is on the platform ${ups.length} times`);
      const [u] = ups;
      const album = albumName.get(String(u.album));
      if (scheme === "One album") one.add(album);
      else if (scheme === "By group") assert.equal(album, groupOf(p), `${file} (${groupOf(p)}) is in album ${album}`);
      else assert.fail(`the road does not know where the scheme "${scheme}" puts a photo`);
      const want = codes.map((c) => passwordOf.get(c)).sort((a, b) => a - b);
      const got = [...(filedUnder.get(u.id) ?? [])].sort((a, b) => a - b);
      assert.deepEqual(got, want, `${file} is filed under ${got}, not ${want}`);
    }
    if (scheme === "One album") assert.equal(one.size, 1, `one album was confirmed, the photos are in ${[...one]}`);
    // A photo sent without being written is filed under nobody.
    for (const [file, ups] of sent) {
      if (coded.has(file)) continue;
      for (const u of ups) assert.deepEqual(filedUnder.get(u.id) ?? [], [], `${file} is filed though it carries no code`);
    }
  });

  step("no access code text reached the platform in any sent byte", [], async () => {
    const log = await (await fetch(`${platform}/_standin/log`)).json();
    assert.ok(log.length > 0);
    const sent = log.map((r) => `${r.path}?${r.query}\n${JSON.stringify(r.headers)}\n${r.body}`).join("\n");
    for (const p of truth.people) assert.ok(!sent.includes(p.code), `${p.code} reached the platform`);
    figures.bytesSent = log.reduce((n, r) => n + Buffer.byteLength(r.body), 0);
  });

  step("put every photo back byte for byte", [], async () => {
    const controls = page.getByRole("region", { name: "Access codes" });
    // The written files may be read again by a scan still running; the page then refuses and says
    // so, and the operator presses again once the scan is over.
    const done = page.getByRole("status").filter({ hasText: /^Reset \d+ photos?\./ }).first();
    const refused = page.getByRole("status").filter({ hasText: "Checked once this scan finishes" }).first();
    const deadline = Date.now() + STEP;
    for (;;) {
      await controls.getByRole("button", { name: "Reset Photos…" }).click({ timeout: STEP });
      await page.getByRole("dialog", { name: /^Reset \d+ photos? to (its|their) previous state\?$/ }).getByRole("button", { name: "Reset", exact: true }).click({ timeout: STEP });
      let outcome = null;
      while (!outcome) {
        if (await done.isVisible()) outcome = "reset";
        else if (await refused.isVisible()) outcome = "refused";
        else if (Date.now() > deadline) throw new Error("the reset said nothing");
        else await page.waitForTimeout(250);
      }
      if (outcome === "reset") break;
      if (Date.now() > deadline) throw new Error("a scan ran through the whole wait and the reset was refused");
      await page.waitForTimeout(2000);
    }
    for (const p of truth.photos) assert.equal(digest(photoPath(p.file)), originals[p.file], p.file);
  });

  step("the page raised no error", [], async () => {
    faults.push(...(await driver.pageErrors()));
    assert.deepEqual(faults, []);
  });

  // What the page showed when a step failed: a screenshot and the text of the page, kept beside the
  // figures.
  async function keepFailure(name) {
    const out = process.env.PEXA_ROAD_OUT;
    if (!out || !page) return;
    mkdirSync(out, { recursive: true });
    try {
      await driver.screen(`failed: ${name}`);
      await page.screenshot({ path: join(out, "failed.png"), fullPage: true });
      const ids = await page.locator(".tile[data-photo]").evaluateAll((ts) => ts.slice(0, 5).map((t) => t.dataset.photo));
      writeFileSync(join(out, "failed.txt"), `${name}\n\n${await page.locator("body").innerText()}\n\ntiles: ${ids.join(", ")}\n`);
    } catch {
      // The page may be gone with the failure.
    }
  }

  function printFigures() {
    const rows = [
      ["photos in the shoot", figures.photos],
      ["photos filed automatically", figures.filedAutomatically],
      ["photos held", figures.held],
      ["photos moved by hand", figures.movedByHand],
      ["scan wall time (s)", figures.scanSeconds],
      ["commit wall time (s)", figures.commitSeconds],
      ["photos uploaded", figures.uploaded],
      ["upload wall time (s)", figures.uploadSeconds],
      ["bytes sent", figures.bytesSent],
      ["file bytes", figures.fileBytes],
    ];
    const shown = rows.map(([k, v]) => [k, v === undefined ? (missing.size > 0 ? "step missing" : "not reached") : String(v)]);
    const width = Math.max(...shown.map(([k]) => k.length));
    console.log(["", "the road's figures", ...shown.map(([k, v]) => `  ${k.padEnd(width)}  ${v}`)].join("\n"));
    const out = process.env.PEXA_ROAD_OUT;
    if (out) {
      mkdirSync(out, { recursive: true });
      const line = { at: new Date().toISOString(), missing: [...missing], failed, ...figures };
      writeFileSync(join(out, "figures.json"), `${JSON.stringify(line, null, 1)}\n`);
      appendFileSync(join(out, "figures.jsonl"), `${JSON.stringify(line)}\n`);
    }
  }
}
