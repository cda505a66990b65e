// The uploads board end to end: the page in headless Chromium, the browser host with the real
// native side, the stand-in holding the login's jobs, and a data folder whose upload ledgers and
// queues were written by the ledger's and the queue's own writers (pexa-seed-upload): an ended
// upload with two photos to fix, an upload stopped for want of room, and another login's waiting
// queue. The operator reads the board, ticks the fixes off and leaves it from the keyboard.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { endToEndTools, LOGIN, PASSWORD, post, signedInPage, startWithStandin, STUDIO, stopAll, until, workPastWelcome } from "./launch.mjs";
import { checkLayout } from "./layout.mjs";

const tools = await endToEndTools();
const seeder = process.env.PEXA_SEED_UPLOAD;
if (!seeder || !existsSync(seeder)) {
  console.log("pexa-seed-upload is missing");
  process.exit(77);
}

const ENDED = 101; // Oak School: uploaded, two photos to fix
const STOPPED = 102; // Autumn: stopped, not enough room
const ELSEWHERE = 103; // another login's, waiting
const OTHER_LOGIN = "b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0";
const NBSP = "\u00a0";
const work = workPastWelcome("pexa-uploads-");
const data = join(work, "data");
let standin;
let platform;
let host;
let origin;
let browser;

const photoId = (n) => `0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c${String(n).padStart(2, "0")}`;

// Appends the lines to the ledger in `dir`, or writes the queue of the login folder `folder`.
function seed(args, lines = []) {
  const r = spawnSync(seeder, args, { input: lines.map((l) => JSON.stringify(l)).join("\n") + "\n" });
  if (r.status !== 0) throw new Error(`pexa-seed-upload ${args.join(" ")}: ${r.stderr}`);
}

