// A job's names end to end: the page in headless Chromium, the browser host with the real native
// side answering its popups from the test's script, and the stand-in holding the job's people,
// the colleagues' journals and the member directory that names this machine's operator.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { calibratedPeople, choosePopup, endToEndTools, filesNamed, LOGIN, PASSWORD, post, signedInPage, startWithStandin, STUDIO, stopAll, until, workPastWelcome } from "./launch.mjs";
import { checkLayout } from "./layout.mjs";

const tools = await endToEndTools();

const JOB = 101;
const OTHER_JOB = 102;
const work = workPastWelcome("pexa-names-");
const data = join(work, "data");
let standin;
let platform;
let host;
let origin;
let browser;

const choose = (open, title) => choosePopup(origin, open, title);

before(async () => {
  ({ standin, platform, host, origin, browser } = await startWithStandin(tools, data, async (platform) => {
    const people = calibratedPeople;
    await post(platform, "/_standin/client", { id: 501, name: "Oak School" });
    await post(platform, "/_standin/job", { id: JOB, name: "Spring", status: "created", client: 501, subjects: people });
    await post(platform, "/_standin/mailbox", { studio: STUDIO, job: JOB, pageSize: 64, devices: ["phone-a"] });
    await post(platform, "/_standin/client", { id: 502, name: "Elm Park Secondary School" });
    await post(platform, "/_standin/job", {
      id: OTHER_JOB,
      name: "Autumn",
      status: "created",
      client: 502,
      subjects: [{ id: 911, firstName: "Dot", lastName: "Park", group: "5C" }],
    });
    await post(platform, "/_standin/mailbox", { studio: STUDIO, job: OTHER_JOB, pageSize: 64, devices: ["phone-b"] });
    // The studio's member directory, which the maker's service gives the machine that reads its
    // mailboxes: it names this machine's operator.
    await post(platform, "/_standin/directory", {
      providers: [{ provider: "gotphoto", studios: [{ studio: STUDIO, members: [{ person_id: "p1", display_name: "Anna", removed_at_ms: null }] }] }],
    });
    const key = await (await fetch(`${platform}/_standin/directory-key`)).json();
    return ["--directory-key", `${key.kid}:${key.point}`];
  }));
});

after(async () => await stopAll({ browser, host, standin }, work));

