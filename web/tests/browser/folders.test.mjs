// A job's folders end to end: the page in headless Chromium, the browser host with the real
// native side and its scripted folder picker, drag and file viewer, and the stand-in platform
// holding the job and its people.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { endToEndTools, post, until, grayPng, listening, signedInPage, startHostAndBrowser, stopAll, workPastWelcome } from "./launch.mjs";
import { checkLayout } from "./layout.mjs";

const tools = await endToEndTools();

const LOGIN = "anna@studio.de";
const PASSWORD = "pass word&1";
const work = workPastWelcome("pexa-folders-");
let standin;
let platform;
let host;
let origin;
let browser;

async function picker() {
  return await (await fetch(`${origin}/_test/picker`)).json();
}

before(async () => {
  standin = spawn(tools.standinProgram, ["--user", `${LOGIN}:${PASSWORD}:42`], { stdio: ["ignore", "pipe", "inherit"] });
  platform = await listening(standin, "the stand-in");
  const people = [1, 2].map((i) => ({ id: 900 + i, firstName: `Ada${i}`, lastName: "Lane", group: "1a" }));
  const codes = people.map((p) => ({ id: 7000 + p.id, subject: p.id, code: `CODE${p.id}` }));
  await post(platform, "/_standin/client", { id: 501, name: "Oak School" });
  await post(platform, "/_standin/job", { id: 101, name: "Spring", status: "created", client: 501, subjects: people, codes });
  ({ host, origin, browser } = await startHostAndBrowser(tools, join(work, "data"), platform));
});

after(async () => await stopAll({ browser, host, standin }, work));

