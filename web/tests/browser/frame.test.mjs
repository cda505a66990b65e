// The built page in headless Chromium, served by the browser host with the real native side
// behind it: each window's route draws its frame once the platform's words have been read.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { hostOnly } from "./launch.mjs";

const running = await hostOnly("pexa-frame-");
let origin;
let browser;

before(async () => {
  await running.start();
  ({ origin, browser } = running);
});

after(running.stop);

// One tab for every route (the host serves a few connections at a time, and a browser keeps its
// connections open): each route is a fresh load of the document.
let tab;
let loads = 0;
async function open(fragment) {
  tab ??= await browser.newPage();
  const page = tab;
  page.removeAllListeners();
  const faults = [];
  page.on("pageerror", (e) => faults.push(String(e)));
  // The browser asks for a site icon of its own accord; every other request must be answered.
  page.on("response", (r) => {
    if (r.status() >= 400 && !r.url().endsWith("/favicon.ico")) faults.push(`${r.status()} ${r.url()}`);
  });
  loads += 1;
  await page.goto(`${origin}/index.html?load=${loads}${fragment}`);
  return { page, faults };
}

test("the main window draws its frame with the stage right under the menu bar, and the live regions", async () => {
  const { page, faults } = await open("");
  await page.waitForSelector(".window > header.titlebar + main.stage", { timeout: 15000 });
  assert.equal(await page.getAttribute("html", "data-platform"), "windows");
  assert.equal(await page.locator('.window > [role="status"][aria-live="polite"]').count(), 1);
  assert.equal(await page.locator('.window > [role="alert"][aria-live="assertive"]').count(), 1);
  // The bar holds nothing: no empty band stands over the stage.
  assert.equal(await page.locator(".titlebar").isVisible(), false);
  assert.equal((await page.locator("main.stage").boundingBox()).y, 0);
  assert.deepEqual(faults, []);
});

test("a fragment that only starts like the settings route draws the main view", async () => {
  const { page } = await open("#settingsX");
  await page.waitForSelector(".window > header.titlebar", { state: "attached", timeout: 15000 });
  assert.equal(await page.locator(".settings").count(), 0);
});

test("the Settings window draws its pane with the keep-awake box", async () => {
  const { page, faults } = await open("#settings");
  const box = page.getByLabel("Keep this computer awake while uploading");
  await box.waitFor({ timeout: 15000 });
  assert.equal(await page.locator(".titlebar").count(), 0);
  await page.waitForFunction(() => document.getElementById("keep-awake-sleep")?.textContent !== "");
  assert.equal(await box.isChecked(), true);
  assert.equal(
    await page.textContent("#keep-awake-sleep"),
    "Uploads continue even if the screen turns off.",
  );
  // Letting the machine sleep is kept for the next launch.
  await box.click();
  await page.waitForFunction(() => document.getElementById("keep-awake-sleep")?.textContent?.startsWith("Uploads stop"));
  assert.ok(existsSync(join(running.data, "LetSleepWhileUploading")));
  assert.deepEqual(faults, []);
});

test("the Settings window closes on Escape and on Ctrl+W", async () => {
  tab ??= await browser.newPage();
  for (const key of ["Escape", "Control+w"]) {
    // Opened by the page, as the shell's own Settings window is the only page of its window.
    loads += 1;
    const [settings] = await Promise.all([
      tab.waitForEvent("popup"),
      tab.evaluate((url) => void window.open(url), `${origin}/index.html?load=${loads}#settings`),
    ]);
    const faults = [];
    settings.on("pageerror", (e) => faults.push(String(e)));
    await settings.getByLabel("Keep this computer awake while uploading").waitFor({ timeout: 15000 });
    const closed = settings.waitForEvent("close", { timeout: 15000 });
    // The window goes on the key's press, before its release can be sent.
    await settings.keyboard.press(key).catch(() => {});
    await closed;
    assert.deepEqual(faults, [], key);
  }
});
