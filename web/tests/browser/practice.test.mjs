// The practice window's page in headless Chromium, served by the browser host at the practice
// address with the two globals its start-up scripts set: a person walks the whole lesson on the
// made-up job, and no call of that page reaches the host.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { grayPng, hostOnly, LINUX_NOUNS, until } from "./launch.mjs";
import { checkLayout } from "./layout.mjs";

const running = await hostOnly("pexa-practice-");
before(running.start);
after(running.stop);

// The window's address as the native side writes it.
const query = new URLSearchParams({ platform: "GotPhoto", noun: "computer", nouns: JSON.stringify(LINUX_NOUNS) });

// A practice page: its faults, and every request it sends for a command or the event stream.
async function practicePage(viewport = { width: 1180, height: 800 }) {
  const page = await running.browser.newPage({ viewport });
  const faults = [];
  const calls = [];
  page.on("pageerror", (e) => faults.push(String(e)));
  // A command the page has no answer for is a fault of the lesson too.
  page.on("console", (m) => {
    if (m.text().startsWith("practice: no answer for")) faults.push(m.text());
  });
  page.on("request", (r) => {
    const path = new URL(r.url()).pathname;
    if (path.startsWith("/ipc/") || path.startsWith("/events")) calls.push(r.url());
  });
  // The native side draws every symbol of the page's list for the window; here each is one square.
  await page.addInitScript((url) => {
    const square = { url, pixelsWide: 32, pixelsHigh: 32, pixelScale: 1, ink: { left: 6, top: 6, right: 25, bottom: 25 } };
    window.__PEXA_PRACTICE_SYMBOLS__ = { pointSize: 32, drawn: new Proxy({}, { get: () => square }) };
    window.pexaPracticeColors = null;
  }, `data:image/png;base64,${grayPng(32, 32).toString("base64")}`);
  await page.goto(`${running.origin}/index.html#practice&${query}`);
  return { page, faults, calls };
}

const says = (page) => page.locator(".practice-says");
const count = (page) => page.locator(".practice-count");

async function saysNow(page, text, step) {
  await until(async () => ((await says(page).textContent()) ?? "").startsWith(text), `the lesson to say "${text}"`);
  if (step !== undefined) assert.equal(await count(page).textContent(), `Practice · Step ${step} of 8`);
}

// Moves the photo in the inspector to a person through Move to….
async function moveTo(page, name) {
  await page.locator(".inspector-pane").getByRole("button", { name: "Move to…" }).click();
  await page.getByRole("dialog").getByRole("option", { name: new RegExp(name) }).waitFor({ timeout: 5000 });
  await look(page, "the practice move to sheet");
  await page.getByRole("dialog").getByRole("option", { name: new RegExp(name) }).click();
}

// The window's page as it opens (1180 × 800), widened to 1600 pixels, and on the smaller screens
// it is held to: 1366 × 768 and 1280 × 720, less the window's menu bar.
const SIZES = [
  { width: 1180, height: 800 },
  { width: 1600, height: 878 },
  { width: 1180, height: 746 },
  { width: 1180, height: 698 },
];

// Each screen read for what a person would see wrong, and kept as a picture where one is asked for.
async function look(page, name) {
  const { width, height } = page.viewportSize();
  await checkLayout(page, `${name} at ${width} × ${height}`);
  if (process.env.PEXA_SHOTS) await page.screenshot({ path: `${process.env.PEXA_SHOTS}/${name.replace(/[^a-z0-9]+/gi, "-")}-${width}x${height}.png` });
}

for (const size of SIZES)
  test(`a person walks the lesson from the intro to done at ${size.width} × ${size.height}, and no call leaves the page`, () => walkTheLesson(size));

