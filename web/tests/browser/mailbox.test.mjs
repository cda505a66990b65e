// A download's journal leg end to end: the page in headless Chromium, the browser host signing the
// mailbox read with the device key its sign-in filed, and the stand-in relay answering one page of
// colleagues' journals before it asks to be left alone for a while.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { endToEndTools, LOGIN, PASSWORD, post, signedInPage, startWithStandin, STUDIO, stopAll, workPastWelcome } from "./launch.mjs";

const tools = await endToEndTools();

const JOB = 101;
const MAILBOX = `/pexa/v1/mailbox/gotphoto/${STUDIO}/${JOB}`;
const work = workPastWelcome("pexa-mailbox-");
let standin;
let platform;
let host;
let origin;
let browser;

before(async () => {
  ({ standin, platform, host, origin, browser } = await startWithStandin(tools, join(work, "data"), async (platform) => {
    const people = [1, 2].map((i) => ({ id: 900 + i, firstName: `Ada${i}`, lastName: "Lane", group: "1a" }));
    await post(platform, "/_standin/client", { id: 501, name: "Oak School" });
    await post(platform, "/_standin/job", { id: JOB, name: "Spring", status: "created", client: 501, subjects: people });
    await post(platform, "/_standin/mailbox", { studio: STUDIO, job: JOB, pageSize: 64, devices: ["phone-a", "phone-b"] });
  }));
});

after(async () => await stopAll({ browser, host, standin }, work));

test("a download whose mailbox is rate limited after a page says the camera logs have not all arrived", async () => {
  const faults = [];
  const page = await signedInPage(browser, origin, LOGIN, PASSWORD, faults);

  // The first page is the relay's own answer; the second is refused for now.
  await post(platform, "/_standin/script", { method: "GET", path: MAILBOX });
  await post(platform, "/_standin/script", { method: "GET", path: MAILBOX, status: 429, body: '{"error":"rate_limited"}' });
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
