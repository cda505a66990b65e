// The steps of a made-up shoot's road that the road and its crash drill both take: making the shoot
// and putting its roster, phones and survey on the stand-in, finding and downloading the job,
// scanning the two cards, pressing the write and reset controls, confirming the upload sheet,
// reading the uploads board, and reading back the codes a photo carries and what the platform holds.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { availableParallelism } from "node:os";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { basename, join } from "node:path";
import { chooseOffered, choosePopup, endToEndTools, filesNamed, finishingArrow, post, workPastWelcome } from "../../web/tests/browser/launch.mjs";
import { ownMounts, takeDisk } from "../support/disks.mjs";

export const LOGIN = "road@lindenfoto.de";
export const PASSWORD = "road pass&1";

// Every wait has room for a loaded machine (PEXA_ROAD_WAIT_MS sets it: shorter while a step is
// mended, longer for a sanitizer build that runs the program several times slower).
export const STEP = Number(process.env.PEXA_ROAD_WAIT_MS ?? 180_000);

// pexa-shoot, from PEXA_SHOOT; the run is skipped (exit 77) without it.
export function shootProgram() {
  const program = process.env.PEXA_SHOOT;
  if (!program || !existsSync(program)) {
    console.log("pexa-shoot is missing (build the target pexa-shoot)");
    process.exit(77);
  }
  return program;
}

// The start of a scripted run over a made-up shoot (the crash drill, the shorter road): its cards on
// a disk of the kind `cards` (tests/support/disks.mjs) of `mib` MiB unless PEXA_ROAD_CARDS names
// another, in a mount namespace of the run's own where it needs one; the end-to-end tools and
// pexa-shoot (skipped without them); a work folder named from `prefix` whose data folder has met
// the welcome; and the run's list of faults, each said as it is found.
export async function runOnCards(prefix, cards, mib) {
  const kind = process.env.PEXA_ROAD_CARDS ?? cards;
  await ownMounts([kind]);
  const tools = await endToEndTools();
  const shoot = shootProgram();
  const work = workPastWelcome(prefix);
  const cardDisk = takeDisk(kind, mib);
  const faults = [];
  const fault = (text) => {
    faults.push(text);
    console.log(`FAULT: ${text}`);
  };
  const [shootDir, lateDir] = [join(cardDisk.dir, "shoot"), join(cardDisk.dir, "late")];
  return { tools, shootProgram: shoot, work, data: join(work, "data"), cardDisk, shootDir, lateDir, faults, fault };
}

// Runs a scripted run's body: answers what it threw (said at once), or null where it ended well.
export async function thrownBy(run) {
  try {
    await run();
    return null;
  } catch (e) {
    console.log(e);
    return e;
  }
}

export const digest = (path) => createHash("sha256").update(readFileSync(path)).digest("hex");

// Makes the shoot in `shootDir` with pexa-shoot (`args` size it) and reads its truth, its roster
// and every photo's SHA-256.
export function makeShoot(shootProgram, shootDir, args = []) {
  const made = execFileSync(shootProgram, [shootDir, ...args], { encoding: "utf8" });
  console.log(made.trim());
  const truth = JSON.parse(readFileSync(join(shootDir, "truth.json"), "utf8"));
  const roster = JSON.parse(readFileSync(join(shootDir, "roster.json"), "utf8"));
  const originals = Object.fromEntries(truth.photos.map((p) => [p.file, digest(join(shootDir, p.file))]));
  return { truth, roster, originals };
}

