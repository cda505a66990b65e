// Photo images through the browser host: an image element of the page loads a job's tile from the
// signed-in account's scan directory; a missing image fails to load.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { endToEndTools, grayPng as png, listening, startHostAndBrowser, stopAll, workPastWelcome } from "./launch.mjs";

const tools = await endToEndTools();

const LOGIN = "anna@studio.de";
const PASSWORD = "pass word&1";
const KEY = "0123456789abcdef0123456789abcdef";
const work = workPastWelcome("pexa-thumbs-");
let standin;
let host;
let origin;
let browser;

before(async () => {
  standin = spawn(tools.standinProgram, ["--user", `${LOGIN}:${PASSWORD}:42`], { stdio: ["ignore", "pipe", "inherit"] });
  const platform = await listening(standin, "the stand-in");
  ({ host, origin, browser } = await startHostAndBrowser(tools, join(work, "data"), platform));
});

after(async () => await stopAll({ browser, host, standin }, work));

test("an image element loads a tile of the signed-in account's job, and nothing else", async () => {
  const page = await browser.newPage();
  await page.goto(`${origin}/index.html`);
  const form = page.getByRole("form", { name: "Sign in" });
  await form.getByLabel("Your GotPhoto login").waitFor({ timeout: 15000 });
  await form.getByLabel("Your GotPhoto login").fill(LOGIN);
  await form.getByLabel("Your GotPhoto password").fill(PASSWORD);
  await form.getByRole("button", { name: "Sign in", exact: true }).click();
  // The job list's folder names the account once the list is read.
  const jobs = join(work, "data", "Jobs");
  for (let i = 0; i < 300 && !(existsSync(jobs) && readdirSync(jobs).length); i++) await new Promise((r) => setTimeout(r, 50));
  const [account] = readdirSync(jobs);
  const thumbs = join(work, "data", "Scans", account, "101", "thumbs");
  mkdirSync(thumbs, { recursive: true });
  writeFileSync(join(thumbs, `${KEY}.tile.jpg`), png(160, 107));

  const load = (src) =>
    page.evaluate(
      (url) =>
        new Promise((resolve) => {
          const img = new Image();
          img.onload = () => resolve(img.naturalWidth);
          img.onerror = () => resolve("failed");
          img.src = url;
        }),
      src,
    );
  assert.equal(await load(`/pexa-thumb/101/${KEY}.tile.jpg`), 160);
  assert.equal(await load(`/pexa-thumb/101/${KEY}.large.jpg`), "failed");
  assert.equal(await load(`/pexa-thumb/101/${KEY.toUpperCase()}.tile.jpg`), "failed");
});
