// A download's journal leg end to end: the page in headless Chromium, the browser host signing the
// mailbox read with the device key its sign-in filed, and the stand-in relay answering one page of
// colleagues' journals before it asks to be left alone for a while.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { endToEndTools, listening, signedInPage, startHostAndBrowser, stopAll, workPastWelcome } from "./launch.mjs";

const tools = await endToEndTools();

const LOGIN = "anna@studio.de";
const PASSWORD = "pass word&1";
const STUDIO = 42;
const JOB = 101;
const MAILBOX = `/pexa/v1/mailbox/gotphoto/${STUDIO}/${JOB}`;
const work = workPastWelcome("pexa-mailbox-");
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
  standin = spawn(tools.standinProgram, ["--user", `${LOGIN}:${PASSWORD}:${STUDIO}`], { stdio: ["ignore", "pipe", "inherit"] });
  platform = await listening(standin, "the stand-in");
  const people = [1, 2].map((i) => ({ id: 900 + i, firstName: `Ada${i}`, lastName: "Lane", group: "1a" }));
  await post("/_standin/client", { id: 501, name: "Oak School" });
  await post("/_standin/job", { id: JOB, name: "Spring", status: "created", client: 501, subjects: people });
  await post("/_standin/mailbox", { studio: STUDIO, job: JOB, pageSize: 64, devices: ["phone-a", "phone-b"] });
  ({ host, origin, browser } = await startHostAndBrowser(tools, join(work, "data"), platform));
});

after(async () => await stopAll({ browser, host, standin }, work));

test("a download whose mailbox is rate limited after a page says the camera logs have not all arrived", async () => {
  const faults = [];
  const page = await signedInPage(browser, origin, LOGIN, PASSWORD, faults);

  // The first page is the relay's own answer; the second is refused for now.
  await post("/_standin/script", { method: "GET", path: MAILBOX });
  await post("/_standin/script", { method: "GET", path: MAILBOX, status: 429, body: '{"error":"rate_limited"}' });
  const oak = page.getByRole("grid", { name: "Jobs" }).getByRole("row").filter({ hasText: "Oak School" });
  await oak.getByRole("button", { name: "Download" }).click();
  await page
    .locator(".notice")
    .getByText("The camera logs have not all arrived yet. Try again in a moment.", { exact: false })
    .waitFor({ timeout: 30000 });
  await oak.getByText("On this computer · pulled just now").waitFor({ timeout: 15000 });

  // Two mailbox reads, each signed with this machine's key; the job's peer store was opened under
  // the journal root that key names.
  const log = await (await fetch(`${platform}/_standin/log`)).json();
  const reads = log.filter((r) => r.method === "GET" && r.path === MAILBOX);
  assert.equal(reads.length, 2);
  const key = reads[0].headers["Pexa-Device-Key"];
  assert.match(key, /^p256\.[A-Za-z0-9_-]{44}$/);
  assert.deepEqual(readdirSync(join(work, "data", "Journals")), [key]);
  assert.equal(existsSync(join(work, "data", "Journals", key, String(JOB), "peers")), true);
  assert.deepEqual(faults, []);
  await page.close();
});