async function walkTheLesson(size) {
  const { page, faults, calls } = await practicePage(size);
  await saysNow(page, "On picture day at Willow Creek Elementary", 1);
  await look(page, "the practice lesson's first step");
  assert.match(await says(page).textContent(), /On this computer, Pexa reads those taps/);
  assert.equal(await page.getByRole("button", { name: "Start Over" }).count(), 0);

  // match: the inspector opens; picking someone else does nothing, Noah moves on.
  await page.getByRole("button", { name: "Continue" }).click();
  await saysNow(page, "Pick Noah Williams in the list.", 2);
  assert.equal(await page.locator(".inspector-pane").count(), 1);
  // A context menu of the screen opens as the practice menu; Escape chooses nothing.
  await page.locator('[data-photo="IMG_2001.JPG"]').first().click({ button: "right" });
  await page.locator(".practice-menu").getByRole("menuitem", { name: "Remove Name" }).waitFor({ timeout: 5000 });
  await page.keyboard.press("Escape");
  await page.locator(".practice-menu").waitFor({ state: "detached", timeout: 5000 });
  // Ctrl+F reaches the names' search field.
  await page.keyboard.press("Control+f");
  await until(async () => page.evaluate(() => document.activeElement?.getAttribute("aria-label") === "Find a name"), "the search field");
  await page.locator('li[data-key="subject:101"]').click();
  // The lesson has weighed the pick once it marks the person seen.
  await page.locator('.practice-says[data-seen="subject:101"]').waitFor({ timeout: 15000 });
  await saysNow(page, "Pick Noah Williams in the list.", 2);
  // Found by typing, as a person finds a name.
  await page.getByRole("searchbox", { name: "Find a name" }).fill("noah");
  await until(async () => (await page.locator('li[data-key="subject:112"]').count()) === 0, "the list narrowed to Noah");
  await page.locator('li[data-key="subject:104"]').click();

  // attention: the unplaced photo, opened in the inspector.
  await saysNow(page, "One photo is under Not matched", 3);
  // Noah's two taps beside him, each time whole on one line.
  const lines = await page.locator(".inspector-pane .log-time").evaluateAll((times) =>
    times.map((t) => {
      const range = document.createRange();
      range.selectNodeContents(t);
      return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
    }),
  );
  assert.deepEqual(lines, [1, 1]);
  await page.locator('[data-photo="IMG_2047.JPG"]').first().dblclick();

  // move: first to a wrong person, whom the lesson names; then to Zara Ahmed. The photo is
  // compared with everybody's: the search that found Noah is gone.
  await saysNow(page, "Compare it with the other photos.", 4);
  await until(async () => (await page.locator('li[data-key="subject:112"]').count()) === 1, "every name listed again");
  assert.equal(await page.getByRole("searchbox", { name: "Find a name" }).inputValue(), "");
  await look(page, "the practice photo in the inspector");
  await page.locator(".inspector-pane").getByRole("button", { name: /Kai Nakamura/ }).first().click();
  await saysNow(page, "That put it under Kai Nakamura, but it looks like Zara Ahmed's.", 4);
  assert.equal(await page.locator(".practice-says.wrong").count(), 1);
  await moveTo(page, "Zara Ahmed");

  // undo: Remove Name.
  await saysNow(page, "A photo can always be moved again.", 5);
  await page.locator(".inspector-pane").getByRole("button", { name: "Remove Name" }).click();

  // again, then keys.
  await saysNow(page, "Now give the photo Zara Ahmed's name again.", 6);
  await moveTo(page, "Zara Ahmed");
  await saysNow(page, "You can also work from the keyboard.", 7);
  await page.getByRole("button", { name: "Continue" }).click();

  // finish: the job screen's own upload sheet and its confirmation; the uploads board shows the
  // ended row 600 ms later.
  await saysNow(page, "When every photo has a name, the job is ready. Press Upload to GotPhoto…", 8);
  await page.getByRole("button", { name: "Upload to GotPhoto…" }).click();
  // The upload sheet stands whole over the lesson, titled, with the lesson's survey drawn;
  // Escape answers it as Cancel does.
  const sheet = page.getByRole("dialog", { name: "Upload Willow Creek Elementary to GotPhoto?" });
  await sheet.getByRole("button", { name: "Upload", exact: true }).waitFor({ timeout: 5000 });
  assert.equal(await sheet.locator(".summary").first().textContent(), "13 photos to upload · 0.1\u00a0GB");
  await look(page, "the practice upload sheet");
  await page.keyboard.press("Escape");
  await sheet.waitFor({ state: "detached", timeout: 5000 });
  const control = page.getByRole("button", { name: "Uploads, done" });
  assert.equal(await control.count(), 0);
  await page.getByRole("button", { name: "Upload to GotPhoto…" }).click();
  await sheet.getByRole("button", { name: "Upload", exact: true }).waitFor({ timeout: 5000 });
  await page.evaluate(() => {
    const timing = (window.__timing = {});
    document.addEventListener("click", () => (timing.pressed ??= performance.now()), true);
    new MutationObserver(() => {
      if (document.querySelector(".uploads-control")) timing.row ??= performance.now();
    }).observe(document.body, { subtree: true, childList: true });
  });
  await sheet.getByRole("button", { name: "Upload", exact: true }).click();
  await control.waitFor({ timeout: 5000 });
  await sheet.waitFor({ state: "detached", timeout: 5000 });
  // The board, opened from its control, holds the job's one ended row; the head keeps the job's
  // title and its count whole beside the control, at the window's size and on the small screens.
  await control.click();
  const rows = page.getByRole("tree", { name: "Uploads" }).getByRole("treeitem");
  await rows.first().waitFor({ timeout: 5000 });
  assert.equal(await rows.count(), 1);
  assert.match(await rows.first().textContent(), /^Willow Creek Elementary.*Uploaded and filed · 13 photos/);
  const whole = await page.evaluate(() => [...document.querySelectorAll(".job-head > h1, .job-head > .names-count")].map((e) => [e.textContent, e.scrollWidth <= e.clientWidth + 1]));
  assert.deepEqual(whole, [["Willow Creek Elementary", true], ["16 names · 13 photos · 1 camera", true]]);
  const timing = await page.evaluate(() => window.__timing);
  assert.ok(timing.row - timing.pressed >= 599, `the board's row came ${timing.row - timing.pressed} ms after the press`);
  await look(page, "the practice uploads board");
  await page.keyboard.press("Escape");
  await saysNow(page, "That is the practice photo day.");
  await look(page, "the practice lesson done");
  await page.locator(".practice-step").getByRole("button", { name: "Exit Practice" }).waitFor({ timeout: 5000 });
  assert.equal(await count(page).count(), 0);

  // The window's own keys: Ctrl+L says the screen is not part of practice.
  await page.keyboard.press("Control+l");
  await page.getByRole("status").filter({ hasText: "This screen is not part of practice." }).waitFor({ timeout: 5000 });

  const stored = JSON.parse(await page.evaluate(() => localStorage.getItem("photo.pexa.practice")));
  assert.equal(stored.lesson.step, "done");
  assert.equal(stored.done.pressed, 1);
  assert.deepEqual(calls, []);
  assert.deepEqual(faults, []);
  await page.close();
}

test("a reload in the middle of the lesson asks to pick it up again", async () => {
  const { page, faults, calls } = await practicePage();
  await page.evaluate(() => localStorage.removeItem("photo.pexa.practice"));
  await page.reload();
  await page.getByRole("button", { name: "Continue" }).click();
  await page.locator('li[data-key="subject:104"]').click();
  await saysNow(page, "One photo is under Not matched", 3);

  await page.reload();
  const lesson = page.getByRole("region", { name: "Lesson" });
  await lesson.getByText("Pick up where you left off?").waitFor({ timeout: 15000 });
  assert.equal(await page.locator(".stage .job-screen").count(), 0);
  await lesson.getByRole("button", { name: "Resume" }).click();
  await saysNow(page, "One photo is under Not matched", 3);
  assert.equal(await page.evaluate(() => document.activeElement?.classList.contains("practice-says")), true);
  await page.locator('li[data-key="subject:104"]').waitFor();

  // Start Over from the foot: the intro again.
  await page.locator(".practice-foot").getByRole("button", { name: "Start Over" }).click();
  await saysNow(page, "On picture day at Willow Creek Elementary", 1);
  assert.deepEqual(calls, []);
  assert.deepEqual(faults, []);
  await page.close();
});
