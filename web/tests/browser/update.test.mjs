// An update end to end: the stand-in publishes a newer build signed by its key, the host checks
// for it when Check for Updates… is pressed, the sign-in screen offers it, and Install puts the
// new program in place of the host's program file and asks for the restart.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { endToEndTools, listening, post, startHostAndBrowser, stopAll, workPastWelcome } from "./launch.mjs";
import { checkLayout } from "./layout.mjs";

const tools = await endToEndTools();

const work = workPastWelcome("pexa-update-");
const program = join(work, "bin", "pexa-desktop");
const build = (version) => `#!/bin/sh\necho ${version}\n`;
let standin;
let platform;
let host;
let origin;
let browser;

before(async () => {
  standin = spawn(tools.standinProgram, ["--user", "anna@studio.de:pass word&1:42"], { stdio: ["ignore", "pipe", "inherit"] });
  platform = await listening(standin, "the stand-in");
  const { pubkey } = await (await fetch(`${platform}/_standin/update-key`)).json();
  mkdirSync(join(work, "bin"));
  writeFileSync(program, build("0.4.6"));
  chmodSync(program, 0o755);
  await post(platform, "/_standin/update", { version: "0.4.7", program: build("0.4.7") });
  ({ host, origin, browser } = await startHostAndBrowser(tools, join(work, "data"), platform, [
    "--update-key",
    pubkey,
    "--update-program",
    program,
  ]));
});

after(async () => await stopAll({ browser, host, standin }, work));

test("a newer build is offered on the sign-in screen, and Install puts it in place and asks for the restart", async () => {
  const faults = [];
  const page = await browser.newPage();
  page.on("pageerror", (e) => faults.push(String(e)));
  await page.goto(`${origin}/index.html`);
  // Once the form shows, the page hears the check's outcome: the host keeps what it sends a page
  // from the page's first call on, and the form is drawn from the answers to those calls, after the
  // root's first drawing, since which the root listens.
  await page.getByRole("form", { name: "Sign in" }).waitFor({ timeout: 15000 });
  assert.equal((await fetch(`${origin}/test/press?item=check-for-updates`, { method: "POST" })).status, 204);

  const available = "Pexa 0.4.7 is available. Installing it downloads the new version, then quits and reopens Pexa.";
  await page.locator('[role="status"]', { hasText: available }).waitFor({ state: "attached", timeout: 15000 });
  const offer = page.locator("p.message.notice", { hasText: available });
  await offer.waitFor({ timeout: 15000 });
  assert.equal(await offer.getByRole("button", { name: "Not Now" }).isVisible(), true);
  await checkLayout(page, "the update offer on the sign-in form");
  // Nothing is asked for before Install is pressed.
  assert.deepEqual(await (await fetch(`${origin}/test/quits`)).json(), { codes: [], restart: null });

  const installAnswered = page.waitForResponse((r) => new URL(r.url()).pathname === "/ipc/install_update", { timeout: 60000 });
  await offer.getByRole("button", { name: "Install" }).click();
  await page
    .locator("p.message.notice", { hasText: "Installing Pexa 0.4.7… Pexa will quit and reopen in a moment." })
    .waitFor({ timeout: 30000 });
  let quits;
  for (let i = 0; i < 100; i++) {
    quits = await (await fetch(`${origin}/test/quits`)).json();
    if (quits.codes.length > 0) break;
    await page.waitForTimeout(100);
  }
  assert.deepEqual(quits, { codes: [2147483647], restart: program });
  assert.equal(readFileSync(program, "utf8"), build("0.4.7"));
  assert.equal(readFileSync(`${program}.previous`, "utf8"), build("0.4.6"));
  assert.equal(existsSync(`${program}.new`), false);
  // The offer stays on its last step while the program winds down: the install's answer is the
  // last the page is told, and it changes nothing.
  await (await installAnswered).finished();
  assert.equal(await offer.isVisible(), false);
  assert.equal(
    await page.locator("p.message.notice", { hasText: "Installing Pexa 0.4.7…" }).isVisible(),
    true,
  );
  assert.deepEqual(faults, []);
});
