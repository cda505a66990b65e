// A job's upload surveyed end to end: the page in headless Chromium, the browser host with the real
// native side, and the stand-in holding the job, its people and codes, a phone's journal, the
// account's storage and an album 4A the job already has. The job is downloaded, bound, scanned and
// its codes written by the real commands before the upload sheet opens; the press queues it.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { checkLayout } from "./layout.mjs";
import {
  chooseOffered,
  choosePopup,
  downloadAndBind,
  endToEndTools,
  filesNamed,
  finishingArrow,
  LOGIN,
  PASSWORD,
  post,
  shootCalibratedDay,
  signedInPage,
  startCalibratedDay,
  STUDIO,
  stopAll,
  until,
  watchPassing,
  workPastWelcome,
} from "./launch.mjs";

const tools = await endToEndTools();

const JOB = 101;
const work = workPastWelcome("pexa-upload-");
let standin;
let platform;
let host;
let origin;
let browser;

before(async () => {
  ({ standin, platform, host, origin, browser } = await startCalibratedDay(tools, join(work, "data"), JOB, {
    albums: [{ name: "4A", jobWide: false, photos: [] }],
  }));
});

after(async () => await stopAll({ browser, host, standin }, work));

const ledgerSays = (text) =>
  filesNamed(join(work, "data"), "upload.jsonl").some((f) => f.includes(`/${JOB}/`) && readFileSync(f, "utf8").includes(text));
const queued = () =>
  filesNamed(join(work, "data"), "upload-queue.json").some((f) => readFileSync(f, "utf8").includes(String(JOB)));