// The shoot's client, job, phones and upload survey on the stand-in, beside two other jobs so that
// finding by typing has something to leave out.
export async function seedStandin(platform, shootDir, truth, roster) {
  await post(platform, "/_standin/client", roster.client);
  await post(platform, "/_standin/job", roster.job);
  await post(platform, "/_standin/client", { id: 602, name: "Birch School" });
  await post(platform, "/_standin/job", { id: 4712, name: "Class Photos 2024", status: "created", client: 602, subjects: [] });
  await post(platform, "/_standin/job", { id: 4713, name: "Autumn Portraits", status: "created", client: roster.client.id, subjects: [] });
  await post(platform, "/_standin/mailbox", JSON.parse(readFileSync(join(shootDir, "mailbox.json"), "utf8")));
  // The studio's member directory names the one who signs in, as the maker's service does for a
  // real account; it goes to the machine that reads the job's mailbox.
  await post(platform, "/_standin/directory", {
    providers: [{ provider: "gotphoto", studios: [{ studio: truth.studio, members: [{ person_id: "p1", display_name: "Robin Lind", removed_at_ms: null }] }] }],
  });
  await post(platform, "/_standin/survey", {
    job: truth.job,
    account: truth.studio,
    status: "created",
    quota: { allowed: 10_000_000_000, used: 1_000_000_000 },
    albums: [],
  });
}

// The switch that has the program take the stand-in's member directory, signed with its key.
export async function directoryKey(platform) {
  const key = await (await fetch(`${platform}/_standin/directory-key`)).json();
  return ["--directory-key", `${key.kid}:${key.point}`];
}

// Ends a program the test started (SIGTERM) and waits until it is gone.
export async function ended(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const gone = new Promise((resolve) => child.once("exit", resolve));
  child.kill();
  await gone;
}

// The page announced a text (or one matching a pattern).
export const said = (page, text, ms) => page.getByRole("status").filter({ hasText: text }).first().waitFor({ timeout: ms });

// Finds the job by typing, downloads it (its progress seen) and opens it; `look()` runs on the
// narrowed list.
export async function downloadJob(page, truth, ms, look = async () => {}) {
  const grid = page.getByRole("grid", { name: "Jobs" });
  await page.getByLabel("Find a job").fill("linden class");
  await page.getByText("1 of 3").waitFor({ timeout: ms });
  await page.waitForFunction(() => document.querySelectorAll('[role="grid"] [role="row"]').length === 1, null, { timeout: ms });
  await look();
  const row = grid.getByRole("row").filter({ hasText: truth.client });
  // A small job's "Downloading…" may come and go between two looks on a busy machine: the page
  // notes each change of the list as it is made, and the note says whether the step was drawn.
  await page.waitForFunction(() => {
    const seen = { downloading: false };
    window.__roadDownload = seen;
    const look = () => {
      if (document.querySelector('[role="grid"]')?.textContent?.includes("Downloading…")) seen.downloading = true;
    };
    new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
    return true;
  }, null, { timeout: ms });
  await row.getByRole("button", { name: "Download" }).click({ timeout: ms });
  await row.getByText("On this computer · pulled just now").waitFor({ timeout: ms });
  await page.waitForFunction(() => window.__roadDownload?.downloading === true, null, { timeout: ms });
  // The list's own reading may show the names held while the download still ends.
  await row.locator(".job-step").waitFor({ state: "detached", timeout: ms });
  await row.dblclick();
}

// Chooses both card folders at once through Choose Folder… (`pick(paths)` answers the folder
// dialog as the operator would) and scans them, pausing and continuing once where `pause` is set.
export async function scanCards(page, pick, cards, photos, ms, { pause = false } = {}) {
  const well = page.locator("section.dropwell");
  await well.getByText("No photos yet").waitFor({ timeout: ms });
  await well.getByRole("button", { name: "Choose Folder…" }).click();
  await pick(cards);
  const band = page.locator("section.scan-band");
  if (pause) {
    await band.getByText(new RegExp(`^\\d+ of ${photos}$`)).waitFor({ timeout: ms });
    await band.getByRole("button", { name: "Pause" }).click({ timeout: ms });
    await band.getByText(new RegExp(`^Paused · \\d+ of ${photos} photos$`)).waitFor({ timeout: ms });
    await band.getByRole("button", { name: "Continue" }).click({ timeout: ms });
  }
  await said(page, `Scanned ${photos} photos from 2 cameras.`, ms);
}