async function call(command, args) {
  const r = await fetch(`${origin}/ipc/${command}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Pexa-Client": "seeding", "X-Pexa-Window": "main" },
    body: JSON.stringify(args),
  });
  return await r.json();
}

// The folder the native side keeps for the signed-in login under "Scans", named by the account
// handle the sign-in made: the name its sealed session item carries.
function loginFolder() {
  const items = readdirSync(join(data, "secrets"))
    .map((f) => /^item\.session\.gotphoto\.([0-9a-f]{32})\b/.exec(f)?.[1])
    .filter((h) => h !== undefined);
  assert.equal(items.length, 1, `sessions: ${items}`);
  return join(data, "Scans", items[0]);
}

const now = Date.now();
// Five minutes ago, but today, so the day reads "today".
const endedAt = Math.max(now - 5 * 60_000, new Date(now).setHours(0, 0, 1, 0));
const stoppedAt = now - 60 * 60_000;
const adopted = (n) => ({
  at_ms: endedAt - 60_000,
  kind: "adopted",
  frame: `4A/IMG_${1000 + n}.JPG`,
  album: 7001,
  name: `IMG_${1000 + n}.JPG`,
  photo: photoId(n),
  sha256: `${n}`.repeat(64),
  sent: { size: 1000, crc: n },
  original: { size: 1000, crc: n },
  ours: true,
});
const toFix = (n) => ({ at_ms: endedAt - 30_000, kind: "to-fix", frame: `4A/IMG_${1000 + n}.JPG`, photo: photoId(n), name: `IMG_${1000 + n}.JPG`, fix: "maybe-duplicate" });

before(async () => {
  ({ standin, platform, host, origin, browser } = await startWithStandin(tools, data, async (platform) => {
    await post(platform, "/_standin/client", { id: 501, name: "Oak School" });
    for (const [id, name, client] of [[ENDED, "Spring", 501], [STOPPED, "Autumn", undefined]]) {
      const people = [1, 2].map((i) => ({ id: id * 10 + i, firstName: `Ada${i}`, lastName: "Lane", group: "4A" }));
      const codes = people.map((p) => ({ id: 7000 + p.id, subject: p.id, code: `CODE${p.id}` }));
      await post(platform, "/_standin/job", { id, name, status: "created", client, subjects: people, codes });
    }
  }));

  // Earlier, the operator signed in and downloaded both jobs (the board shows only jobs whose
  // names are on this machine); the uploads are written into the login's folder while nobody is
  // signed in, and the operator's sign-in in the test reads them.
  assert.equal((await call("sign_in", { username: LOGIN, password: PASSWORD })).phase.state, "signed-in");
  const earlier = await browser.newPage();
  await earlier.goto(`${origin}/index.html`);
  for (const name of ["Oak School", "Autumn"]) {
    const row = earlier.getByRole("grid", { name: "Jobs" }).getByRole("row").filter({ hasText: name });
    await row.getByRole("button", { name: "Download" }).click({ timeout: 30000 });
    await row.getByText("On this computer · pulled just now").waitFor({ timeout: 30000 }).catch(async (e) => {
      throw new Error(`${name}: ${await row.innerText()}`, { cause: e });
    });
  }
  await earlier.close();
  const mine = loginFolder();
  await call("sign_out", {});
  seed(["ledger", join(mine, String(ENDED))], [
    { at_ms: endedAt - 120_000, kind: "begun", frames: 2 },
    adopted(1),
    adopted(2),
    toFix(1),
    toFix(2),
    { at_ms: endedAt, kind: "ended", how: "read-back" },
  ]);
  const room = { needed: 2_500_000_000, free: 1_000_000_000 };
  seed(["ledger", join(mine, String(STOPPED))], [
    { at_ms: stoppedAt - 60_000, kind: "begun", frames: 3 },
    { at_ms: stoppedAt, kind: "stopped", remedy: { remedy: "free-space", ...room }, cause: { cause: "no-room", ...room } },
  ]);
  const other = join(data, "Scans", OTHER_LOGIN);
  seed(["ledger", join(other, String(ELSEWHERE))], [{ at_ms: now - 30_000, kind: "begun", frames: 3 }]);
  seed(["queue", other, String(ELSEWHERE)]);
});

after(async () => await stopAll({ browser, host, standin }, work));

test("the uploads board shows the ended, stopped and waiting uploads, takes the fixes and gives the focus back", async () => {
  const faults = [];
  const page = await signedInPage(browser, origin, LOGIN, PASSWORD, faults);
  const said = (text) => page.getByRole("status").filter({ hasText: text }).waitFor({ timeout: 30000 });

  // The jobs list: the ended upload's cell counts its photos to fix.
  const oak = page.getByRole("grid", { name: "Jobs" }).getByRole("row").filter({ hasText: "Oak School" });
  const cellLine = oak.locator(".upload-cell-line");
  await cellLine.filter({ hasText: /^2 to fix in GotPhoto$/ }).waitFor({ timeout: 30000 });
  assert.match(await oak.locator(".upload-cell-meta").innerText(), /^Uploaded (\d+ minutes? ago|just now)$/);
  // The upload's lines stand in for the row's standing line: where the job stands is said once.
  assert.equal(await oak.locator(".job-standing").count(), 0);
  await checkLayout(page, "the job list with its uploads");

  // The control, marked with the dot, opens the popover.
  // The control stands at the end of the job list's own head; no band of its own holds it.
  const control = page.locator(".job-bar button.uploads-control");
  await control.waitFor({ timeout: 30000 });
  assert.equal(await page.locator(".titlebar").isVisible(), false);
  // Its tooltip is the page's own, which goes as the board opens under the pointer: the window's
  // would stay up over the board's corner.
  assert.equal(await control.getAttribute("title"), null);
  const tip = page.locator(".uploads-tip");
  await control.hover();
  await until(async () => await tip.isVisible(), "the control's tooltip");
  assert.equal(await tip.innerText(), "Uploads");
  const label = "Uploads, paused until another login signs in, \u2068Autumn\u2069 stopped, 2 photos to fix in GotPhoto";
  await until(async () => (await control.getAttribute("aria-label")) === label, `the label ${label}`, 30000).catch(async (e) => {
    throw new Error(`the label reads ${await control.getAttribute("aria-label")}`, { cause: e });
  });
  await control.locator(".uploads-dot").waitFor();
  await control.click();
  const popover = page.locator("#uploads-popover");
  await popover.waitFor();
  await popover.getByText("Paused until another login signs in to GotPhoto again.").waitFor();
  assert.equal(await tip.isVisible(), false);
  await checkLayout(page, "the uploads board");

  // The rows: the other login's waiting job, then the own ones, newest first.
  const rows = popover.locator('[role="treeitem"][aria-level="1"]');
  const lines = async () =>
    await rows.evaluateAll((items) =>
      items.map((i) => [...i.querySelectorAll(":scope > .upload-row-line .upload-row-lines > :not(.upload-meter)")].map((c) => c.textContent)),
    );
  assert.deepEqual(await lines(), [
    ["103", "Paused · 0 of 3 photos"],
    ["Oak School", "Uploaded · 2 photos to fix in GotPhoto"],
    [
      "Autumn",
      "Not enough room on GotPhoto",
      `Needs 2.5${NBSP}GB, and 1${NBSP}GB is free. Make room in GotPhoto, then upload again. Deleted albums use space until GotPhoto's trash is emptied.`,
    ],
  ]);
  assert.deepEqual(await rows.evaluateAll((items) => items.map((i) => i.dataset.key)), ["elsewhere-103", "row-101", "row-102"]);
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.key), "elsewhere-103");

  // Down to the ended row, Right opens it: its two fixes, each still to do.
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowRight");
  const fixes = popover.getByRole("group", { name: "To fix in GotPhoto" });
  await fixes.waitFor();
  assert.equal(await fixes.locator(".upload-group-title .tally").innerText(), "2");
  assert.deepEqual(await fixes.locator(".upload-fix-why").allInnerTexts(), ["May be a second copy of this photo.", "May be a second copy of this photo."]);

  // One ticked: ticked at once, "Fixed" once the next reading lands.
  const first = fixes.getByRole("treeitem").filter({ hasText: "IMG_1001.JPG" });
  const ticked = await first.getByRole("checkbox", { name: "\u2068IMG_1001.JPG\u2069 fixed" }).evaluate((box) => {
    box.click();
    return box.checked;
  });
  assert.equal(ticked, true);
  await first.getByText("Fixed", { exact: true }).waitFor({ timeout: 30000 });
  await until(async () => (await fixes.locator(".upload-group-title .tally").innerText()) === "1", "one fix left");

  // Mark All as Fixed takes the other one.
  await fixes.getByRole("button", { name: "Mark All as Fixed" }).click();
  await said("1 photo marked fixed");
  await fixes.getByRole("treeitem").filter({ hasText: "IMG_1002.JPG" }).getByText("Fixed", { exact: true }).waitFor({ timeout: 30000 });
  await cellLine.filter({ hasText: /^Uploaded (\d+ minutes? ago|just now)$/ }).waitFor({ timeout: 30000 });
  await rows.nth(1).locator(".upload-status").filter({ hasText: /^Uploaded and filed · 2 photos · today$/ }).waitFor();
  assert.equal(await oak.locator(".upload-cell-meta").count(), 0);

  // The ended row's context menu from the keyboard, at its left edge + 24 and its bottom.
  const popups = async () => await (await fetch(`${origin}/test/popups`)).json();
  const shown = (await popups()).length;
  const row = popover.locator('[data-key="row-101"]');
  await row.focus();
  await page.keyboard.press("Shift+F10");
  await until(async () => (await popups()).length > shown, "the row's menu");
  const menu = (await popups()).at(-1);
  assert.deepEqual(
    menu.rows.map((r) => [r.title, r.enabled]),
    [["Open Job", true], ["Show in GotPhoto", true], ["Stop", false]],
  );
  const box = await row.locator(".upload-row-line").boundingBox();
  assert.ok(Math.abs(menu.x - (box.x + 24)) <= 1 && Math.abs(menu.y - (box.y + box.height)) <= 1, JSON.stringify({ menu, box }));

  // Escape closes the popover and hands the focus back to the control.
  await page.keyboard.press("Escape");
  await popover.waitFor({ state: "detached" });
  assert.equal(await page.evaluate(() => document.activeElement?.classList.contains("uploads-control")), true);

  assert.deepEqual(faults, []);
  await page.close();
});
