// The welcome in headless Chromium against the browser host: a fresh data folder greets the
// operator over an empty stage; Escape continues and is kept; Show Welcome Again opens it over
// the screen that is showing.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, statSync } from "node:fs";
import { join } from "node:path";
import { hostOnly } from "./launch.mjs";
import { checkLayout } from "./layout.mjs";

const running = await hostOnly("pexa-welcome-");
const data = running.data;
let origin;
let browser;

before(async () => {
  await running.start();
  ({ origin, browser } = running);
});

after(running.stop);

test("the welcome greets a first launch, is kept once continued, and comes back on request", async () => {
  const page = await browser.newPage();
  const faults = [];
  page.on("pageerror", (e) => faults.push(String(e)));
  await page.goto(`${origin}/index.html?load=1`);

  const sheet = page.getByRole("dialog", { name: "Less juggling names. More enjoying photo day." });
  await sheet.waitFor({ timeout: 15000 });
  assert.equal(
    await page.textContent("#welcome-says"),
    "Pexa matches your photos to names, and shows you anything worth a second look, then uploads to GotPhoto.",
  );
  // The stage waits, empty, behind the sheet; Continue has the focus.
  // (The sheet can come up while the platform's name is still read, before the stage is held.)
  await page.locator("main.stage > .door.waiting").waitFor({ state: "attached", timeout: 15000 });
  assert.equal(await page.locator("main.stage > .door.waiting").count(), 1);
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Continue");
  assert.equal(await page.locator("button.bear[aria-label='Drop the teddy bear again']").count(), 1);
  await checkLayout(page, "the welcome sheet");
  // Dropped in, it hangs from the top of the page, under the window's menu bar, with no empty
  // band above it.
  assert.equal((await sheet.boundingBox()).y, 0);

  await page.keyboard.press("Escape");
  await sheet.waitFor({ state: "hidden", timeout: 15000 });
  const seen = join(data, "WelcomeSeen");
  for (let i = 0; i < 50 && !existsSync(seen); i++) await new Promise((r) => setTimeout(r, 100));
  assert.equal(statSync(seen).size, 0);
  await page.waitForFunction(() => !document.querySelector("main.stage > .door.waiting"), null, { timeout: 15000 });

  // A reload opens straight onto the screens: past "Starting up…" and the stage held while the
  // session is read, the sign-in screen.
  await page.goto(`${origin}/index.html?load=2`);
  await page.waitForSelector(".window > header.titlebar + main.stage", { timeout: 15000 });
  await page.getByRole("form", { name: "Sign in" }).waitFor({ timeout: 15000 });
  assert.equal(await page.locator("main.stage > .door.waiting").count(), 0);
  assert.equal(await sheet.isVisible(), false);

  // Help → Learn Pexa → Show Welcome Again: over the screen that is showing.
  const pressed = await fetch(`${origin}/test/press?item=show-welcome`, { method: "POST" });
  assert.equal(pressed.status, 204);
  await sheet.waitFor({ timeout: 15000 });
  assert.equal(await page.locator("main.stage > .door.waiting").count(), 0);
  await page.getByRole("button", { name: "Continue" }).click();
  await sheet.waitFor({ state: "hidden", timeout: 15000 });
  assert.deepEqual(faults, []);
  await page.close();
});
