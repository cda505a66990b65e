// The job list end to end: the page in headless Chromium, the browser host with the real native
// side, and the stand-in platform holding the studio's jobs, their people and their codes.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { endToEndTools, listening, pressJobMenuAct, signedInPage, startHostAndBrowser, stopAll, untilMenuOffers, workPastWelcome } from "./launch.mjs";
import { checkLayout } from "./layout.mjs";

const tools = await endToEndTools();

const LOGIN = "anna@studio.de";
const PASSWORD = "pass word&1";
const work = workPastWelcome("pexa-jobs-");
let standin;
let platform;
let host;
let origin;
let browser;

// A local date `days` from today, "YYYY-MM-DD".
function day(days) {
  const d = new Date();
  d.setDate(d.getDate() + days);
  const pad = (n, w) => String(n).padStart(w, "0");
  return `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1, 2)}-${pad(d.getDate(), 2)}`;
}

async function post(path, body) {
  const r = await fetch(`${platform}${path}`, { method: "POST", body: JSON.stringify(body) });
  assert.equal(r.status, 200);
}

before(async () => {
  standin = spawn(tools.standinProgram, ["--user", `${LOGIN}:${PASSWORD}:42`], { stdio: ["ignore", "pipe", "inherit"] });
  platform = await listening(standin, "the stand-in");
  const people = [1, 2, 3].map((i) => ({ id: 900 + i, firstName: `Ada${i}`, lastName: "Lane", group: "1a" }));
  const codes = people.map((p) => ({ id: 7000 + p.id, subject: p.id, code: `CODE${p.id}` }));
  await post("/_standin/client", { id: 501, name: "Oak School" });
  await post("/_standin/job", { id: 101, name: "Spring", status: "created", shoot: day(0), client: 501, subjects: people, codes });
  await post("/_standin/job", { id: 102, name: "Autumn", status: "created", shoot: day(3) });
  await post("/_standin/job", { id: 103, name: "Winter", status: "created" });
  await post("/_standin/job", { id: 201, name: "Summer", status: "published", shoot: day(-10) });
  await post("/_standin/job", { id: 202, name: "Gala", status: "published", shoot: day(20) });
  ({ host, origin, browser } = await startHostAndBrowser(tools, join(work, "data"), platform));
});

after(async () => await stopAll({ browser, host, standin }, work));

// A fresh page of the job list, signed in already, with the page's faults collected.
async function signedInList() {
  const faults = [];
  const page = await browser.newPage();
  page.on("pageerror", (e) => faults.push(String(e)));
  await page.goto(`${origin}/index.html`);
  return { page, faults, grid: page.getByRole("grid", { name: "Jobs" }) };
}

test("the job list fills, finds, downloads, keeps its list through a failed refresh and reopens from the Job menu", async () => {
  const faults = [];
  const page = await signedInPage(browser, origin, LOGIN, PASSWORD, faults);

  // The list fills, section by section.
  const grid = page.getByRole("grid", { name: "Jobs" });
  for (const heading of ["Today", "This week", "Later", "No date yet", "Past"]) {
    await grid.getByRole("heading", { name: new RegExp(`^${heading}`) }).waitFor({ timeout: 15000 });
  }
  assert.equal(await grid.getByRole("row").count(), 5);
  await checkLayout(page, "the job list");

  // Typing narrows it.
  const search = page.getByLabel("Find a job");
  await search.fill("oak spr");
  await page.getByText("1 of 5").waitFor({ timeout: 15000 });
  await page.waitForFunction(() => document.querySelectorAll('[role="grid"] [role="row"]').length === 1);
  await checkLayout(page, "the job list found by typing");
  await search.fill("");
  await page.waitForFunction(() => document.querySelectorAll('[role="grid"] [role="row"]').length === 5);

  // A download shows its progress, then what this machine holds.
  await post("/_standin/script", { method: "GET", path: "/v4/jobs/101/subjects", delayMs: 1500 });
  const oak = grid.getByRole("row").filter({ hasText: "Oak School" });
  await oak.getByRole("button", { name: "Download" }).click();
  await oak.getByText("Downloading…").waitFor({ timeout: 15000 });
  await oak.getByText("On this computer · pulled just now").waitFor({ timeout: 30000 });

  // A refresh that cannot reach the platform says so over the list it had.
  await post("/_standin/script", { method: "GET", path: "/v4/contractees", status: 500, body: "{}" });
  await page.getByRole("button", { name: "Check for new jobs" }).click();
  await page.locator(".notice").getByText("Pexa could not reach GotPhoto just now, so this list may be out of date.").waitFor({ timeout: 15000 });
  assert.equal(await grid.getByRole("row").count(), 5);
  await oak.getByText("Oak School").waitFor();

  // Somebody ended the job on this machine; the Job menu's act on it puts it back.
  const rosters = join(work, "data", "Rosters");
  const [account] = readdirSync(rosters);
  writeFileSync(join(rosters, account, "101.roster.closing"), `pexa.roster-closing\t2\t${Date.now()}\tdone\n`);
  await page.getByRole("button", { name: "Check for new jobs" }).click();
  await oak.getByText("names still on this computer", { exact: false }).waitFor({ timeout: 15000 });
  await oak.click();
  await pressJobMenuAct(origin, "Re-open");
  // Said in the live region, after what was queued before it.
  await page.getByText("The job is back on the list as one you can shoot again.").first().waitFor({ state: "attached", timeout: 90000 });
  await oak.getByText("On this computer · pulled", { exact: false }).waitFor({ timeout: 15000 });
  assert.equal(existsSync(join(rosters, account, "101.roster.closing")), false);
  assert.deepEqual(faults, []);
  await page.close();
});

