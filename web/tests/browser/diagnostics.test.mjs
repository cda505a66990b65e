// The Diagnostics sheet end to end: a roster key that something else wrote over (16 bytes where
// 32 belong) puts the key notice on the sign-in screen before anybody signs in, and its button
// opens the sheet, whose other cameras' section can be read again.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { join } from "node:path";
import { endToEndTools, listening, startHostAndBrowser, stopAll, workPastWelcome } from "./launch.mjs";
import { checkLayout } from "./layout.mjs";

const tools = await endToEndTools();

const work = workPastWelcome("pexa-diagnostics-");
let standin;
let host;
let origin;
let browser;

before(async () => {
  standin = spawn(tools.standinProgram, ["--user", "anna@studio.de:pass word&1:42"], { stdio: ["ignore", "pipe", "inherit"] });
  const platform = await listening(standin, "the stand-in");
  ({ host, origin, browser } = await startHostAndBrowser(tools, join(work, "data"), platform, [
    "--secret-of-size",
    "roster.key:16",
  ]));
});

after(async () => await stopAll({ browser, host, standin }, work));

test("a roster key of the wrong size is noticed on the sign-in screen and opens Diagnostics", async () => {
  const faults = [];
  const page = await browser.newPage();
  page.on("pageerror", (e) => faults.push(String(e)));
  await page.goto(`${origin}/index.html`);

  await page.getByRole("form", { name: "Sign in" }).waitFor({ timeout: 15000 });
  const notice = page.locator("p.message.fault", { hasText: "Pexa cannot store this job's names." });
  await notice.waitFor({ timeout: 15000 });
  assert.equal(
    (await notice.textContent()).trim(),
    "Pexa cannot store this job's names. Something else has written over what Pexa keeps here: 16 bytes where 32 " +
      "were expected. Pexa has left it alone, since replacing it would make everything already stored under it " +
      "unreadable. Open Diagnostics",
  );
  // The notice comes first on the screen, before the form.
  assert.equal(await page.locator(".stage > :first-child").evaluate((e) => e.className), "message fault");

  await checkLayout(page, "the sign-in form with a stored-key fault");
  await notice.getByRole("button", { name: "Open Diagnostics" }).click();
  const sheet = page.getByRole("dialog", { name: "Diagnostics" });
  await sheet.waitFor({ timeout: 15000 });
  // The same sentence stands at the sheet's foot in the refused colour; nobody has signed in, so
  // this machine has no key yet, and nothing scanned.
  const foot = sheet.locator("p.reading.refused");
  assert.match(await foot.textContent(), /^Pexa cannot store this job's names\. Something else has written over/);
  await sheet.getByText("not set up yet").waitFor();
  await sheet.getByText("No job has been pointed at a folder").waitFor();
  // The sweep needs the same key; the readout was taken at start, before or after it reported.
  const tidied = sheet.locator(".service-row", { hasText: "Names tidied up at launch" });
  assert.match(
    await tidied.locator("code").textContent(),
    /^(Still running\.|No\. This computer could not read the key its names are kept under, so nothing was checked\.)$/,
  );

  const peers = sheet.getByRole("region", { name: "Reading other cameras" });
  await peers.getByText("Not set up").waitFor({ timeout: 15000 });
  await checkLayout(page, "the Diagnostics sheet");
  await peers.getByRole("button", { name: "Refresh" }).click();
  await page
    .locator('[role="status"]', { hasText: "Read again. This computer is not set up, so it is holding nothing." })
    .waitFor({ timeout: 15000 });

  await page.keyboard.press("Escape");
  await sheet.waitFor({ state: "detached", timeout: 15000 });
  assert.equal(await notice.isVisible(), true);
  assert.deepEqual(faults, []);
});
