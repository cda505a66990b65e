// A job's scan end to end: the page in headless Chromium, the browser host with its scripted
// folder picker and a photo reader slowed so that the scan can be watched, paused, continued and
// canceled, and the stand-in platform holding two jobs.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { checkHeadStays, checkLayout, headPlaces } from "./layout.mjs";
import {
  downloadAndBind,
  cameraJpeg,
  endToEndTools,
  listening,
  openPage,
  post,
  signIn,
  signedInPage,
  startHostAndBrowser,
  stopAll,
  workPastWelcome,
} from "./launch.mjs";

const tools = await endToEndTools();

const LOGIN = "anna@studio.de";
const PASSWORD = "pass word&1";
const work = workPastWelcome("pexa-scan-");
let standin;
let host;
let origin;
let browser;

// Twelve photos, six from each of two camera bodies.
function shoot(name) {
  const folder = join(work, name);
  mkdirSync(folder, { recursive: true });
  for (let i = 0; i < 12; i++) {
    const serial = i % 2 === 0 ? "BODY-1" : "BODY-2";
    const second = String(i).padStart(2, "0");
    writeFileSync(join(folder, `IMG_${1000 + i}.JPG`), cameraJpeg("EOS R6", serial, `2024:05:01 10:00:${second}`));
  }
  return folder;
}

before(async () => {
  standin = spawn(tools.standinProgram, ["--user", `${LOGIN}:${PASSWORD}:42`], { stdio: ["ignore", "pipe", "inherit"] });
  const platform = await listening(standin, "the stand-in");
  const people = [1, 2].map((i) => ({ id: 900 + i, firstName: `Ada${i}`, lastName: "Lane", group: "1a" }));
  await post(platform, "/_standin/client", { id: 501, name: "Oak School" });
  await post(platform, "/_standin/client", { id: 502, name: "Elm School" });
  await post(platform, "/_standin/job", { id: 101, name: "Spring", status: "created", client: 501, subjects: people });
  await post(platform, "/_standin/job", { id: 102, name: "Autumn", status: "created", client: 502, subjects: people });
  await post(platform, "/_standin/client", { id: 503, name: "Pine School" });
  await post(platform, "/_standin/job", { id: 103, name: "Summer", status: "created", client: 503, subjects: people });
  // Each photo's reading waits, so a scan of twelve lasts seconds whatever the worker count.
  ({ host, origin, browser } = await startHostAndBrowser(tools, join(work, "data"), platform, ["--slow-reader", "1500"]));
});

after(async () => await stopAll({ browser, host, standin }, work));

const bind = (page, school, folder) => downloadAndBind(page, origin, school, folder);

test("a bound folder is scanned at once, paused, continued to its end; another job's paused scan is canceled", async () => {
  const faults = [];
  const page = await signedInPage(browser, origin, LOGIN, PASSWORD, faults);
  const band = page.locator("section.scan-band");

  // Choose Folder… binds the folder and the scan starts at once, counting the twelve photos.
  await bind(page, "Oak School", shoot("Oak"));
  await band.getByText("Scanning photos…").waitFor({ timeout: 30000 });
  await band.getByText(/^\d+ of 12$/).waitFor({ timeout: 30000 });

  // Pause: the scan stops after the photos in hand and the band says how far it came.
  await band.getByRole("button", { name: "Pause" }).click();
  await band.getByText(/^Paused · \d+ of 12 photos$/).waitFor({ timeout: 30000 });
  const paused = await band.locator(".scan-lead").innerText();
  assert.notEqual(paused, "Paused · 12 of 12 photos", "the pause came before the last photo");

  // Continue: the scan reads the rest and the announcer says what it found; no message stays.
  await band.getByRole("button", { name: "Continue" }).click();
  await page.getByRole("status").filter({ hasText: "Scanned 12 photos from 2 cameras." }).waitFor({ timeout: 60000 });
  await band.waitFor({ state: "detached", timeout: 15000 });
  // The download's own notice (the camera logs had not all arrived) stays until it is dismissed, and
  // the names' note that the logs are not here yet stays beside it.
  const left = page.locator(".notice-dock .message").filter({ hasNotText: "names are on this" }).filter({ hasNotText: "logs for this job are not on this" });
  assert.equal(await left.count(), 0);

  // Re-scanned in a window narrow enough that the head's repeated buttons have left it: the
  // head's controls stay where they were while the count beside the title loses its photos and
  // cameras for the scan and gets them back at its end.
  await page.setViewportSize({ width: 900, height: 700 });
  await page.locator(".job-head").getByText("2 names · 12 photos · 2 cameras").waitFor({ timeout: 15000 });
  const head = await headPlaces(page);
  // The photos changed on the card since (shot half a minute later): each is read again.
  for (let i = 0; i < 12; i++)
    writeFileSync(join(work, "Oak", `IMG_${1000 + i}.JPG`), cameraJpeg("EOS R6", i % 2 === 0 ? "BODY-1" : "BODY-2", `2024:05:01 10:00:${30 + i}`));
  await page.getByRole("tab", { name: "Job" }).click();
  await page.locator(".inspector-photos").getByRole("button", { name: "Re-scan" }).click();
  await band.getByText(/^\d+ of 12$/).waitFor({ timeout: 30000 });
  await checkHeadStays(page, head, "when the scan started");
  await band.waitFor({ state: "detached", timeout: 60000 });
  await checkHeadStays(page, head, "when the scan ended");

  // A second job: paused, then canceled through its question.
  await page.getByRole("button", { name: "Jobs", exact: true }).click();
  await bind(page, "Elm School", shoot("Elm"));
  await band.getByText(/^\d+ of 12$/).waitFor({ timeout: 30000 });
  await band.getByRole("button", { name: "Pause" }).click();
  await band.getByText(/^Paused · \d+ of 12 photos$/).waitFor({ timeout: 30000 });
  await band.getByRole("button", { name: "Cancel" }).click();
  const question = page.getByRole("dialog", { name: "Cancel scanning this folder?" });
  await question.getByText(/^The \d+ photos? scanned so far (is|are) thrown away/).waitFor({ timeout: 15000 });
  // The question stands over the job's screen as a modal sheet, keeping the scan under the focus.
  assert.equal(await question.evaluate((d) => d.matches("dialog.sheet.asking:modal")), true);
  assert.equal(await question.getByRole("button", { name: "Keep Scanning" }).evaluate((b) => b === document.activeElement), true);
  await checkLayout(page, "the cancel scan question");
  // Escape keeps scanning, as Keep Scanning does; the band stays paused.
  await page.keyboard.press("Escape");
  await question.waitFor({ state: "detached", timeout: 15000 });
  await band.getByText(/^Paused · \d+ of 12 photos$/).waitFor({ timeout: 30000 });
  await band.getByRole("button", { name: "Cancel" }).click();
  await question.waitFor({ timeout: 15000 });
  await question.getByRole("button", { name: "Cancel Scan" }).click();
  await page.getByText("Scan canceled. This job has no folder now.").first().waitFor({ timeout: 30000 });
  await page.locator("section.dropwell").getByText("No photos yet").waitFor({ timeout: 15000 });
  assert.deepEqual(faults, []);
  await page.close();
});

