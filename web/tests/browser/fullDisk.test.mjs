// A real full disk end to end: the card a small exFAT card image mounted through FUSE, as a
// camera formats a card, and the data folder a small tmpfs, each of the test's own in a private
// mount namespace (tests/support/disks.mjs: the test starts itself again under `unshare -m`, so the
// mounts go with it). The card is filled while the codes are written, the data folder while the
// photos are scanned, a photo is moved and the job is uploaded: each is refused in the page's
// words, nothing is lost, and the work goes on once space is made.
//
// Needs root, `unshare`, FUSE and loop devices; without them it is skipped (exit 77), except under
// CI, where it fails. Run by node itself rather than its test runner, so that the skip reaches
// CTest.
const { ownMounts, takeDisk } = await import("../../../tests/support/disks.mjs");
await ownMounts(["exfat", "tmpfs"]);

const { after, before, test } = await import("node:test");
const { default: assert } = await import("node:assert/strict");
const { createHash } = await import("node:crypto");
const { readdirSync, readFileSync, rmSync, statSync, writeFileSync } = await import("node:fs");
const { join } = await import("node:path");
const {
  calibratedPeople,
  chooseOffered,
  choosePopup,
  downloadAndBind,
  drawnCameraJpeg,
  endToEndTools,
  fillDisk,
  finishingArrow,
  LOGIN,
  PASSWORD,
  pastWelcome,
  shootCalibratedDay,
  signedInPage,
  startCalibratedDay,
  stopAll,
  workPastWelcome,
} = await import("./launch.mjs");
const { ended } = await import("../../../tests/road/shoot_road.mjs");

const tools = await endToEndTools();

const JOB = 101;
const work = workPastWelcome("pexa-full-disk-");
let cardDisk;
let dataDisk;
let card;
let data;
let standin;
let platform;
let host;
let origin;
let browser;

before(async () => {
  // The smallest exFAT card there is: room for a few photos.
  cardDisk = takeDisk("exfat", 3);
  dataDisk = takeDisk("tmpfs", 64);
  card = cardDisk.dir;
  data = dataDisk.dir;
  pastWelcome(data);
  ({ standin, platform, host, origin, browser } = await startCalibratedDay(tools, data, JOB, { albums: [] }));
});

after(async () => {
  // The host gone first, so that neither disk is in use when it is unmounted.
  await ended(host);
  await stopAll({ browser, host, standin }, work);
  cardDisk?.release();
  dataDisk?.release();
});

const digest = (path) => createHash("sha256").update(readFileSync(path)).digest("hex");
// The photos on the card by name (the filler aside) and the temporaries of Pexa's beside them.
const photos = (folder) =>
  Object.fromEntries(readdirSync(folder).filter((f) => f.endsWith(".JPG") && !f.startsWith(".")).sort().map((f) => [f, digest(join(folder, f))]));
const temporaries = (folder) => readdirSync(folder).filter((f) => f.endsWith(".pexa-writing"));

let page;
let folder;
const faults = [];
const said = (text) => page.getByRole("status").filter({ hasText: text }).first().waitFor({ timeout: 60000 });
const choose = (title) =>
  chooseOffered(
    (open, t, o) => choosePopup(origin, open, t, o),
    () => finishingArrow(page).click({ timeout: 60000 }),
    title,
  );
const writeCodes = async () => {
  await choose("Write Codes into Photos…");
  await page
    .getByRole("dialog", { name: /^Write access codes into \d+ physical files? across the attached folders\?$/ })
    .getByRole("button", { name: "Write Access Codes" })
    .click({ timeout: 15000 });
};
const resetPhotos = async () => {
  await choose("Reset Photos…");
  await page.getByRole("dialog", { name: /^Reset \d+ photos? to their previous state\?$/ }).getByRole("button", { name: "Reset", exact: true }).click({ timeout: 15000 });
};
// The job's message line of the codes, once it has an answer.
const codesAnswer = async () => {
  const line = page.locator(".commit-controls .message:not(.progress)");
  await line.waitFor({ timeout: 60000 });
  return line;
};

test("codes written into photos on a full card are refused in the page's words, nothing damaged, and written once space is made", async () => {
  folder = await shootCalibratedDay(browser, platform, join(card, "Oak"), JOB);
  const originals = photos(folder);
  page = await signedInPage(browser, origin, LOGIN, PASSWORD, faults);
  await downloadAndBind(page, origin, "Oak School", folder);
  await said("Scanned 4 photos from 1 camera.");

  // The card has room for less than any photo's new copy.
  const smallest = Math.min(...Object.keys(originals).map((f) => statSync(join(folder, f)).size));
  const filler = fillDisk(card, Math.floor(smallest / 2));
  await writeCodes();
  const answer = await codesAnswer();
  assert.equal((await answer.locator("p").innerText()).trim(), "Nothing was written. 3 could not be written.");
  assert.match(await answer.getAttribute("class"), /\bfault\b/, "a warning");
  await answer.getByText("Show Details").click();
  // The details open below the sentence, not beside it.
  const [sentence, details] = [await answer.locator("p").boundingBox(), await answer.locator("details").boundingBox()];
  assert.ok(details.y >= sentence.y + sentence.height, `the details stand below the sentence: ${JSON.stringify({ sentence, details })}`);
  assert.deepEqual(
    (await answer.locator("li").allInnerTexts()).map((t) => t.trim()).sort(),
    ["IMG_1000.JPG", "IMG_1001.JPG", "IMG_1002.JPG"].map((f) => `this computer could not write \u2068${f}\u2069`),
  );
  assert.deepEqual(photos(folder), originals, "every photo as it was");
  assert.deepEqual(temporaries(folder), [], "no copy left on the card");

  // Space made, Write Codes pressed again: every photo now carries its code.
  rmSync(filler);
  await writeCodes();
  await said("3 photos now carry their access codes.");
  for (const [i, p] of calibratedPeople.entries())
    assert.ok(readFileSync(join(folder, `IMG_${1000 + i}.JPG`)).includes(`CODEX${p.id}`), `${p.firstName}'s photo`);

  // The reset puts every photo back byte for byte.
  await resetPhotos();
  await said("Reset 3 photos.");
  assert.deepEqual(photos(folder), originals);
  assert.deepEqual(temporaries(folder), []);
});