test("a job row's context menu is the native Job menu, and the menu bar's Search selects the search text", async () => {
  const { page, faults, grid } = await signedInList();
  const autumn = grid.getByRole("row").filter({ hasText: "Autumn" });
  await autumn.getByRole("button", { name: "Download" }).waitFor({ timeout: 15000 });

  // Right-clicking the row asks for its Job menu at the pointer; the chooser picks Download.
  await post("/_standin/script", { method: "GET", path: "/v4/jobs/102/subjects", delayMs: 1500 });
  assert.equal((await fetch(`${origin}/test/popup-choice?id=job-download`, { method: "POST" })).status, 204);
  // The row may still change its layout before the click, so the point is taken from the event itself.
  await page.evaluate(() =>
    document.addEventListener("contextmenu", (e) => (window.lastPointer = { x: e.clientX, y: e.clientY }), { capture: true }),
  );
  await autumn.click({ button: "right", position: { x: 40, y: 10 } });
  await autumn.getByText("Downloading…").waitFor({ timeout: 15000 });
  const shown = (await (await fetch(`${origin}/test/popups`)).json()).at(-1);
  assert.equal(shown.window, "main");
  const pointer = await page.evaluate(() => window.lastPointer);
  assert.ok(Math.abs(shown.x - pointer.x) <= 1 && Math.abs(shown.y - pointer.y) <= 1, JSON.stringify({ shown, pointer }));
  assert.deepEqual(
    shown.rows.map((r) => [r.id, r.title, r.enabled]),
    [
      ["job-download", "Download", true],
      ["job-reopen", "Re-open", false],
      ["job-finish", "Discard from this computer", false],
    ],
  );
  await autumn.getByText("Downloading…").waitFor({ state: "detached", timeout: 30000 });

  // Edit → Search, offered while the list shows, puts the cursor in the search field with its text selected.
  const search = page.getByLabel("Find a job");
  await search.fill("autumn");
  await grid.focus();
  await untilMenuOffers(origin, "Search");
  assert.equal((await fetch(`${origin}/test/press?item=search`, { method: "POST" })).status, 204);
  await page.waitForFunction(() => {
    const field = document.getElementById("find-a-job");
    return document.activeElement === field && field.selectionStart === 0 && field.selectionEnd === field.value.length;
  });
  assert.deepEqual(faults, []);
  await page.close();
});

test("one click chooses a job; Return or a double click opens it, as on the desktop", async () => {
  const { page, faults, grid } = await signedInList();
  const oak = grid.getByRole("row").filter({ hasText: "Oak School" });
  await oak.getByRole("button", { name: "Open \u2068Oak School\u2069" }).waitFor({ timeout: 15000 });
  const head = page.locator(".names-page .job-head");

  // A click chooses the row and leaves the list where it is. The page is done with the click once
  // it has told the program of the chosen row.
  const told = page.waitForResponse(
    (r) => new URL(r.url()).pathname === "/ipc/select_job" && JSON.parse(r.request().postData() ?? "{}").job != null,
    { timeout: 15000 },
  );
  await oak.locator(".job-lead").click();
  await page.waitForFunction(() => document.querySelector('[role="row"][aria-selected="true"]')?.textContent?.includes("Oak School"));
  await told;
  assert.equal(await head.count(), 0);
  // Return opens the chosen job; back on the list, a double click opens it too.
  await page.keyboard.press("Enter");
  await head.getByRole("heading", { name: "Oak School" }).waitFor({ timeout: 15000 });
  await head.getByRole("button", { name: "Jobs" }).click();
  await oak.locator(".job-lead").dblclick();
  await head.getByRole("heading", { name: "Oak School" }).waitFor({ timeout: 15000 });
  assert.deepEqual(faults, []);
  await page.close();
});
