// A job's access codes written and reset end to end: the page in headless Chromium, the browser
// host with the real native side, and the stand-in holding the job's people, their access codes
// and a phone's journal. The camera is calibrated from its photo of the phone's clock screen.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { checkLayout } from "./layout.mjs";
import {
  chooseOffered,
  choosePopup,
  downloadAndBind,
  endToEndTools,
  finishingArrow,
  LOGIN,
  PASSWORD,
  shootCalibratedDay,
  signedInPage,
  startCalibratedDay,
  stopAll,
  workPastWelcome,
} from "./launch.mjs";

const tools = await endToEndTools();

const JOB = 101;
const work = workPastWelcome("pexa-commit-");
let standin;
let platform;
let host;
let origin;
let browser;

before(async () => {
  ({ standin, platform, host, origin, browser } = await startCalibratedDay(tools, join(work, "data"), JOB));
});

after(async () => await stopAll({ browser, host, standin }, work));

const digest = (path) => createHash("sha256").update(readFileSync(path)).digest("hex");
const digests = (folder) => Object.fromEntries(readdirSync(folder).sort().map((f) => [f, digest(join(folder, f))]));

test("a job's codes are written into its photos, written again from the kept codes with the platform gone, and reset", async () => {
  const folder = await shootCalibratedDay(browser, platform, join(work, "Oak"), JOB);
  const originals = digests(folder);
  const faults = [];
  const page = await signedInPage(browser, origin, LOGIN, PASSWORD, faults);
  const said = (text) => page.getByRole("status").filter({ hasText: text }).waitFor({ timeout: 60000 });
  await downloadAndBind(page, origin, "Oak School", folder);
  await said("Scanned 4 photos from 1 camera.");

  // The write and the reset are rows of the upload control's menu, chosen once offered.
  const choose = (title) =>
    chooseOffered(
      (open, t, o) => choosePopup(origin, open, t, o),
      () => finishingArrow(page).click({ timeout: 60000 }),
      title,
    );
  // A question stands over the job's screen as a modal sheet, the page waiting under it.
  const asked = async (question, what) => {
    await question.waitFor({ timeout: 15000 });
    assert.equal(await question.evaluate((d) => d.matches("dialog.sheet:modal")), true, `${what} is a modal sheet`);
    await checkLayout(page, what);
  };
  // Escape answers a question as its Cancel does: the question goes and nothing is written.
  const escaped = async (question) => {
    await question.waitFor({ timeout: 15000 });
    await page.keyboard.press("Escape");
    await question.waitFor({ state: "detached", timeout: 15000 });
  };
  let escapedWrite = false;
  let escapedReset = false;
  const write = async () => {
    const question = page.getByRole("dialog", { name: "Write access codes into 3 physical files across the attached folders?" });
    if (!escapedWrite) {
      await choose("Write Codes into Photos…");
      await escaped(question);
      assert.deepEqual(digests(folder), originals);
      escapedWrite = true;
    }
    await choose("Write Codes into Photos…");
    await asked(question, "the write question");
    await question.getByRole("button", { name: "Write Access Codes" }).click({ timeout: 15000 });
  };
  const reset = async () => {
    const question = page.getByRole("dialog", { name: "Reset 3 photos to their previous state?" });
    if (!escapedReset) {
      await choose("Reset Photos…");
      await escaped(question);
      escapedReset = true;
    }
    await choose("Reset Photos…");
    await asked(question, "the reset question");
    await question.getByRole("button", { name: "Reset", exact: true }).click({ timeout: 15000 });
    await said("Reset 3 photos.");
    assert.deepEqual(digests(folder), originals);
  };

  // Written with the codes fetched now: the three photos change, the screen's photo does not.
  await write();
  await said("3 photos now carry their access codes.");
  const written = digests(folder);
  assert.equal(written["IMG_0999.JPG"], originals["IMG_0999.JPG"]);
  for (const name of ["IMG_1000.JPG", "IMG_1001.JPG", "IMG_1002.JPG"]) assert.notEqual(written[name], originals[name], name);
  assert.ok(readFileSync(join(folder, "IMG_1001.JPG")).includes("CODEX902"));
  await reset();

  // With the platform gone, the codes kept on this computer are written, and the page says so.
  standin.kill();
  await write();
  await said(/because GotPhoto could not be reached\.$/);
  assert.ok(readFileSync(join(folder, "IMG_1002.JPG")).includes("CODEX903"));
  await reset();

  assert.deepEqual(faults, []);
  await page.close();
});