test("a full data folder refuses a scan, a move and an upload in the page's words, and each goes on once space is made", async () => {
  const band = page.locator("section.scan-band");
  // A late photo on the card, scanned while the data folder is full.
  writeFileSync(join(folder, "IMG_1003.JPG"), await drawnCameraJpeg(browser, 640, 480, "EOS R6", "BODY-1", "2024:06:03 10:18:40"));
  let filler = fillDisk(data);
  await page.getByRole("tab", { name: "Job" }).click();
  await page.locator(".inspector-photos").getByRole("button", { name: "Re-scan" }).click();
  const kept = page.getByText(/^This computer could not keep what it read: .+\. The Diagnostics window has the detail\.$/);
  await kept.first().waitFor({ timeout: 60000 });
  assert.match(await kept.first().innerText(), /No space left on device/);
  rmSync(filler);
  const resume = band.getByRole("button", { name: "Continue" });
  const rescan = page.locator(".inspector-photos").getByRole("button", { name: "Re-scan" });
  await resume.or(rescan).first().waitFor({ timeout: 60000 });
  await ((await resume.isVisible()) ? resume : rescan).click({ timeout: 15000 });
  await said("Scanned 5 photos from 1 camera.");

  // Ada's photo moved to Bea while the data folder is full: refused, and still Ada's.
  const tile = page.locator('li.person-card .tile[data-photo="IMG_1000.JPG"]').first();
  const move = async () => {
    await choosePopup(origin, () => tile.click({ button: "right", timeout: 60000 }), "Move to…");
    const moveTo = page.getByRole("dialog", { name: "Move to" });
    await moveTo.getByLabel("Find a name to move to").fill("Bea Moor");
    await moveTo.getByRole("option", { name: "Bea Moor" }).first().click({ timeout: 15000 });
  };
  const ada = page.locator("li.person-card").filter({ hasText: "Ada Lane" });
  await ada.locator('.tile[data-photo="IMG_1000.JPG"]').waitFor({ timeout: 60000 });
  filler = fillDisk(data);
  await move();
  const notMoved = page.getByText(/^This computer could not keep the move: .+\. The Diagnostics window has the detail\.$/);
  await notMoved.first().waitFor({ timeout: 60000 });
  assert.match(await notMoved.first().innerText(), /No space left on device/);
  await ada.locator('.tile[data-photo="IMG_1000.JPG"]').waitFor({ timeout: 15000 });
  rmSync(filler);
  await move();
  await page.locator("li.person-card").filter({ hasText: "Bea Moor" }).locator('.tile[data-photo="IMG_1000.JPG"]').waitFor({ timeout: 60000 });

  // The codes written, then the upload pressed while the data folder is full: refused, nothing
  // queued; pressed again once space is made, it uploads.
  await writeCodes();
  await page.locator(".commit-controls .message:not(.progress)").getByText(/now carr(y|ies)/).waitFor({ timeout: 60000 });
  const sheet = page.getByRole("dialog", { name: /^Upload .* to GotPhoto\?$/ });
  const openSheet = async () => {
    await page.locator("button.upload-button").click({ timeout: 60000 });
    await sheet.getByText(/\d+ photos to upload/).first().waitFor({ timeout: 60000 });
  };
  await openSheet();
  filler = fillDisk(data);
  await sheet.getByRole("button", { name: "Upload", exact: true }).click();
  await sheet.getByText("Pexa could not save that, so nothing changed. Diagnostics has the info to send to the support team.").waitFor({ timeout: 60000 });
  const sent = async () => (await (await fetch(`${platform}/_standin/uploads`)).json()).photos.map((p) => p.name).sort();
  assert.deepEqual(await sent(), [], "nothing was sent");
  // The sheet offers only Cancel now; once space is made the operator opens it again and presses.
  rmSync(filler);
  await sheet.getByRole("button", { name: "Cancel" }).click();
  await sheet.waitFor({ state: "hidden", timeout: 15000 });
  await openSheet();
  await sheet.getByRole("button", { name: "Upload", exact: true }).click();
  await sheet.waitFor({ state: "hidden", timeout: 60000 });
  await page.getByText("Uploaded and filed in GotPhoto.").waitFor({ timeout: 120000 });
  // The late photo was shot after Cy's tap, so it is his too.
  assert.deepEqual(await sent(), ["IMG_1000.JPG", "IMG_1001.JPG", "IMG_1002.JPG", "IMG_1003.JPG"], "every written photo, once");

  assert.deepEqual(faults, []);
  await page.close();
});