// Chooses "Write Codes into Photos…" from the upload control's menu once it is offered and confirms
// the question; answers once the progress shows. `choose(open, title, { enabled })` is the driver's
// choice of a row of the menu `open` brings up, null while the row is dim; `look()` runs on the
// open question.
export async function writeCodes(page, ms, choose, look = async () => {}) {
  await chooseOffered(choose, () => finishingArrow(page).click({ timeout: ms }), "Write Codes into Photos…", ms);
  const question = page.getByRole("dialog", { name: /^Write access codes into \d+ physical files? across the attached folders\?$/ });
  await question.getByRole("button", { name: "Write Access Codes" }).waitFor({ timeout: ms });
  await look();
  // The page notes the progress line as it is drawn: a short write's (the rest of one a kill
  // broke off) may come and go between two looks.
  await page.evaluate(() => {
    window.__roadWriting?.observer.disconnect();
    const seen = { progress: false, observer: null };
    const look = () => {
      if (/^(Preparing…|Writing \d+ of \d+…)$/.test(document.querySelector(".commit-controls .message.progress")?.textContent ?? "")) seen.progress = true;
    };
    seen.observer = new MutationObserver(look);
    seen.observer.observe(document.body, { subtree: true, childList: true, characterData: true });
    window.__roadWriting = seen;
  });
  await question.getByRole("button", { name: "Write Access Codes" }).click({ timeout: ms });
  await page.waitForFunction(() => window.__roadWriting?.progress === true, null, { timeout: ms });
}
export const written = /photos? now carr(y|ies) (its|their) access codes?/;

// Chooses "Reset Photos…" from the upload control's menu once it is offered and confirms the
// question (`look()` runs on it first).
export async function resetPhotos(page, ms, choose, look = async () => {}) {
  await chooseOffered(choose, () => finishingArrow(page).click({ timeout: ms }), "Reset Photos…", ms);
  const button = page
    .getByRole("dialog", { name: /^Reset \d+ photos? to (its|their) previous state\?$/ })
    .getByRole("button", { name: "Reset", exact: true });
  await button.waitFor({ timeout: ms });
  await look();
  await button.click({ timeout: ms });
}
export const reset = /^Reset \d+ photos?\./;

// The folders are scanned again once their files change, and a write or a reset pressed while that
// scan runs is refused with this; the operator presses again once the menu offers it again, which
// it does once the scan has ended.
export const refusedForScan = "Checked once this scan finishes.";
export async function scanAtRest(page, ms) {
  const scanning = page.getByRole("region", { name: "Scan" }).getByText("Scanning photos…");
  await scanning.first().waitFor({ state: "hidden", timeout: ms });
}

// Presses the control of a write or a reset (`press(page, ms, choose)`) until it is not refused for
// a running scan, and waits for its end to be announced (`done`). With `failed` ("written" or
// "reset"), a run that ends saying some photos could not be is a failure, thrown at once with the
// page's words.
export async function pressToTheEnd(page, press, done, ms, choose, failed = null) {
  const fault = page.locator(".commit-controls .message.fault").filter({ hasText: `could not be ${failed}.` });
  for (;;) {
    await press(page, ms, choose);
    const ended = page.getByRole("status").filter({ hasText: done });
    // A refusal is a warning: drawn under the controls, and said as an alert.
    const refused = page.getByRole("region", { name: "Access codes" }).getByText(refusedForScan);
    const waited = failed === null ? ended.or(refused) : ended.or(refused).or(fault);
    await waited.first().waitFor({ timeout: ms });
    if (failed !== null && (await fault.first().isVisible())) throw new Error(`the page said "${(await fault.first().locator("p").innerText()).trim()}"`);
    if (await ended.first().isVisible()) return;
  }
}

// Opens the upload sheet and confirms it; answers the album scheme the sheet was confirmed with.
// `choice` ({origin, scheme}) picks other albums from the sheet's menu than it opens on.
export async function confirmUpload(page, ms, choice = null) {
  await page.locator("button.upload-button").click({ timeout: ms });
  return confirmSheet(page, ms, async () => {}, choice);
}

