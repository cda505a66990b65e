// Ending a job from the Job menu end to end: the page in headless Chromium, the browser host with
// the real native side, and the stand-in platform holding one job with its people.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { endToEndTools, listening, pressJobMenuAct, signedInPage, startHostAndBrowser, stopAll, workPastWelcome } from "./launch.mjs";
import { checkLayout } from "./layout.mjs";

const tools = await endToEndTools();

const LOGIN = "anna@studio.de";
const PASSWORD = "pass word&1";
const work = workPastWelcome("pexa-finish-");
let standin;
let platform;
let host;
let origin;
let browser;

async function post(path, body) {
  const r = await fetch(`${platform}${path}`, { method: "POST", body: JSON.stringify(body) });
  assert.equal(r.status, 200);
}

before(async () => {
  standin = spawn(tools.standinProgram, ["--user", `${LOGIN}:${PASSWORD}:42`], { stdio: ["ignore", "pipe", "inherit"] });
  platform = await listening(standin, "the stand-in");
  const people = [1, 2].map((i) => ({ id: 900 + i, firstName: `Ada${i}`, lastName: "Lane", group: "1a" }));
  await post("/_standin/client", { id: 501, name: "Oak School" });
  await post("/_standin/job", { id: 101, name: "Spring", status: "created", client: 501, subjects: people });
  ({ host, origin, browser } = await startHostAndBrowser(tools, join(work, "data"), platform));
});

after(async () => await stopAll({ browser, host, standin }, work));


test("the Job menu's finish of a fresh download asks first, then takes its names off this computer", async () => {
  const faults = [];
  const page = await signedInPage(browser, origin, LOGIN, PASSWORD, faults);
  const grid = page.getByRole("grid", { name: "Jobs" });
  const oak = grid.getByRole("row").filter({ hasText: "Oak School" });
  await oak.getByRole("button", { name: "Download" }).click({ timeout: 15000 });
  await oak.getByText("On this computer · pulled just now").waitFor({ timeout: 30000 });
  await oak.locator(".job-step").waitFor({ state: "detached", timeout: 30000 });
  const rosters = join(work, "data", "Rosters");
  const [account] = readdirSync(rosters);
  assert.equal(existsSync(join(rosters, account, "101.roster")), true);

  // Cancel leaves everything as it was.
  await oak.click();
  await pressJobMenuAct(origin, "Discard from this computer");
  const sheet = page.getByRole("dialog", { name: "Discard this job from this computer?" });
  await sheet.waitFor({ timeout: 15000 });
  await sheet.getByText("Its names come off this computer. What you did here stays on this computer.").waitFor();
  await checkLayout(page, "the discard question");
  assert.equal(await sheet.getByRole("button", { name: "Cancel" }).evaluate((b) => b === document.activeElement), true);
  // Escape answers it as Cancel does.
  await page.keyboard.press("Escape");
  await sheet.waitFor({ state: "detached", timeout: 15000 });
  assert.equal(existsSync(join(rosters, account, "101.roster.closing")), false);

  // Discard ends it.
  await pressJobMenuAct(origin, "Discard from this computer");
  await sheet.getByRole("button", { name: "Discard" }).click();
  await page
    .locator('[role="status"]', { hasText: "Discarded. Its names are off this computer." })
    .waitFor({ state: "attached", timeout: 30000 });
  const closing = readFileSync(join(rosters, account, "101.roster.closing"), "utf8");
  assert.match(closing, /^pexa\.roster-closing\t2\t\d+\tremove-from-device\n$/);
  assert.equal(existsSync(join(rosters, account, "101.roster")), false);
  assert.deepEqual(faults, []);
});
