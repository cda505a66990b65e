// The names screen at a day's size and at a season's, timed in Chromium through the browser host:
// the job's roster downloaded from the stand-in, the job's photo sheet made here (the native sheet
// is timed by its own benchmark; this one times the page's part) with every photo's image a small
// gray picture. A unit measure of the page's own drawing: a sheet made up in the page, "drawn" at
// the first element in the page and keys as the main thread's time are not what a person waits
// for, so its figures are printed as figures, with the marks they were once held to beside them,
// and are no goals; tests/road/waits.bench.mjs times the person's waits on the program's own data.
//   node web/tests/browser/names.bench.mjs [--sizes 5001x20056,19900x79652] [--shots DIR]
// with PEXA_HOST, PEXA_STANDIN and PEXA_WEB set as for the browser tests.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { endToEndTools, grayPng, launchChromium, LOGIN, PASSWORD, post, quantile, scrollFrames, signedInPage, startWithStandin, STUDIO, stopAll, workPastWelcome } from "./launch.mjs";

const tools = await endToEndTools();
const args = process.argv.slice(2);
const option = (name, otherwise) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : otherwise;
};
const sizes = option("--sizes", "5001x20056,19900x79652")
  .split(",")
  .map((s) => s.split("x").map(Number));
const shots = option("--shots", null);

const JOB = 101;
// The one person whose card holds many photos; named to come first in the list.
const MANY = 44;
const FIRST = ["Aaron", "Bea", "Cy", "Dana", "Eli", "Fay", "Gus", "Hana", "Ivo", "Jo", "Kai", "Lea", "Mo", "Nia", "Oto", "Pia", "Quin", "Rae", "Sol", "Tea", "Uli", "Vic", "Wen", "Xia", "Yul", "Zoe"];
const LAST = ["Lane", "Moor", "Nash", "Park", "Quay", "Reed", "Stone", "Todd", "Vance", "West", "Young", "Zell", "Abel", "Birk", "Cole"];
const TILE = grayPng(48, 60);

// A figure is printed to its mark's own precision, so that one just within it reads so.
const figure = (name, value, unit, bound) =>
  console.log(`figure ${name}: ${value.toFixed(unit === "MB" || !Number.isInteger(bound) ? 1 : 0)} ${unit} (once marked <= ${bound} ${unit})`);
const p95 = (xs) => quantile(xs, 0.95);
const median = (xs) => quantile(xs, 0.5);

// The display's frame: the animation frames come at its beat, give or take a fraction of a
// millisecond (a plain page with nothing to do measures 16.8-16.9 ms at the 95th percentile), so a
// frame is judged by the whole frames it took: a frame that made its beat counts as one frame.
const BEAT = 1000 / 60;
const beats = (ms) => Math.max(1, Math.round(ms / BEAT)) * BEAT;

// Scrolls the element `selector` of the page from its top, 240 pixels a frame (a quick turn of the
// wheel), to its end or for `most` frames; gives each frame's length on the page's clock. With
// `shot`, a picture of the page is taken halfway, while it scrolls.
async function scrolledFrames(page, selector, most, shot = null) {
  const scrolling = scrollFrames(page, { selector, by: 240, most });
  if (shot !== null) {
    await page.waitForFunction(() => window.__scrolled >= 0.5, null, { timeout: 600000, polling: 50 });
    await page.screenshot({ path: shot });
  }
  return await scrolling;
}

// The main thread's own time (script, style and layout) and its tasks, in ms, from the performance timeline.
async function mainThread(cdp) {
  const { metrics } = await cdp.send("Performance.getMetrics");
  const m = Object.fromEntries(metrics.map((x) => [x.name, x.value]));
  return { own: (m.ScriptDuration + m.RecalcStyleDuration + m.LayoutDuration) * 1000, heap: m.JSHeapUsedSize / 1e6, nodes: m.Nodes };
}

// A person's photos made after the sheet's own: `n` photos on `key` from the 1,000th second on.
function madePhoto(like, key, id, i) {
  const hex = i.toString(16).padStart(32, "0");
  const at = Date.UTC(2026, 4, 4, 8, 0, 0) + i * 1500;
  return {
    ...like,
    sourcePaths: [`/shoot/${id}`],
    id,
    tile: `/pexa-thumb/${JOB}/${hex}.tile.jpg`,
    thumbnail: `/pexa-thumb/${JOB}/${hex}.jpg`,
    large: `/pexa-thumb/${JOB}/${hex}.large.jpg`,
    body: "B1",
    model: "Canon EOS R6",
    shotAtMs: at,
    correctedAtMs: at,
    orientation: 1,
    width: 480,
    height: 320,
    status: "assigned",
    subjects: [{ ref: "issued", id: Number(key.replace(/\D/g, "")) || 0, key }],
    matched: [],
    tapped: [],
    group: null,
    matchedGroup: null,
    tagged: null,
    moved: null,
  };
}