// Confirms the upload sheet, open or opening, once it has read the job (and `read()` has run);
// answers the album scheme it was confirmed with.
export async function confirmSheet(page, ms, read = async () => {}, choice = null) {
  const sheet = page.getByRole("dialog", { name: /^Upload .* to GotPhoto\?$/ });
  await sheet.getByText(/\d+ photos to upload/).first().waitFor({ timeout: ms });
  const shown = sheet.locator("#upload-sheet-scheme");
  if (choice && (await shown.innerText()).trim() !== choice.scheme) {
    await choosePopup(choice.origin, () => sheet.locator("button.popup").click({ timeout: ms }), choice.scheme);
    await sheet.locator("#upload-sheet-scheme", { hasText: choice.scheme }).waitFor({ timeout: ms });
    await sheet.getByText(/\d+ photos to upload/).first().waitFor({ timeout: ms });
  }
  await read();
  const scheme = (await shown.innerText()).trim();
  await sheet.getByRole("button", { name: "Upload", exact: true }).click({ timeout: ms });
  await sheet.waitFor({ state: "hidden", timeout: ms });
  return scheme;
}

// Opens the uploads board from the title bar's control (unless it is open) and answers the
// control and the status line of the job's row.
export async function uploadRow(page, job, ms) {
  const control = page.getByRole("button", { name: /^Uploads(, |$)/ });
  await control.waitFor({ timeout: ms });
  if ((await control.getAttribute("aria-expanded")) !== "true") await control.click({ timeout: ms });
  const row = page.getByRole("tree", { name: "Uploads" }).locator(`[role="treeitem"][data-key="row-${job}"]`);
  return { control, row, status: row.locator(".upload-status").first() };
}
// What the job's row of the uploads board says now. Something the operator does meanwhile (a sheet
// opened, a press elsewhere) closes the board; it is opened again, as an operator watching it would,
// and said on the test's output so that a board closing by itself shows.
export async function rowSays(page, job, ms) {
  const control = page.getByRole("button", { name: /^Uploads(, |$)/ });
  await control.waitFor({ timeout: ms });
  if ((await control.getAttribute("aria-expanded")) !== "true") console.log("  the uploads board was closed: opened again");
  const { status } = await uploadRow(page, job, ms);
  return ((await status.textContent({ timeout: ms })) ?? "").trim();
}
export const uploadedAndFiled = /^Uploaded and filed · (\d+) photos? · today$/;

// Why photos did not upload, as the program's upload ledgers ("upload.jsonl") under `data` record
// it: at most five of their failure lines, for a step's error.
export function failuresIn(data) {
  const found = filesNamed(data, "upload.jsonl")
    .flatMap((f) => readFileSync(f, "utf8").split("\n"))
    .filter((line) => line.includes('"failure":'))
    .slice(0, 5)
    .map((line) => line.slice(0, 400));
  return found.length === 0 ? "" : `; the ledgers say:\n  ${found.join("\n  ")}`;
}

// The metadata places a code is written into: EXIF IFD0 Copyright, XMP dc:rights, IPTC 2:116.
export function codePlaces(bytes) {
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

// What is wrong with a written photo's codes (`codes`, those the bytes at `path` spell): none at
// all, one not in `allowed`, or one missing from its EXIF, XMP or IPTC (PNGs: only in the file).
// Each is said of `file`, the photo's name in the shoot.
export function misread(file, path, codes, allowed) {
  const wrong = [];
  if (codes.length === 0) wrong.push(`${file} was written but carries no code`);
  for (const c of codes) if (!allowed.includes(c)) wrong.push(`${file} carries ${c}`);
  if (file.endsWith(".PNG")) return wrong;
  const places = codePlaces(readFileSync(path));
  for (const place of ["exif", "xmp", "iptc"])
    for (const c of codes) if (!places[place]?.includes(c)) wrong.push(`${file}: ${place} is ${places[place]}, without ${c}`);
  return wrong;
}

// The temporaries of Pexa's photo writes (their names carry its fixed mark) anywhere under `dir`.
export function temporariesIn(dir) {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    if (entry.isDirectory()) out.push(...temporariesIn(join(dir, entry.name)));
    else if (entry.name.endsWith(".pexa-writing")) out.push(join(dir, entry.name));
  }
  return out;
}

