// A job's photos end to end: the page in headless Chromium, the browser host with the real native
// side answering its popups from the test's script, and the stand-in holding the job's people and a
// phone's journal with a calibration pass and two taps. The camera's clock is read off its screen
// photo by eye; the photos then land on their people, and are moved, hidden and unhidden.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  downloadAndBind,
  choosePopup,
  drawnCameraJpeg,
  endToEndTools,
  filesNamed,
  LOGIN,
  PASSWORD,
  post,
  screenText,
  shootAt,
  signedInPage,
  startWithStandin,
  STUDIO,
  stopAll,
  until,
  workPastWelcome,
} from "./launch.mjs";
import { checkLayout } from "./layout.mjs";

const tools = await endToEndTools();

// Each step may wait this long: the run shares the machine with the rest of the suite.
const STEP = 180000;
// The names of a photo row's values, in their order, as the page's bindings give them.
const PHOTO_FIELDS = /export type PhotoRowDto = \[\n([^]*?)\n\];/
  .exec(readFileSync(join(import.meta.dirname, "../../src/bindings.ts"), "utf8"))[1]
  .split("\n")
  .filter((l) => /^  \w+:/.test(l))
  .map((l) => /^  (\w+):/.exec(l)[1]);

const JOB = 101;
const work = workPastWelcome("pexa-photos-");
const data = join(work, "data");
let standin;
let platform;
let host;
let origin;
let browser;

const at = shootAt;

const choose = (open, title) => choosePopup(origin, open, title);

const lines = (name) => filesNamed(data, name).flatMap((f) => readFileSync(f, "utf8").split("\n").filter((l) => l.length > 0));

before(async () => {
  ({ standin, platform, host, origin, browser } = await startWithStandin(tools, data, async (platform) => {
    await post(platform, "/_standin/client", { id: 501, name: "Oak School" });
    await post(platform, "/_standin/job", {
      id: JOB,
      name: "Spring",
      status: "created",
      client: 501,
      subjects: [
        { id: 901, firstName: "Ada", lastName: "Lane", group: "4A" },
        { id: 902, firstName: "Bea", lastName: "Moor", group: "4A" },
      ],
    });
    // The phone's pass at 10:00, Ada tapped at 10:05, Bea at 10:10 and Ada's group, 4A, at 10:12.
    await post(platform, "/_standin/mailbox", {
      studio: STUDIO,
      job: JOB,
      pageSize: 64,
      devices: ["phone-a"],
      marks: [{ device: "phone-a", atMs: at("10:00:00") }],
      taps: [
        { device: "phone-a", subject: 901, wallMs: at("10:05:00") },
        { device: "phone-a", subject: 902, wallMs: at("10:10:00") },
        { device: "phone-a", subject: 901, field: "group", wallMs: at("10:12:00") },
      ],
    });
  }));
});

after(async () => await stopAll({ browser, host, standin }, work));

// The camera runs 90 s slow: its screen photo at 09:58:30 shows 10:00:00. Ada's photo, Bea's two,
// one of Ada's a moment after her tap, on its edge, one before any tap, and the group's.
async function shoot() {
  const folder = join(work, "Oak");
  mkdirSync(folder, { recursive: true });
  const shots = ["09:58:30", "10:03:40", "10:08:40", "10:09:00", "10:03:31", "10:03:00", "10:10:40"];
  for (const [i, t] of shots.entries()) {
    writeFileSync(join(folder, `IMG_${1000 + i}.JPG`), await drawnCameraJpeg(browser, 640, 480, "EOS R6", "BODY-1", `2024:06:03 ${t}`));
  }
  // A second camera photographed the screen of a phone this job has no log of.
  const text = screenText(at("10:00:20"), "9999");
  const qr = await (await fetch(`${platform}/_standin/qr?text=${text}`)).json();
  writeFileSync(join(folder, "DSC_0001.JPG"), await drawnCameraJpeg(browser, 800, 600, "EOS R5", "BODY-2", "2024:06:03 10:00:20", { qr }));
  return folder;
}

