// The sign-in end to end: the page in headless Chromium, the browser host with the real native
// side, and the stand-in of the photo platform in a process of its own.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { endToEndTools, listening, startHostAndBrowser, stopAll, workPastWelcome } from "./launch.mjs";
import { checkLayout } from "./layout.mjs";

const tools = await endToEndTools();

const LOGIN = "anna@studio.de";
const PASSWORD = "pass word&1";
const work = workPastWelcome("pexa-signin-");
let standin;
let platform;
let host;
let origin;
let browser;

before(async () => {
  standin = spawn(tools.standinProgram, ["--user", `${LOGIN}:${PASSWORD}:42,7`], { stdio: ["ignore", "pipe", "inherit"] });
  platform = await listening(standin, "the stand-in");
  ({ host, origin, browser } = await startHostAndBrowser(tools, join(work, "data"), platform));
});

after(async () => await stopAll({ browser, host, standin }, work));

async function call(page, command, args) {
  return await page.evaluate(
    async ({ command, args }) => {
      const r = await fetch(`/ipc/${command}`, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Pexa-Client": "test", "X-Pexa-Window": "main" },
        body: JSON.stringify(args),
      });
      return await r.json();
    },
    { command, args },
  );
}

test("signing in through the main window's form shows the account, and signing out lets it go", async () => {
  const faults = [];
  const settings = await browser.newPage();
  settings.on("pageerror", (e) => faults.push(String(e)));
  await settings.goto(`${origin}/index.html#settings`);
  await settings.getByText("Nobody is signed in to GotPhoto on this computer.", { exact: false }).waitFor({ timeout: 15000 });

  // The main window opens on the sign-in form; the operator types into it as a person would.
  const page = await browser.newPage();
  page.on("pageerror", (e) => faults.push(String(e)));
  await page.goto(`${origin}/index.html`);
  const form = page.getByRole("form", { name: "Sign in" });
  const login = form.getByLabel("Your GotPhoto login");
  const password = form.getByLabel("Your GotPhoto password");
  const submit = form.getByRole("button", { name: "Sign in", exact: true });
  await login.waitFor({ timeout: 15000 });

  // A wrong password: the platform refuses it, the form says so, empties the password field and
  // keeps the login.
  await login.fill(` ${LOGIN}`);
  await password.fill("wrong");
  await submit.click();
  await form.getByText("That username or password was not accepted.").waitFor({ timeout: 15000 });
  await checkLayout(page, "the sign-in form with a refused password");
  assert.equal(await password.inputValue(), "");
  assert.equal(await login.inputValue(), ` ${LOGIN}`);
  const refused = await call(page, "session", {});
  assert.equal(refused.phase.state, "signed-out");
  assert.deepEqual(refused.standing, { said: "failed", detail: { fault: "refused", detail: { code: "credentials-refused" } } });

  // The right password: the main window leaves the form for the job screens.
  await password.fill(PASSWORD);
  await submit.click();
  await form.waitFor({ state: "detached", timeout: 15000 });
  const view = await call(page, "session", {});
  assert.equal(view.phase.state, "signed-in");
  assert.equal(view.phase.detail.label, LOGIN);
  assert.deepEqual(view.phase.detail.studios, [42, 7]);

  // A settings window opened now shows the account at once.
  const opened = await browser.newPage();
  opened.on("pageerror", (e) => faults.push(String(e)));
  await opened.goto(`${origin}/index.html#settings`);
  await opened.getByText(`Signed in to GotPhoto as ${LOGIN}, on this computer.`).waitFor({ timeout: 15000 });
  await opened.close();

  // The one open before reads the session again when it gains focus.
  await settings.evaluate(() => window.dispatchEvent(new Event("focus")));
  await settings.getByText(`Signed in to GotPhoto as ${LOGIN}, on this computer.`).waitFor({ timeout: 15000 });
  await checkLayout(settings, "the settings window's account");

  // Nothing typed or granted lies in the clear in the data folder.
  const secrets = join(work, "data", "secrets");
  const files = readdirSync(secrets);
  assert.ok(files.includes("item.accounts.index.sealed"));
  assert.equal(files.filter((f) => f.startsWith("item.session.gotphoto.")).length, 1);
  for (const f of files) {
    const bytes = readFileSync(join(secrets, f)).toString("latin1");
    for (const secret of [PASSWORD, "at-", "rt-", LOGIN]) assert.equal(bytes.includes(secret), false, `${f} holds ${secret}`);
  }

  await settings.getByRole("button", { name: "Sign out of GotPhoto" }).click();
  await settings.getByRole("dialog").getByRole("button", { name: "Sign out of GotPhoto" }).click();
  await settings.getByText("Nobody is signed in to GotPhoto on this computer.", { exact: false }).waitFor({ timeout: 15000 });
  assert.equal(readdirSync(secrets).filter((f) => f.startsWith("item.session.")).length, 0);

  // The platform saw the two password grants; its tokens last an hour, so the focus found the
  // session due and renewed it, spending the refresh token once.
  const log = await (await fetch(`${platform}/_standin/log`)).json();
  const grants = log.filter((r) => r.path === "/oauth/access_token");
  const passwords = grants.filter((r) => r.body.startsWith("grant_type=password&username=anna%40studio.de&password="));
  const refreshes = grants.filter((r) => r.body.startsWith("grant_type=refresh_token&refresh_token="));
  assert.equal(passwords.length, 2);
  assert.equal(refreshes.length, grants.length - 2);
  const spent = refreshes.map((r) => new URLSearchParams(r.body).get("refresh_token"));
  assert.equal(new Set(spent).size, spent.length);
  assert.ok(log.every((r) => r.headers["User-Agent"]?.startsWith("Pexa-Desktop/")));
  assert.deepEqual(faults, []);
  await page.close();
  await settings.close();
});