test("folders are chosen, listed, opened, reviewed and removed; a dropped file is not a folder", async () => {
  const faults = [];
  const page = await signedInPage(browser, origin, LOGIN, PASSWORD, faults);

  const grid = page.getByRole("grid", { name: "Jobs" });
  const oak = grid.getByRole("row").filter({ hasText: "Oak School" });
  await oak.getByRole("button", { name: "Download" }).click({ timeout: 15000 });
  await oak.getByText("On this computer · pulled just now").waitFor({ timeout: 30000 });
  await oak.locator(".job-step").waitFor({ state: "detached", timeout: 30000 });
  await oak.dblclick();

  // The empty job's drop well; a drag shows the overlay.
  const well = page.locator("section.dropwell");
  await well.getByText("No photos yet").waitFor({ timeout: 15000 });
  // Its folder symbol is drawn above the heading.
  const symbol = well.locator('[data-symbol="folder"]');
  await well.locator('[data-symbol="folder"]:not([data-asking]) i.drawn').waitFor({ timeout: 15000 });
  assert.ok((await symbol.boundingBox()).y < (await well.getByRole("heading", { name: "No photos yet" }).boundingBox()).y);
  await checkLayout(page, "the drop well of a job without photos");
  const photos = join(work, "Shoot", "Day 1");
  mkdirSync(photos, { recursive: true });
  writeFileSync(join(photos, "IMG_0001.JPG"), "a photo");
  await post(origin, "/_test/drag", { type: "enter", paths: [photos] });
  await page.locator(".drop-card").getByText("Drop to use “Day 1” for this job").waitFor({ timeout: 15000 });
  await page.locator(".drop-card").getByText("Photos stay in the folder. Nothing is moved or copied.").waitFor();
  await post(origin, "/_test/drag", { type: "leave" });
  await page.locator(".drop-overlay").waitFor({ state: "detached", timeout: 15000 });

  // A dropped file is not a folder.
  const file = join(work, "notes.txt");
  writeFileSync(file, "x");
  await post(origin, "/_test/drag", { type: "drop", paths: [file] });
  await page
    .locator(".notice-dock .message.fault")
    .getByText("That is not a folder. Drop the folder the photos were exported to.")
    .waitFor({ timeout: 15000 });
  await page
    .locator(".notice-dock .message")
    .filter({ hasText: "That is not a folder." })
    .getByRole("button", { name: "Dismiss", exact: true })
    .click();

  // Three presses while the picker shows make one picker; cancelling writes nothing.
  const choose = well.getByRole("button", { name: "Choose Folder…" });
  await choose.click();
  await until(async () => (await picker()).open, "the picker");
  // The program answers each later press's call once it has seen the picker showing.
  let answered = 0;
  const counted = (r) => {
    if (new URL(r.url()).pathname === "/ipc/choose_folder") answered++;
  };
  page.on("response", counted);
  await choose.click();
  await choose.click();
  await until(async () => answered === 2 || (await picker()).shown > 1, "the answers to the presses while the picker shows");
  page.off("response", counted);
  assert.equal((await picker()).shown, 1);
  await post(origin, "/_test/picker", { answer: "dismissed" });
  await until(async () => !(await picker()).open, "the picker to close");
  const scans = join(work, "data", "Scans");
  assert.deepEqual(existsSync(scans) ? readdirSync(scans).flatMap((a) => readdirSync(join(scans, a))) : [], []);

  // Choose Folder… attaches the picked folder and scans it at once; the inspector's folder row
  // offers Folders… only once the scan has ended, so nothing below races the scan's own writes.
  await choose.click();
  await until(async () => (await picker()).open, "the picker");
  await post(origin, "/_test/picker", { answer: "picked", paths: [photos] });
  await page.getByRole("tab", { name: "Job" }).click();
  const folders = page.getByRole("region", { name: "Photos" }).getByRole("button", { name: "Folders…" });
  await folders.waitFor({ timeout: 30000 });
  assert.equal(await page.locator("section.scan-band").count(), 0);
  const [account] = readdirSync(scans);
  const dir = join(scans, account, "101");

  // A held copy waits under Changed Photos.
  const catalog = JSON.parse(readFileSync(join(dir, "sources.json"), "utf8"));
  const digest = createHash("sha256").update("a photo").digest("hex");
  catalog.sources["IMG_0001.JPG"] = {
    path: join(photos, "IMG_0001.JPG"),
    photo: "IMG_0001.JPG",
    digest,
    held: true,
    available: true,
    stamp: null,
  };
  // Each file is put in place whole, as the program writes them: the page may read the job's
  // folders at any moment (its folder row reads them again once the page is idle), and a file
  // caught half-written reads as a fault.
  const putWhole = (path, bytes) => {
    const beside = join(work, "whole.new");
    writeFileSync(beside, bytes);
    renameSync(beside, path);
  };
  putWhole(join(dir, "sources.json"), JSON.stringify(catalog));
  // Its index row, in place of the one the scan wrote, and its tile: the image key is SHA-256 over
  // id, 0, size (u64 LE), 0, mtime (i64 LE).
  const [size, mtime] = [7, 1700000000123];
  const fields = Buffer.alloc(18);
  fields.writeBigUInt64LE(BigInt(size), 1);
  fields.writeBigInt64LE(BigInt(mtime), 10);
  const key = createHash("sha256").update("IMG_0001.JPG").update(fields).digest("hex").slice(0, 32);
  putWhole(
    join(dir, "photos.jsonl"),
    `{"id":"IMG_0001.JPG","size":${size},"mtime_ms":${mtime},"container":"jpeg","meta":{"Err":{"why":"no-exif"}},` +
      `"thumb":{"thumb":"pending"},"code":{"code":"not-a-candidate"}}\n`,
  );
  mkdirSync(join(dir, "thumbs"), { recursive: true });
  writeFileSync(join(dir, "thumbs", `${key}.tile.jpg`), grayPng(160, 107));

  await folders.click();
  const sheet = page.locator("dialog.folders-sheet");
  await sheet.getByRole("heading", { name: "Photo Folders" }).waitFor({ timeout: 15000 });
  await sheet.getByText("Photos from these folders appear together in this job.").waitFor();
  const list = sheet.getByRole("region", { name: "Folders" });
  await list.getByText(photos, { exact: true }).waitFor({ timeout: 15000 });

  // Open in the file viewer reaches the opener.
  await list.getByRole("button", { name: new RegExp(`^Open in .*: \u2068${photos}\u2069$`) }).click();
  await until(async () => (await (await fetch(`${origin}/_test/opened`)).json()).includes(photos), "the opener");

  // Reviewing the held copy as new leaves Changed Photos.
  const changed = sheet.getByRole("region", { name: "Changed Photos" });
  await changed.getByText("This copy changed outside Pexa. It stays on hold until you review it.").waitFor();
  const tile = changed.getByRole("img", { name: "Changed photo awaiting review" });
  assert.equal(await tile.getAttribute("src"), `/pexa-thumb/101/${key}.tile.jpg`);
  await until(async () => (await tile.evaluate((img) => img.complete && img.naturalWidth)) === 160, "the tile");
  await checkLayout(page, "the folders sheet");
  await changed.getByRole("button", { name: /^Review as New Photo: / }).click();
  await changed.waitFor({ state: "detached", timeout: 15000 });
  assert.match(readFileSync(join(dir, "decisions.jsonl"), "utf8"), new RegExp(`"photo":"@${digest}/IMG_0001.JPG","to":null`));

  // Remove Folder… asks with its sentences, then empties the list.
  await list.getByRole("button", { name: `Remove Folder: \u2068${photos}\u2069` }).click();
  const asking = page.locator("dialog.asking");
  await asking.getByRole("heading", { name: "Remove this folder from the job?" }).waitFor({ timeout: 15000 });
  await asking
    .getByText("The folder and its files stay untouched. Photos with no other attached copy leave the job.", { exact: false })
    .waitFor();
  await asking.getByText("Pexa stops writing codes to and uploading from its 1 file.").waitFor();
  await checkLayout(page, "the remove folder question");
  await asking.getByRole("button", { name: "Remove Folder" }).click();
  await list.getByText(photos, { exact: true }).waitFor({ state: "detached", timeout: 15000 });
  assert.deepEqual(JSON.parse(readFileSync(join(dir, "sources.json"), "utf8")).roots, []);
  assert.deepEqual(faults, []);
  await page.close();
});