async function one(people, photoCount) {
  const work = workPastWelcome("pexa-names-bench-");
  const subjects = Array.from({ length: people }, (_, i) => ({
    id: 10000 + i,
    firstName: i === 0 ? "Aaron" : FIRST[i % FIRST.length],
    lastName: i === 0 ? "Aab" : `${LAST[Math.floor(i / FIRST.length) % LAST.length]} ${i}`,
    group: `${1 + (i % 9)}${"ABCD"[i % 4]}`,
  }));
  const { standin, host, origin, browser } = await startWithStandin(tools, join(work, "data"), async (platform) => {
    await post(platform, "/_standin/client", { id: 501, name: "Oak School" });
    await post(platform, "/_standin/job", { id: JOB, name: "Spring", status: "created", client: 501, subjects });
    await post(platform, "/_standin/mailbox", { studio: STUDIO, job: JOB, pageSize: 64, devices: ["phone-a"] });
  });
  try {
    const faults = [];
    const first = await signedInPage(browser, origin, LOGIN, PASSWORD, faults);
    const row = first.getByRole("grid", { name: "Jobs" }).getByRole("row").filter({ hasText: "Oak School" });
    await row.getByRole("button", { name: "Download" }).click({ timeout: 30000 });
    await row.getByText(/On this computer/).waitFor({ timeout: 600000 });
    await row.locator(".job-step").waitFor({ state: "detached", timeout: 600000 });
    await first.close();

    const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
    page.on("pageerror", (e) => faults.push(String(e)));
    // When the first card and the first tile are in the page, on the page's clock.
    await page.addInitScript(() => {
      performance.setResourceTimingBufferSize(100000);
      const seen = {};
      window.__seen = seen;
      new MutationObserver(() => {
        if (seen.card === undefined && document.querySelector(".person-card")) seen.card = performance.now();
        if (seen.tile === undefined && document.querySelector(".person-card .strip .tile")) seen.tile = performance.now();
      }).observe(document, { childList: true, subtree: true });
    });
    await page.route("**/pexa-thumb/**", (route) => route.fulfill({ status: 200, contentType: "image/png", body: TILE }));
    // The sheet: photos spread over the people in the roster's own keys, the first person holding many.
    let keys = null;
    let made = null;
    await page.route("**/ipc/subjects", async (route) => {
      const answer = await route.fetch({ timeout: 0 });
      const body = await answer.text();
      if (keys === null) keys = JSON.parse(body).rows.map((r) => r.key);
      await route.fulfill({ response: answer, body });
    });
    await page.route("**/ipc/photo_sheet", async (route) => {
      if (made === null) {
        const whole = JSON.stringify({ ...JSON.parse(route.request().postData()), known: null, parts: null });
        const { sheet } = await (await route.fetch({ timeout: 0, postData: whole })).json();
        for (let i = 0; i < 600 && keys === null; i++) await new Promise((r) => setTimeout(r, 50));
        const like = {
          offsetMs: 0, tapAtMs: null, gapBeforeMs: null, gapAfterMs: null, device: null, phone: null, calibration: null, foreignScreen: null, falls: null, nearby: [],
        };
        const photos = [];
        for (let i = 0; i < MANY; i++) photos.push(madePhoto(like, keys[0], `Shoot/IMG_${String(i).padStart(6, "0")}.JPG`, i));
        for (let i = MANY; i < photoCount; i++) {
          const key = keys[1 + ((i - MANY) % (keys.length - 1))];
          photos.push(madePhoto(like, key, `Shoot/IMG_${String(i).padStart(6, "0")}.JPG`, i));
        }
        sheet.photos.photos = photos;
        made = JSON.stringify({ sheet, digest: "made up", parts: [] });
      }
      // The native sheet answers long after the names at these sizes; held until the names are
      // drawn, its reading on the page is not timed as the names' drawing.
      await page.waitForFunction(() => window.__seen?.card !== undefined, null, { timeout: 600000, polling: 50 });
      await route.fulfill({ status: 200, contentType: "application/json", body: made });
    });
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable");
    await page.goto(`${origin}/index.html`);
    const size = `${people.toLocaleString("en")} names, ${photoCount.toLocaleString("en")} photos`;

    // The job opened: the names, then the strips.
    await page.getByRole("grid", { name: "Jobs" }).getByRole("row").filter({ hasText: "Oak School" }).dblclick({ timeout: 60000 });
    await page.locator(".person-card .strip .tile").first().waitFor({ timeout: 600000 });
    await page.waitForTimeout(500);
    const opened = await page.evaluate(() => {
      const entries = performance.getEntriesByType("resource");
      const last = (part, before) => entries.filter((e) => e.name.includes(part) && e.responseEnd <= before).at(-1);
      const seen = window.__seen;
      const names = last("/ipc/subjects", seen.card);
      // The strips come from the sheet's first answer: a read asked again meanwhile can answer
      // while the first is still being drawn, and is not what drew them.
      const sheet = entries.find((e) => e.name.includes("/ipc/photo_sheet") && e.responseEnd <= seen.tile);
      return { names: seen.card - names.responseEnd, namesWall: seen.card - names.startTime, strips: seen.tile - sheet.responseEnd, stripsWall: seen.tile - sheet.startTime };
    });
    const count = page.locator(".names-count");
    await count.getByText(`${people.toLocaleString("en")} names`).waitFor({ timeout: 60000 }).catch(() => {});
    if (shots) await page.screenshot({ path: join(shots, `names-${people}-top.png`) });

    const spent = async (act) => {
      await page.waitForTimeout(300);
      const from = await mainThread(cdp);
      const began = Date.now();
      await act();
      const wall = Date.now() - began;
      const to = await mainThread(cdp);
      return { own: to.own - from.own, wall };
    };

    // Scrolling from top to bottom, each frame's length on the page's clock.
    const scrollFrom = await mainThread(cdp);
    const frames = await scrolledFrames(page, ".names.jobpage-list", Infinity, shots ? join(shots, `names-${people}-scrolling.png`) : null);
    const scrollOwn = (await mainThread(cdp)).own - scrollFrom.own;
    if (shots) await page.screenshot({ path: join(shots, `names-${people}-bottom.png`) });
    await page.evaluate(() => (document.querySelector(".names.jobpage-list").scrollTop = 0));

    // A keystroke to the narrowed list, then clearing the search back to everyone.
    const search = page.locator('input[aria-label="Find a name"]');
    const narrowed = await spent(async () => {
      await search.press("t");
      await count.getByText(/ of /).waitFor({ timeout: 60000 });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
    });
    if (shots) await page.screenshot({ path: join(shots, `names-${people}-t.png`) });
    const cleared = await spent(async () => {
      await search.fill("");
      await count.getByText(`${people.toLocaleString("en")} names`).waitFor({ timeout: 60000 });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
    });

    // "Show all" of the person holding many photos.
    const many = page.locator("li.person-card").filter({ hasText: "Aaron Aab" });
    const shown = await spent(async () => {
      // CSS locators: a role query runs on the page's thread and would count as the page's time.
      await many.locator(".strip .more-photos").click();
      await many.locator(".strip .fewer").waitFor({ timeout: 60000 });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
    });
    if (shots) await page.screenshot({ path: join(shots, `names-${people}-shown.png`) });
    await cdp.send("HeapProfiler.collectGarbage").catch(() => {});
    const end = await mainThread(cdp);

    console.log(
      `names screen, ${size}: names drawn ${opened.names.toFixed(0)} ms after their answer (${opened.namesWall.toFixed(0)} ms after asked), ` +
        `strips ${opened.strips.toFixed(0)} ms after the sheet's answer (${opened.stripsWall.toFixed(0)} ms after asked), ${frames.length} scroll frames ` +
        `(median ${median(frames).toFixed(1)} ms, 95th percentile ${p95(frames).toFixed(1)} ms, ${(scrollOwn / Math.max(1, frames.length)).toFixed(1)} ms of the page's own a frame), ` +
        `"t" ${narrowed.own.toFixed(0)} ms of the page (${narrowed.wall} ms), cleared ${cleared.own.toFixed(0)} ms (${cleared.wall} ms), ` +
        `show all ${shown.own.toFixed(0)} ms (${shown.wall} ms), heap ${end.heap.toFixed(1)} MB, ${end.nodes} nodes`,
    );
    figure(`names screen ${size}, names drawn after the job opens`, opened.names, "ms", 1000);
    figure(`names screen ${size}, strips drawn after the photo sheet`, opened.strips, "ms", 2000);
    figure(`names screen ${size}, scroll frame p95`, beats(p95(frames)), "ms", 16.7);
    figure(`names screen ${size}, a keystroke in Find a name`, narrowed.own, "ms", 100);
    figure(`names screen ${size}, clearing the search`, cleared.own, "ms", 300);
    figure(`names screen ${size}, Show all of one person`, shown.own, "ms", 100);
    figure(`names screen ${size}, JS heap`, end.heap, "MB", 150);
    if (faults.length > 0) console.log(`scripts/test: the names benchmark at ${size} met page faults: ${faults.join("; ")}`);
    await page.close();
  } finally {
    await stopAll({ browser, host, standin }, work);
  }
}

// The same browser's frames scrolling a plain page of text the same way: what this machine gives
// with nothing of the page's own to do, printed beside the page's figures.
async function plainFrames() {
  const browser = await launchChromium(tools.chromium, tools.browserPath);
  try {
    const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
    await page.setContent(`<div id="l" style="height: 900px; overflow: auto">${Array.from({ length: 3000 }, (_, i) => `<p>Row ${i}</p>`).join("")}</div>`);
    const frames = await scrolledFrames(page, "#l", 300);
    console.log(`a plain page's scroll frames in this browser now: median ${median(frames).toFixed(1)} ms, 95th percentile ${p95(frames).toFixed(1)} ms`);
  } finally {
    await browser.close();
  }
}

if (shots) mkdirSync(shots, { recursive: true });
await plainFrames();
for (const [people, photoCount] of sizes) await one(people, photoCount);