// The access codes of everybody the photo shows: its person's, or its group's; none for any other kind.
export function codesShown(truth, p) {
  if (p.kind === "person") return [truth.people.find((q) => q.id === p.subject).code];
  if (p.kind === "group") return truth.people.filter((q) => q.group === p.group).map((q) => q.code);
  return [];
}

// Every access code of the roster that the bytes spell.
export const codesIn = (truth, bytes) => truth.people.filter((p) => bytes.includes(p.code)).map((p) => p.code);

// The shoot's photo an upload name stands for. A photo is sent under its file name, or where that
// name is not free in its album (an earlier sending of it may yet appear there) under its folder's
// name and its file name ("Card B_DSC_2015.JPG"), or with a counter of 2 and up after the folder
// ("Card B_2_DSC_2015.JPG", or "2_IMG_1013.JPG" where its frame has no folder).
export function photoNamed(truth, name) {
  for (const p of truth.photos) {
    const file = basename(p.file);
    const folder = p.file.includes("/") ? basename(p.file.slice(0, p.file.lastIndexOf("/"))) : null;
    if (name === file || (folder !== null && name === `${folder}_${file}`)) return p;
    if (!name.endsWith(`_${file}`)) continue;
    const head = name.slice(0, -file.length - 1);
    const counter = folder !== null && head.startsWith(`${folder}_`) ? head.slice(folder.length + 1) : head;
    if (/^[1-9]\d*$/.test(counter) && Number(counter) >= 2) return p;
  }
  return null;
}

// What the platform holds of the job against the photos written with codes (`coded`: file → the
// codes it carried) under the album scheme confirmed, the photos hidden never sent: every fault
// found as a sentence, and the written photos missing from it or on it more than once.
// `givenUp` names written photos the engine gave up on (never answered): each may be on the platform
// once or not at all, never twice.
export async function platformFindings(platform, truth, roster, coded, scheme, hidden = [], givenUp = []) {
  const held = await (await fetch(`${platform}/_standin/uploads`)).json();
  const log = await (await fetch(`${platform}/_standin/log`)).json();
  const passwordOf = new Map(roster.job.codes.map((c) => [c.code, c.id]));
  const person = (id) => truth.people.find((p) => p.id === id);
  const faults = [];
  const fault = (text) => faults.push(text);

  // No album made twice: one create per album, every name once.
  const albums = held.albums.filter((a) => a.job === truth.job);
  const names = albums.map((a) => a.name);
  for (const name of new Set(names)) if (names.filter((n) => n === name).length > 1) fault(`the album ${name} was made twice`);
  const creates = log.filter((r) => r.method === "POST" && r.path === `/v4/jobs/${truth.job}/galleries`).length;
  if (creates !== albums.length) fault(`${creates} album creates for ${albums.length} albums`);
  const albumName = new Map(albums.map((a) => [String(a.id), a.name]));

  const filedUnder = new Map();
  for (const f of held.filings) for (const id of f.photos) filedUnder.set(id, [...(filedUnder.get(id) ?? []), f.password]);
  const sent = new Map();
  for (const u of held.photos) {
    const p = photoNamed(truth, u.name);
    if (!p) {
      fault(`${u.name} is no photo of the shoot`);
      continue;
    }
    if (!albumName.has(String(u.album))) fault(`${u.name} went into album ${u.album}, which the job does not have`);
    sent.set(p.file, [...(sent.get(p.file) ?? []), u]);
  }
  for (const file of hidden) if (sent.has(file)) fault(`the hidden photo ${file} was uploaded`);

  // The album a photo belongs in under the scheme the sheet was confirmed with.
  const groupOf = (p) => (p.kind === "person" ? person(p.subject).group : p.group);
  const one = new Set();
  const missing = [];
  const twice = [];
  for (const [file, codes] of coded) {
    const p = truth.photos.find((q) => q.file === file);
    const ups = sent.get(file) ?? [];
    if (ups.length === 0 && givenUp.includes(file)) continue;
    if (ups.length !== 1) {
      fault(`${file} is on the platform ${ups.length} times`);
      (ups.length === 0 ? missing : twice).push(file);
      if (ups.length === 0) continue;
    }
    const want = codes.map((c) => passwordOf.get(c)).sort((a, b) => a - b);
    for (const u of ups) {
      const album = albumName.get(String(u.album));
      if (scheme === "One album") one.add(album);
      else if (scheme === "By group") {
        if (album !== groupOf(p)) fault(`${file} (${groupOf(p)}) is in album ${album}`);
      } else fault(`no rule of where the scheme "${scheme}" puts a photo`);
      const got = [...(filedUnder.get(u.id) ?? [])].sort((a, b) => a - b);
      if (JSON.stringify(got) !== JSON.stringify(want)) fault(`${file} is filed under ${got}, not ${want}`);
    }
  }
  if (scheme === "One album" && one.size > 1) fault(`one album was confirmed, the photos are in ${[...one]}`);
  // A photo sent without being written is there once, filed under nobody.
  for (const [file, ups] of sent) {
    if (coded.has(file)) continue;
    if (ups.length > 1) {
      fault(`${file} is on the platform ${ups.length} times`);
      twice.push(file);
    }
    for (const u of ups) if ((filedUnder.get(u.id) ?? []).length > 0) fault(`${file} is filed though it carries no code`);
  }
  return { faults, missing, twice, albums: albums.length, creates };
}