test("a job's names are searched, narrowed and grouped, a person's log is read, a mark is raised from the card, and another job is switched to", async () => {
  const faults = [];
  const page = await signedInPage(browser, origin, LOGIN, PASSWORD, faults);
  const grid = page.getByRole("grid", { name: "Jobs" });
  const oak = grid.getByRole("row").filter({ hasText: "Oak School" });
  const elm = grid.getByRole("row").filter({ hasText: "Elm Park Secondary School" });
  // A download sets the machine up with the maker's service, and the program asks for the
  // directory as it ends, with no focus of the window's: it holds it once an answer counts the one
  // person.
  const held = page.waitForResponse(
    async (r) => new URL(r.url()).pathname === "/ipc/refresh_directory" && (await r.json().catch(() => null))?.people === 1,
    { timeout: 60000 },
  );
  for (const row of [oak, elm]) {
    await row.getByRole("button", { name: "Download" }).click({ timeout: 15000 });
    await row.getByText("On this computer · pulled just now").waitFor({ timeout: 30000 });
    await row.locator(".job-step").waitFor({ state: "detached", timeout: 30000 });
  }

  await held;

  await oak.dblclick();
  const names = page.locator(".names");
  await names.getByText("Ada Lane").waitFor({ timeout: 15000 });
  await page.locator(".names-count").getByText("3 names").waitFor();

  // Typing narrows the list to what matches.
  await page.getByLabel("Find a name").fill("bea");
  await page.locator(".names-count").getByText("1 of 3").waitFor({ timeout: 15000 });
  assert.equal(await names.getByText("Ada Lane").count(), 0);
  await page.getByLabel("Find a name").fill("");
  await page.locator(".names-count").getByText("3 names").waitFor({ timeout: 15000 });

  // The filter menu narrows to a branch of the roster's levels. The head's own buttons for it
  // stand aside for the title where the head is short of room; More controls holds them always.
  const filter = () => page.locator(".names-page > .job-head").getByRole("button", { name: "More controls" }).click();
  await choose(filter, "\u20684B\u2069 (1)");
  await page.locator(".names-count").getByText("\u20684B\u2069 · 1 of 3").waitFor({ timeout: 15000 });
  // A name typed while the list is narrowed finds the person outside it, drawn as a card under
  // "Elsewhere on this job".
  const find = page.getByRole("searchbox", { name: "Find a name", exact: true });
  await find.fill("Ada");
  const elsewhere = page.getByRole("region", { name: "Elsewhere on this job" });
  await elsewhere.locator("li.person-card").filter({ hasText: "Ada Lane" }).waitFor({ timeout: 15000 });
  await find.fill("");
  await elsewhere.waitFor({ state: "detached", timeout: 15000 });
  await choose(filter, "All names");
  await page.locator(".names-count").getByText("3 names").waitFor({ timeout: 15000 });

  // Grouping by a level cuts sections and keeps the choice for the job.
  const order = filter;
  await choose(order, "Group");
  await page.getByRole("button", { name: "\u20684A\u2069, 2 names" }).waitFor({ timeout: 15000 });
  await until(() => {
    try {
      return Object.values(JSON.parse(readFileSync(join(data, "GroupBy.json"), "utf8"))).some((jobs) => jobs[String(JOB)] === "Group");
    } catch {
      return false;
    }
  }, "GroupBy.json");

  // Selecting a person shows them in the inspector with their log.
  const ada = names.locator("li.person-card").filter({ hasText: "Ada Lane" });
  await ada.click();
  await page.locator("#inspector-subject-name").getByText("Ada Lane").waitFor({ timeout: 15000 });
  await page.locator("#inspector-panel").getByText(/Nothing logged for this person\.|cameras' logs/).waitFor({ timeout: 15000 });

  // The card's menu raises a mark: a line in this machine's journal, said, and drawn once read back.
  const rows = await choose(() => ada.click({ button: "right" }), "Needs review");
  assert.deepEqual(rows.map((r) => [r.title, r.enabled]), [["Absent", true], ["Needs review", true], ["Needs reshoot", true]]);
  await page.getByText("Marked for review · \u2068Ada Lane\u2069").first().waitFor({ state: "attached", timeout: 15000 });
  await ada.locator(".tag").getByText("Needs review").waitFor({ timeout: 15000 });
  const journals = filesNamed(join(data, "Journals"), "journal.jsonl").map((f) => readFileSync(f, "utf8"));
  assert.ok(journals.some((text) => /subject_flag/.test(text) && /needs_review/.test(text)), journals.join("\n"));

  // The job's name opens the switcher: typing finds the other job on this computer, Enter opens it.
  await page.locator("header.job-head button.job-name").click();
  const switcher = page.getByRole("dialog", { name: "Open Job" });
  await switcher.getByRole("combobox", { name: "Find a job to open" }).fill("elm");
  const options = switcher.getByRole("option");
  await options.filter({ hasText: "Elm Park Secondary School" }).waitFor({ timeout: 15000 });
  // The list typed into is asked for again; until it answers, the whole list still shows.
  await options.filter({ hasText: "Oak School" }).waitFor({ state: "detached", timeout: 15000 });
  await checkLayout(page, "the Open Job switcher");
  await switcher.getByRole("combobox", { name: "Find a job to open" }).press("Enter");
  await names.getByText("Dot Park").waitFor({ timeout: 15000 });
  assert.equal(await switcher.count(), 0);
  assert.equal(await names.getByText("Ada Lane").count(), 0);

  // In a window 1,320 pixels wide the long title stays whole: the buttons the More controls menu
  // repeats leave the head first.
  await page.setViewportSize({ width: 1320, height: 800 });
  const head = page.locator(".names-page > .job-head");
  await head.getByRole("button", { name: "More controls" }).waitFor();
  await page.waitForFunction(() => {
    const title = document.querySelector(".names-page > .job-head .job-name");
    return title !== null && title.scrollWidth <= title.clientWidth;
  });
  assert.equal(await head.getByRole("button", { name: "Inspector" }).isVisible(), false);
  await page.screenshot({ path: join(work, "head-1320.png") });
  assert.deepEqual(faults, []);
  await page.close();
});