test("a camera's clock is read off its screen photo, its photos land on their people and are moved, hidden and unhidden", async () => {
  const folder = await shoot();
  const faults = [];
  const page = await signedInPage(browser, origin, LOGIN, PASSWORD, faults);
  // Tall enough that the names stay in view under the calibration panel.
  await page.setViewportSize({ width: 1280, height: 1600 });
  const said = (text) => page.getByRole("status").filter({ hasText: text }).waitFor({ timeout: STEP });
  await downloadAndBind(page, origin, "Oak School", folder);
  await said("Scanned 8 photos from 2 cameras.");

  // The camera is not calibrated: its photos are counted on the pile, and the pass needs a look.
  const pile = page.locator("section.not-matched");
  await pile.getByText("7 photos from the \u2068EOS R6\u2069 are not matched until its clock is calibrated.").waitFor({ timeout: STEP });
  await pile.getByRole("button", { name: "Show calibration for the \u2068EOS R6\u2069" }).click();
  const camera = page.locator(".calibration-row").filter({ hasText: "EOS R6" });
  await camera.getByText("No photo of the screen found").waitFor({ timeout: STEP });

  // Pick the Photos…: the screen photo is chosen; its code cannot be read, so the read sheet asks.
  await camera.getByRole("button", { name: "Pick the Photos…" }).click();
  const pick = page.getByRole("dialog", { name: "Choose the calibration photos" });
  await pick.getByRole("option", { name: /IMG_1000\.JPG/ }).click();
  await checkLayout(page, "the calibration photos sheet");
  await pick.getByRole("button", { name: "Use These Photos" }).click();
  const read = page.getByRole("dialog", { name: "Read the time off the screen" });
  await read.getByText("The code in IMG_1000.JPG could not be read.", { exact: false }).waitFor({ timeout: STEP });
  await checkLayout(page, "the read the time sheet");

  // "10:00" is sent as 10:00:00 and the camera is kept 1 min 30 s slow.
  await read.getByLabel("Time shown on the screen").fill("10:00");
  await read.getByRole("button", { name: "Use This Time" }).click();
  await said(/^\u2068IMG_1000\.JPG\u2069 kept: camera 1\smin 30(\.\d)?\ss slow\.$/);
  assert.ok(lines("calibration.jsonl").some((l) => l.includes("10:00:00")), lines("calibration.jsonl").join("\n"));

  // The screen photo's plate shows it in the Photo tab, its Clock tag drawn as a tag beside the
  // words, not as one more word of them.
  await camera.getByRole("button", { name: "\u2068IMG_1000.JPG\u2069, calibration photo" }).click({ timeout: STEP });
  await page.getByRole("tab", { name: "Photo" }).click();
  const clock = page.locator(".photo-tab .meta .tag", { hasText: "Clock" });
  await clock.waitFor({ timeout: STEP });
  assert.notEqual(await clock.evaluate((e) => getComputedStyle(e).borderTopStyle), "none");

  // The photos are matched by the taps: Ada's at 10:05, Bea's two after 10:10.
  const card = (name) => page.locator("li.person-card").filter({ hasText: name });
  const tile = (name) => page.locator(`.tile[data-photo="${name}"]`);
  await card("Ada Lane").locator(tile("IMG_1001.JPG")).waitFor({ timeout: STEP });
  await card("Bea Moor").locator(tile("IMG_1003.JPG")).waitFor({ timeout: STEP });

  // A drag from Bea's card onto Ada's moves the photo: said, and one decision written.
  const drag = async (what, to) => {
    const from = await what.boundingBox();
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + from.width / 2 + 12, from.y + from.height / 2 + 12, { steps: 4 });
    await page.mouse.move(to.x, to.y, { steps: 12 });
    await page.mouse.up();
  };
  const ada = await card("Ada Lane").boundingBox();
  await drag(tile("IMG_1003.JPG"), { x: ada.x + ada.width / 2, y: ada.y + ada.height / 2 });
  await said("Moved the photo to \u2068Ada Lane\u2069.");
  await card("Ada Lane").locator(tile("IMG_1003.JPG")).waitFor({ timeout: STEP });
  await until(() => lines("decisions.jsonl").length === 1, "the decision line");

  // Dropped outside the list, a photo is put back and nothing is written.
  const list = await page.locator(".names").boundingBox();
  await drag(tile("IMG_1002.JPG"), { x: list.x + list.width / 2, y: 2 });
  await said("Put back.");
  await card("Bea Moor").locator(tile("IMG_1002.JPG")).waitFor({ timeout: STEP });
  assert.equal(lines("decisions.jsonl").length, 1);

  // The tile's menu, answered through the native popup: Remove Name takes Ada off the photo.
  const rows = await choose(() => tile("IMG_1003.JPG").click({ button: "right" }), "Remove Name");
  assert.deepEqual(rows.filter((r) => r.title).map((r) => r.title), ["Move to…", "Remove Name", "Hide Photo"]);
  await said("Removed the name from the photo.");
  await until(() => lines("decisions.jsonl").length === 2, "the second decision line");

  // Hide asks first, then says it; the Job tab's Show… lists the photo and unhides it.
  await choose(() => tile("IMG_1001.JPG").click({ button: "right" }), "Hide Photo");
  const hide = page.getByRole("dialog", { name: "Hide this photo?" });
  // Escape answers the question as Cancel does: nothing is hidden.
  await hide.getByRole("button", { name: "Hide", exact: true }).waitFor({ timeout: STEP });
  await page.keyboard.press("Escape");
  await hide.waitFor({ state: "detached", timeout: STEP });
  await tile("IMG_1001.JPG").waitFor({ timeout: STEP });
  await choose(() => tile("IMG_1001.JPG").click({ button: "right" }), "Hide Photo");
  await hide.getByRole("button", { name: "Hide", exact: true }).click({ timeout: STEP });
  await said("Hid 1 photo.");
  await tile("IMG_1001.JPG").waitFor({ state: "detached", timeout: STEP });
  await page.getByRole("tab", { name: "Job" }).click();
  await page.getByRole("button", { name: "Show hidden photos" }).click({ timeout: STEP });
  const hidden = page.getByRole("dialog", { name: "Hidden Photos" });
  await hidden.getByRole("checkbox", { name: /IMG_1001\.JPG/ }).check({ timeout: STEP });
  await checkLayout(page, "the hidden photos sheet");
  await hidden.getByRole("button", { name: "Unhide" }).click();
  await said("Unhid 1 photo.");
  await page.keyboard.press("Escape");
  await hidden.waitFor({ state: "detached", timeout: STEP });
  await card("Ada Lane").locator(tile("IMG_1001.JPG")).waitFor({ timeout: STEP });

  // The group's photo is on the group's card; its Move to… opens on the groups.
  const group = page.getByRole("region", { name: "Group Photos" });
  await group.locator(tile("IMG_1006.JPG")).waitFor({ timeout: STEP });
  await choose(() => tile("IMG_1006.JPG").click({ button: "right" }), "Move to…");
  const moveTo = page.getByRole("dialog", { name: "Move to" });
  await until(async () => (await moveTo.getByRole("tab", { name: "Groups" }).getAttribute("aria-selected")) === "true", "the Groups tab");
  // The cursor is in the sheet's search field from the start: what is typed at once lands whole.
  await page.keyboard.type("class");
  assert.equal(await moveTo.getByRole("searchbox", { name: "Find a group to move to" }).inputValue(), "class");
  await checkLayout(page, "the Move to sheet on its groups");
  // Escape closes the sheet whatever its search field holds, and moves nothing.
  await page.keyboard.press("Escape");
  await moveTo.waitFor({ state: "detached", timeout: STEP });
  await group.locator(tile("IMG_1006.JPG")).waitFor({ timeout: STEP });

  // The photo on the edge of Ada's tap offers to confirm her; the confirm is undone again.
  await tile("IMG_1004.JPG").click();
  await page.getByRole("tab", { name: "Photo" }).click();
  const nearby = page.getByRole("region", { name: "Nearby taps" });
  await nearby.getByRole("button", { name: "Confirm \u2068Ada Lane\u2069, tap 1.5 seconds before the photo" }).click({ timeout: STEP });
  await nearby.getByText("Confirmed \u2068Ada Lane\u2069").waitFor({ timeout: STEP });
  await until(() => lines("decisions.jsonl").length === 3, "the confirm's decision line");
  await nearby.getByRole("button", { name: "Undo confirm of \u2068Ada Lane\u2069" }).click({ timeout: STEP });
  await nearby.getByText("Undone · \u2068Ada Lane\u2069").waitFor({ timeout: STEP });

  // The photo from before the first tap lies on the pile; dragged onto Bea, it is hers.
  const bea = await card("Bea Moor").boundingBox();
  await drag(page.locator("section.not-matched").locator(tile("IMG_1005.JPG")), { x: bea.x + bea.width / 2, y: bea.y + bea.height / 2 });
  await said("Moved the photo to \u2068Bea Moor\u2069.");
  await card("Bea Moor").locator(tile("IMG_1005.JPG")).waitFor({ timeout: STEP });
  // The other camera's screen, read from its code, names no phone of this job, and holds the
  // camera back until it is dismissed from the calibration panel.
  const foreign = page.locator(".calibration-row").filter({ hasText: "EOS R5" });
  await foreign.getByText("A screen of a phone whose log has not arrived").waitFor({ timeout: STEP });
  await foreign.getByRole("button", { name: "Dismiss Screen…" }).click();
  const question = page.getByRole("dialog", { name: "Dismiss the screen the \u2068EOS R5\u2069 photographed at 10:00:20?" });
  await question.getByRole("button", { name: "Dismiss Screen" }).waitFor({ timeout: STEP });
  await checkLayout(page, "the dismiss screen question");
  await question.getByRole("button", { name: "Dismiss Screen" }).click({ timeout: STEP });
  await said("Screen dismissed. The photos it held back are filed by their access codes.");
  assert.ok(lines("screens.jsonl").some((l) => l.includes("9999")), lines("screens.jsonl").join("\n"));

  assert.deepEqual(faults, []);
  await page.close();
});