test("a job's upload is surveyed, its albums, people and tiles drawn, pressed into the queue, and refused once the job is gone", async () => {
  const folder = await shootCalibratedDay(browser, platform, join(work, "Oak"), JOB);
  const faults = [];
  const page = await signedInPage(browser, origin, LOGIN, PASSWORD, faults);
  const said = (text) => page.getByRole("status").filter({ hasText: text }).waitFor({ timeout: 60000 });
  await downloadAndBind(page, origin, "Oak School", folder);
  await said("Scanned 4 photos from 1 camera.");
  await chooseOffered(
    (open, title, o) => choosePopup(origin, open, title, o),
    () => finishingArrow(page).click({ timeout: 60000 }),
    "Write Codes into Photos…",
  );
  await page
    .getByRole("dialog", { name: "Write access codes into 3 physical files across the attached folders?" })
    .getByRole("button", { name: "Write Access Codes" })
    .click({ timeout: 15000 });
  await said("3 photos now carry their access codes.");

  // The sheet checks the platform, its line caught as it passes, then draws the summary.
  const seen = await watchPassing(page, '[role="status"]', "Checking GotPhoto for existing albums and photos…");
  await page.locator("button.upload-button").click({ timeout: 60000 });
  await seen();
  const sheet = page.getByRole("dialog", { name: /^Upload .* to GotPhoto\?$/ });
  await sheet.getByText("3 photos to upload", { exact: false }).first().waitFor({ timeout: 60000 });

  // By group: 4B is a new album, 4A the job's own.
  const schemes = await choosePopup(origin, () => sheet.getByRole("button", { name: /^Albums / }).click(), "By group");
  assert.ok(schemes.some((r) => r.title === "One album"));
  await sheet.getByRole("button", { name: /^Albums By group/ }).waitFor({ timeout: 15000 });
  const grid = sheet.getByRole("treegrid", { name: "Albums" });
  await grid.getByRole("rowgroup").filter({ hasText: "New albums" }).getByRole("row", { name: /4B/ }).waitFor({ timeout: 15000 });
  await grid.getByRole("rowgroup").filter({ hasText: "Existing albums" }).getByRole("row", { name: /4A/ }).waitFor({ timeout: 15000 });

  // 4A opens on Ada and Bea, and Ada on her tile, whose picture loads.
  await grid.getByRole("row", { name: /4A/ }).click();
  await grid.getByRole("row", { name: /^Ada Lane/ }).click();
  await grid.getByRole("row", { name: /^Bea Moor/ }).waitFor();
  const tile = grid.locator("img").first();
  await tile.waitFor({ timeout: 15000 });
  const src = await tile.getAttribute("src");
  assert.match(src, new RegExp(`/${JOB}/[0-9a-f]{32}\\.tile\\.jpg$`));
  await until(async () => await tile.evaluate((img) => img.complete && img.naturalWidth > 0), "Ada's tile");
  await checkLayout(page, "the upload sheet with an album and a person open");

  // Upload: busy, caught as it passes, then the sheet closes with the job in the login's queue.
  const act = sheet.getByRole("button", { name: "Upload", exact: true });
  const busy = await watchPassing(page, 'dialog button[aria-busy="true"]');
  // The platform takes the photos' bytes slowly until the board has been looked at.
  await post(platform, "/_standin/pace", { pieceWaitUs: 1000000 });
  await act.click();
  await busy();
  await sheet.waitFor({ state: "hidden", timeout: 60000 });

  // The board while the photos go: it stands whole over the notices under the job's head, and
  // its line on staying awake keeps its symbol apart from its words.
  const control = page.locator(".job-head button.uploads-control");
  await control.click({ timeout: 60000 });
  const popover = page.locator("#uploads-popover");
  const awake = popover.locator("p.lid");
  await awake.waitFor({ timeout: 60000 });
  const drawn = await popover.evaluate((board) => {
    const heading = board.querySelector(".uploads-head h2").getBoundingClientRect();
    const line = board.querySelector("p.lid");
    const symbol = line.querySelector(".system-symbol").getBoundingClientRect();
    const words = document.createRange();
    words.selectNodeContents(line.lastChild);
    return {
      onTop: board.contains(document.elementFromPoint(heading.left + 2, heading.top + heading.height / 2)),
      apart: Math.round(words.getBoundingClientRect().left - symbol.right),
    };
  });
  assert.equal(drawn.onTop, true);
  assert.ok(drawn.apart >= 4, `the symbol stands ${drawn.apart} px from its words`);
  await checkLayout(page, "the uploads board while the photos go");
  // The job's row opened on the photos going now: each one's meter under its name and who, the
  // who on a line of its own beside nothing.
  await popover.locator('[role="treeitem"][aria-expanded="false"]').first().click({ timeout: 60000 });
  await page.keyboard.press("ArrowRight");
  const going = popover.getByRole("group", { name: "Uploading now" });
  await going.waitFor({ timeout: 60000 });
  const photos = await going.evaluate((group) =>
    [...group.querySelectorAll(".upload-photo")].map((item) => {
      const box = (sel) => item.querySelector(sel)?.getBoundingClientRect() ?? null;
      const [file, who, meter] = [box(".upload-file"), box(".upload-who"), box(".upload-meter")];
      return { text: item.innerText.replace(/\n/g, " | "), file, who, meter };
    }),
  );
  assert.ok(photos.length > 0);
  for (const p of photos) {
    assert.ok(p.file && p.meter, `a name and a meter: ${p.text}`);
    const above = p.who ?? p.file;
    assert.ok(p.meter.top >= above.bottom - 1 && p.meter.left <= p.file.left + 1, `the meter under the photo's lines: ${JSON.stringify(p)}`);
    if (p.who) assert.ok(p.who.height < 2 * p.file.height, `who on one line: ${JSON.stringify(p)}`);
  }
  await checkLayout(page, "the uploads board open on the photos going");
  await page.keyboard.press("Escape");
  await popover.waitFor({ state: "detached", timeout: 15000 });
  await post(platform, "/_standin/pace", { pieceWaitUs: 0 });
  // The press queues the job; a run that already took it has left the queue for its ledger.
  await until(async () => queued() || ledgerSays("begun"), "the queue entry or the upload's ledger");
  // The run uploads the three photos and ends.
  await until(async () => ledgerSays('"ended"'), "the upload's end in its ledger");
  // The button leaves its running faces once the board has read the end. A run of three photos
  // can end before the board has read the press at all, with the button still on its face from
  // before it: the page's word of the end is waited for first, else a press would meet a running
  // face and open the uploads popover, not the sheet.
  await page.getByText("Uploaded and filed in GotPhoto.").waitFor({ timeout: 60000 });
  const button = page.locator("button.upload-button");
  await until(
    async () => !/^(Queued|Uploading |Stopping)/.test((await button.innerText({ timeout: 60000 })).trim()),
    "the upload button past the run",
  );

  // With the job gone from the platform, the sheet says to download it again.
  await post(platform, "/_standin/survey", { job: JOB, account: STUDIO, status: null });
  await page.locator("button.upload-button").click({ timeout: 60000 });
  const refresh = sheet.getByRole("button", { name: "Refresh from GotPhoto" });
  const changed = sheet.getByText("This job changed in GotPhoto. Download it again, then upload.");
  await refresh.or(changed).first().waitFor({ timeout: 60000 });
  if (await refresh.isVisible()) await refresh.click({ timeout: 60000 });
  await changed.waitFor({ timeout: 60000 });

  assert.deepEqual(faults, []);
  await page.close();
});
