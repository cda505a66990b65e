// A job's access codes written and reset end to end: the page in headless Chromium, the browser
// host with the real native side, and the stand-in holding the job's people, their access codes
// and a phone's journal. The camera is calibrated from its photo of the phone's clock screen.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { spawn } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  downloadAndBind,
  drawnCameraJpeg,
  endToEndTools,
  listening,
  post,
  screenText,
  shootAt,
  sessionCode,
  signedInPage,
  startHostAndBrowser,
  stopAll,
  workPastWelcome,
} from "./launch.mjs";

const tools = await endToEndTools();

const LOGIN = "anna@studio.de";
const PASSWORD = "pass word&1";
const STUDIO = 42;
const JOB = 101;
const work = workPastWelcome("pexa-commit-");
let standin;
let platform;
let host;
let origin;
let browser;

const at = shootAt;

before(async () => {
  standin = spawn(tools.standinProgram, ["--user", `${LOGIN}:${PASSWORD}:${STUDIO}`], { stdio: ["ignore", "pipe", "inherit"] });
  platform = await listening(standin, "the stand-in");
  await post(platform, "/_standin/client", { id: 501, name: "Oak School" });
  const people = [
    { id: 901, firstName: "Ada", lastName: "Lane", group: "4A" },
    { id: 902, firstName: "Bea", lastName: "Moor", group: "4A" },
    { id: 903, firstName: "Cy", lastName: "Nash", group: "4B" },
  ];
  await post(platform, "/_standin/job", {
    id: JOB,
    name: "Spring",
    status: "created",
    client: 501,
    subjects: people,
    codes: people.map((p) => ({ id: 5000 + p.id, subject: p.id, code: `CODEX${p.id}` })),
  });
  // The phone's pass at 10:00, then a tap of each person five minutes apart; its session ended.
  await post(platform, "/_standin/mailbox", {
    studio: STUDIO,
    job: JOB,
    pageSize: 64,
    devices: ["phone-a"],
    closed: true,
    marks: [{ device: "phone-a", atMs: at("10:00:00") }],
    taps: people.map((p, i) => ({ device: "phone-a", subject: p.id, wallMs: at(`10:${String(5 + 5 * i).padStart(2, "0")}:00`) })),
  });
  ({ host, origin, browser } = await startHostAndBrowser(tools, join(work, "data"), platform));
});

after(async () => await stopAll({ browser, host, standin }, work));

const digest = (path) => createHash("sha256").update(readFileSync(path)).digest("hex");
const digests = (folder) => Object.fromEntries(readdirSync(folder).sort().map((f) => [f, digest(join(folder, f))]));

// The camera runs 90 s slow: its photo of the phone's screen at 09:58:30 shows 10:00:00. Then one
// photo of each person, ten seconds after their tap.
async function shoot() {
  const folder = join(work, "Oak");
  mkdirSync(folder, { recursive: true });
  const qr = await (await fetch(`${platform}/_standin/qr?text=${screenText(at("10:00:00"), sessionCode("phone-a", JOB))}`)).json();
  writeFileSync(join(folder, "IMG_0999.JPG"), await drawnCameraJpeg(browser, 800, 600, "EOS R6", "BODY-1", "2024:06:03 09:58:30", { qr }));
  for (const [i, t] of ["10:03:40", "10:08:40", "10:13:40"].entries()) {
    writeFileSync(join(folder, `IMG_${1000 + i}.JPG`), await drawnCameraJpeg(browser, 640, 480, "EOS R6", "BODY-1", `2024:06:03 ${t}`));
  }
  return folder;
}

test("a job's codes are written into its photos, written again from the kept codes with the platform gone, and reset", async () => {
  const folder = await shoot();
  const originals = digests(folder);
  const faults = [];
  const page = await signedInPage(browser, origin, LOGIN, PASSWORD, faults);
  const said = (text) => page.getByRole("status").filter({ hasText: text }).waitFor({ timeout: 60000 });
  await downloadAndBind(page, origin, "Oak School", folder);
  await said("Scanned 4 photos from 1 camera.");

  const controls = page.getByRole("region", { name: "Access codes" });
  const write = async () => {
    await controls.getByRole("button", { name: "Write Codes into Photos…" }).click({ timeout: 60000 });
    const question = page.getByRole("dialog", { name: "Write access codes into 3 physical files across the attached folders?" });
    await question.getByRole("button", { name: "Write Access Codes" }).click({ timeout: 15000 });
  };
  const reset = async () => {
    await controls.getByRole("button", { name: "Reset Photos…" }).click({ timeout: 60000 });
    await page.getByRole("dialog", { name: "Reset 3 photos to their previous state?" }).getByRole("button", { name: "Reset", exact: true }).click({ timeout: 15000 });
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