// The road's shoot: a day's size (400 photos of 59 people) where the machine has the cores for it;
// on two cores or fewer, where a day's size alone takes most of the test run, half of it, and the
// road's end table says which. PEXA_ROAD_SHOOT=half asks for half a day, and PEXA_ROAD_SHOOT=PxN for
// P people and N photos of 480 × 320 (a school's whole job, to be used by hand in the window).
export function roadShoot(cores = availableParallelism()) {
  const half = ["--people", "30", "--photos", "200"];
  const asked = process.env.PEXA_ROAD_SHOOT ?? "";
  if (asked === "half") return { args: half, sized: "half a day, as PEXA_ROAD_SHOOT asks" };
  const sized = /^(\d+)x(\d+)$/.exec(asked);
  if (sized) return { args: ["--people", sized[1], "--photos", sized[2], "--size", "480x320"], sized: `${sized[1]} people and ${sized[2]} photos, as PEXA_ROAD_SHOOT asks` };
  if (cores > 2) return { args: [], sized: "a day's size" };
  return { args: half, sized: `half a day, for a machine of ${cores} core${cores === 1 ? "" : "s"}` };
}

// The smaller shoot of the crash drill and the fault runs: they are about the moments of a kill
// and the platform's answers, not the day's size.
export const SMALL_SHOOT = ["--people", "20", "--photos", "100", "--size", "1600x1067"];

// A run's figures as the table printed at its end: the title, then a row per [name, text].
export function figureTable(title, rows) {
  const width = Math.max(...rows.map(([k]) => k.length));
  return ["", title, ...rows.map(([k, v]) => `  ${k.padEnd(width)}  ${v}`)].join("\n");
}

// The end of a scripted run (the crash drill, the fault run): where it failed with a page open, a
// picture of the page kept as $PEXA_ROAD_OUT/<name>-failed.png; its figures printed as a table
// under `title` and kept with `kept` in $PEXA_ROAD_OUT/<name>.json.
export async function reportRun(name, title, figures, { failed, page, kept = {} }) {
  const out = process.env.PEXA_ROAD_OUT;
  if (failed && out && page) {
    mkdirSync(out, { recursive: true });
    await page.screenshot({ path: join(out, `${name}-failed.png`), fullPage: true }).catch(() => {});
  }
  const table = figureTable(title, Object.entries(figures).map(([k, v]) => [k, typeof v === "object" ? JSON.stringify(v) : String(v)]));
  console.log(table);
  if (out) {
    mkdirSync(out, { recursive: true });
    writeFileSync(join(out, `${name}.txt`), `${table}\n`);
    writeFileSync(join(out, `${name}.json`), `${JSON.stringify({ at: new Date().toISOString(), ...figures, ...kept }, null, 1)}\n`);
  }
}