// One whole photo and three damaged files, as a card that broke or a copy that stopped leaves them:
// bytes that are no photo, a photo whose picture turned to zeros after its camera details, and one
// cut off before its end. The three are files that could not be read: counted in Diagnostics, and
// never said to wait for their access codes.
function damagedShoot() {
  const folder = join(work, "Pine");
  mkdirSync(folder, { recursive: true });
  const whole = cameraJpeg("EOS R6", "BODY-1", "2024:05:01 10:00:00");
  writeFileSync(join(folder, "IMG_2000.JPG"), whole);
  const random = Buffer.alloc(4096);
  for (let i = 0, x = 7; i < random.length; i++) random[i] = (x = (x * 1103515245 + 12345) >>> 0) >>> 24;
  random[0] = 0x42;
  writeFileSync(join(folder, "IMG_2001.JPG"), random);
  const header = cameraJpeg("EOS R6", "BODY-1", "2024:05:01 10:00:01");
  const app1End = 4 + header.readUInt16BE(4);
  writeFileSync(join(folder, "IMG_2002.JPG"), Buffer.concat([header.subarray(0, app1End), Buffer.alloc(4096)]));
  const cut = cameraJpeg("EOS R6", "BODY-1", "2024:05:01 10:00:02");
  writeFileSync(join(folder, "IMG_2003.JPG"), cut.subarray(0, cut.length - 3));
  return folder;
}

test("damaged files are counted as files that could not be read, and none is said to wait for its code", async () => {
  const faults = [];
  // Signed in since the test before; alone, it signs in first.
  const page = await openPage(browser, origin, faults);
  const form = page.getByRole("form", { name: "Sign in" });
  const jobs = page.getByRole("grid", { name: "Jobs" });
  await form.or(jobs).first().waitFor({ timeout: 30000 });
  if (await form.isVisible()) await signIn(page, LOGIN, PASSWORD);
  await bind(page, "Pine School", damagedShoot());
  await page.getByRole("status").filter({ hasText: /^Scanned 4 photos from 1 camera\.$/ }).waitFor({ timeout: 60000 });
  await page.locator("section.scan-band").waitFor({ state: "detached", timeout: 15000 });

  // None of the damaged files is said to wait for its access code.
  assert.equal(await page.getByText(/access codes? could not be read/).count(), 0);
  // The Diagnostics readout counts them for the job, as the program's own command answers it.
  const readout = await page.evaluate(async () => (await fetch("/ipc/diagnostics", { method: "POST", headers: { "content-type": "application/json", "x-pexa-client": "damaged-files-test" }, body: "{}" })).json());
  const counts = JSON.stringify(readout).match(/"job":103,"photos":(\d+),"unreadable":(\d+)/);
  assert.deepEqual(counts?.slice(1), ["4", "3"], JSON.stringify(readout).slice(0, 400));
  assert.deepEqual(faults, []);
  await page.close();
});