// The page's main-thread time in milliseconds: its own work (script, style and layout) and the
// whole of its tasks, which also counts the sheet's bytes arriving through the test's interception.
async function mainThread(cdp) {
  const { metrics } = await cdp.send("Performance.getMetrics");
  const m = Object.fromEntries(metrics.map((x) => [x.name, x.value * 1000]));
  return { own: m.ScriptDuration + m.RecalcStyleDuration + m.LayoutDuration, tasks: m.TaskDuration };
}

test("a sheet of 5,000 photos is applied and the tiles zoomed a step, each timed on the main thread", async (t) => {
  // Still signed in from the test before.
  const faults = [];
  const page = await browser.newPage();
  page.on("pageerror", (e) => faults.push(String(e)));
  await page.goto(`${origin}/index.html`);
  await page.getByRole("grid", { name: "Jobs" }).getByRole("row").filter({ hasText: "Oak School" }).dblclick({ timeout: STEP });
  const card = (name) => page.locator("li.person-card").filter({ hasText: name });
  await card("Ada Lane").locator(".tile").first().waitFor({ timeout: STEP });

  // The job's own sheet, its photos copied to 5,000: a fifth on the pile, the rest shared by Ada and Bea.
  let big = null;
  await page.route("**/ipc/photo_sheet", async (route) => {
    if (big === null) {
      // Asked whole: the page names the sheet it already holds, which the native side leaves out.
      const whole = JSON.stringify({ ...JSON.parse(route.request().postData()), known: null, parts: null });
      const { sheet, parts } = await (await route.fetch({ postData: whole })).json();
      // Each photo made from its row, with what its part wrote beside the entries back: its ruler,
      // from the part that carried it, its image addresses and its lists of people.
      const rulers = new Map(parts.flatMap((p) => p.falls.map((r) => [r.key, r.falls])));
      const back = (p, row, i) => {
        const photo = Object.fromEntries(PHOTO_FIELDS.map((name, at) => [name, row[at]]));
        const out = { ...photo, falls: p.fallsOf[i] === null ? null : rulers.get(p.fallsOf[i]) };
        const key = p.images?.keys[i] ?? null;
        if (key !== null) for (const kind of ["tile", "thumbnail", "large"]) out[kind] = p.images.prefix + key + p.images[kind];
        if (p.people) [out.subjects, out.matched] = [p.people.lists[p.people.subjectsOf[i]], p.people.lists[p.people.matchedOf[i]]];
        return out;
      };
      const all = [...sheet.photos.photos, ...parts.flatMap((p) => p.photos.map((photo, i) => back(p, photo, i)))];
      const on = (name) => all.find((p) => p.id === name);
      const [ada, bea] = [on("IMG_1001.JPG"), on("IMG_1002.JPG")];
      const pile = { ...bea, subjects: [], status: "before-first-tap", moved: null };
      sheet.photos.photos = Array.from({ length: 5000 }, (_, i) => {
        const like = i % 5 === 0 ? pile : i % 2 === 0 ? ada : bea;
        const shift = i * 500;
        return {
          ...like,
          id: `Shoot/IMG_${String(i).padStart(5, "0")}.JPG`,
          shotAtMs: like.shotAtMs + shift,
          correctedAtMs: like.correctedAtMs === null ? null : like.correctedAtMs + shift,
        };
      });
      big = JSON.stringify({ sheet, digest: "copied to 5,000", parts: [] });
    }
    await route.fulfill({ status: 200, contentType: "application/json", body: big });
  });

  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const settle = () => page.waitForTimeout(1000);

  const spent = async (act) => {
    await settle();
    const from = await mainThread(cdp);
    await act();
    await settle();
    const to = await mainThread(cdp);
    return { own: to.own - from.own, tasks: to.tasks - from.tasks };
  };
  const applied = await spent(async () => {
    await page.evaluate((job) => window.dispatchEvent(new CustomEvent("pexa-source-folders-changed", { detail: job })), JOB);
    await page.locator("section.not-matched").getByRole("button", { name: "Show all 1000 photos" }).waitFor({ timeout: STEP });
    await card("Ada Lane").getByRole("button", { name: "Show all 2000 photos" }).waitFor({ timeout: STEP });
  });
  const zoomed = await spent(async () => {
    await page.keyboard.press("Control+Equal");
    await page.locator('.jobpage[style*="--tile-scale: 1.25"]').waitFor({ timeout: STEP });
  });
  // A strip's least height and the photos in hand during a drag grow with the tiles.
  const sized = await page.evaluate(() => {
    const root = document.querySelector(".jobpage");
    const held = document.createElement("div");
    held.className = "in-hand-picture";
    held.append(document.createElement("img"));
    root.append(held);
    const img = getComputedStyle(held.firstElementChild);
    const rem = parseFloat(getComputedStyle(document.documentElement).fontSize);
    const out = { strip: parseFloat(getComputedStyle(root.querySelector(".strip")).minHeight) / rem, held: [parseFloat(img.width), parseFloat(img.height)] };
    held.remove();
    return out;
  });
  assert.ok(Math.abs(sized.strip - 3.4 * 1.25) < 0.01, `a strip's least height at 1.25 is ${sized.strip}rem`);
  assert.deepEqual(sized.held, [50, 62.5]);
  t.diagnostic(
    `5,000-photo sheet: ${applied.own.toFixed(0)} ms of script, style and layout (${applied.tasks.toFixed(0)} ms of tasks with its ` +
      `${(big.length / 1e6).toFixed(1)} MB arriving); one zoom step: ${zoomed.own.toFixed(0)} ms (${zoomed.tasks.toFixed(0)} ms of tasks)`,
  );
  // The aim is 200 ms each on a quiet machine; a test run shares the machine, so only a gross
  // slowdown fails here.
  assert.ok(applied.own < 1000, `applying the sheet took ${applied.own} ms`);
  assert.ok(zoomed.own < 1000, `the zoom step took ${zoomed.own} ms`);
  assert.deepEqual(faults, []);
  await page.close();
});

