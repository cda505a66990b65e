// A long list of names in Chromium through the browser host: only the cards in view are in the
// page, each says its place among all of them, the keyboard walks past the cards drawn, a card
// holding the focus keeps it while scrolled away, the list passes the layout check, and a name
// typed far down it is shown from its top.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { endToEndTools, LOGIN, PASSWORD, post, scrollFrames, signedInPage, startWithStandin, STUDIO, stopAll, workPastWelcome } from "./launch.mjs";
import { checkLayout } from "./layout.mjs";

const tools = await endToEndTools();

const JOB = 101;
const PEOPLE = 1500;
const work = workPastWelcome("pexa-many-names-");
let standin;
let host;
let origin;
let browser;

before(async () => {
  ({ standin, host, origin, browser } = await startWithStandin(tools, join(work, "data"), async (platform) => {
    const subjects = Array.from({ length: PEOPLE }, (_, i) => ({
      id: 20000 + i,
      firstName: `P${String(i).padStart(4, "0")}`,
      lastName: "Lane",
      group: `${1 + (i % 6)}A`,
    }));
    await post(platform, "/_standin/client", { id: 501, name: "Oak School" });
    await post(platform, "/_standin/job", { id: JOB, name: "Spring", status: "created", client: 501, subjects });
    await post(platform, "/_standin/mailbox", { studio: STUDIO, job: JOB, pageSize: 64, devices: ["phone-a"] });
  }));
});

after(async () => await stopAll({ browser, host, standin }, work));

test("a long list draws only the cards in view, and the keyboard, the focus and the layout keep working", async () => {
  const faults = [];
  const page = await signedInPage(browser, origin, LOGIN, PASSWORD, faults);
  const row = page.getByRole("grid", { name: "Jobs" }).getByRole("row").filter({ hasText: "Oak School" });
  await row.getByRole("button", { name: "Download" }).click({ timeout: 15000 });
  await row.getByText(/On this computer/).waitFor({ timeout: 120000 });
  await row.locator(".job-step").waitFor({ state: "detached", timeout: 120000 });
  await row.dblclick();
  const cards = page.locator(".names li.person-card");
  await page.locator(".names-count").getByText(`${PEOPLE.toLocaleString("en")} names`).waitFor({ timeout: 60000 });
  await cards.first().waitFor();

  const drawn = await cards.count();
  assert.ok(drawn > 0 && drawn < 200, `${drawn} cards in the page`);
  assert.equal(await cards.first().getAttribute("aria-setsize"), String(PEOPLE));
  assert.equal(await cards.first().getAttribute("aria-posinset"), "1");
  await checkLayout(page, "a long names list");

  // End walks to the last card of the whole list, drawn by then; Home back to the first.
  await cards.first().focus();
  await page.keyboard.press("End");
  const last = page.locator(`.names li.person-card[aria-posinset="${PEOPLE}"]`);
  await last.waitFor({ timeout: 15000 });
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-posinset")), String(PEOPLE));
  await page.keyboard.press("Home");
  await page.locator('.names li.person-card[aria-posinset="1"]').waitFor({ timeout: 15000 });
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-posinset")), "1");

  // Down walks to the card below; the focused card scrolled far away stays in the page with the focus.
  await page.keyboard.press("ArrowDown");
  const focused = await page.evaluate(() => document.activeElement?.getAttribute("aria-posinset"));
  assert.ok(Number(focused) > 1, `the focus went to card ${focused}`);
  await page.evaluate(() => {
    const list = document.querySelector(".names.jobpage-list");
    list.scrollTop = list.scrollHeight / 2;
  });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-posinset")), focused);
  assert.ok((await cards.count()) < 200);
  await checkLayout(page, "a long names list scrolled halfway");

  // A scroll restyles the cards it brings in, not the whole page: no change it makes asks for the
  // style of every element below the document's root again.
  await browser.startTracing(page, { categories: ["disabled-by-default-devtools.timeline.invalidationTracking"] });
  const frames = await scrollFrames(page, { by: 240, most: 20 });
  const { traceEvents } = JSON.parse((await browser.stopTracing()).toString());
  const wholePage = traceEvents.filter(
    (e) => e.name === "StyleInvalidatorInvalidationTracking" && /^(HTML|BODY)/.test(e.args?.data?.nodeName ?? "") &&
      (e.args.data.invalidationList ?? []).some((i) => i.allDescendantsMightBeInvalid),
  );
  assert.ok(frames.length >= 20, `${frames.length} frames scrolled`);
  assert.equal(wholePage.length, 0, `${wholePage.length} restyles of the whole page in ${frames.length} frames`);

  // A name typed far down the list shows its answer from the list's top, its first match in view.
  await page.evaluate(() => {
    const list = document.querySelector(".names.jobpage-list");
    list.scrollTop = list.scrollHeight * 0.8;
  });
  await page.getByLabel("Find a name", { exact: true }).fill("P12");
  await page.locator(".names-count").getByText(`100 of ${PEOPLE.toLocaleString("en")}`).waitFor({ timeout: 60000 });
  const match = page.locator(".names li.person-card").filter({ hasText: "P1200" });
  await match.waitFor({ timeout: 15000 });
  const seen = await match.evaluate((card) => {
    const list = card.closest(".names.jobpage-list").getBoundingClientRect();
    const box = card.getBoundingClientRect();
    return { top: box.top >= list.top, bottom: box.bottom <= list.bottom, scrolled: card.closest(".names.jobpage-list").scrollTop };
  });
  assert.deepEqual(seen, { top: true, bottom: true, scrolled: 0 });
  assert.deepEqual(faults, []);
});
