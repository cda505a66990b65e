// A person's waits through a whole day with a made-up shoot, at a day's size and at a season's: the
// program as built for release, through the browser host in Chromium, against the stand-in. Every
// step a person waits on is timed from the input event (the press, the key, the pick answered) to
// the settled result drawn: the frame after the last change of what the step shows, with the
// pictures in view decoded where it shows pictures; a step that shows progress also gives the
// longest time its progress stood still. Where a step's result keeps moving once drawn (the uploads
// board over a running upload), the parts that move are its progress, not changes of its result.
// The table of the steps, their goals and the machine's load is printed at the end, with a `GOAL`
// line per goal for scripts/bench-goals.
//
//   node tests/road/waits.bench.mjs [--day] [--sizes 5000x20056,19899x79652] [--shots DIR]
//     [--window [--window-only] [--window-sizes 5000x20056] [--window-shots DIR]]
//
// with PEXA_HOST, PEXA_STANDIN and PEXA_SHOOT the release build's programs and PEXA_WEB the page's
// folder (scripts/test --bench sets them). The sizes are issued people (the walk-up comes on top)
// by photos wanted; --day runs only the first. --shots keeps a picture of a few screens. With
// --window the same day is then driven in the program's own window too (pexa-desktop-road from
// PEXA_DESKTOP_ROAD, through WebDriver, under the display in_window.sh makes), at a day's size
// unless --window-sizes names others; its rows stand in the same table, said to be the window's.
// A season's size is left to --window-sizes: a day there takes twice as long as the host's, and a
// season's through the upload leaves the page's process at about 2 GB resident and the stand-in's
// record of some 200,000 requests to read back (that read failed once, on a loaded machine).
// --window-only leaves the host's days out. --window-shots keeps the window's pictures of the
// screen (the sheet's check, the press of Upload, the reset's end, the names after a typed name
// among them), grabbed from the display while the page goes on. The window's engine gives no reading of
// its JS heap: the page's process's resident memory stands beside it instead, as a figure. Alone,
// once build/bench is configured as scripts/test --bench does it:
//
//   cmake --build build/bench -j 2 --target pexa-host pexa-standin pexa-shoot && \
//     PEXA_HOST=build/bench/tests/host/pexa-host PEXA_STANDIN=build/bench/tests/standin/pexa-standin \
//     PEXA_SHOOT=build/bench/tests/shoot/pexa-shoot PEXA_WEB=web node tests/road/waits.bench.mjs --day
//
// A day's size takes about ten minutes here, a season's about four times as long. In the window:
//
//   PEXA_SCREEN=1500x1000x24 PEXA_DESKTOP_ROAD=build/bench/tests/road/pexa-desktop-road ... \
//     bash tests/road/in_window.sh tests/road/waits.bench.mjs --day --window
//
// Goals: a step answers within a second, or its progress moves at least once a second and it ends
// within its budget where it has one: the roster's download 3 s (its own benchmark's mark), the
// upload sheet's check 3 s up to 20,000 photos and 10 s beyond, an upload within what its pacing
// allows (below), the reset within one and a half writes; a keystroke to the drawn list 100 ms at
// a day's names and 150 ms at a season's; reopening the job to its strips with pictures 1 s and 2 s;
// the page's JS heap 100 MB at a season's size.
//
// The pacing bound of an upload: the engine sends at most 10 requests at once (and at most 512 MiB
// of bodies in flight), with no rate of its own. What that allows here is timed at the day's end,
// once its programs have ended: the same photos posted 10 at a time to a stand-in of their own, and
// as many small requests as the run made besides its photos, 10 at a time. The upload's mark is
// that time over 0.8, the share of a plain client's rate the upload benchmark asks of the run.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { availableParallelism, loadavg, tmpdir } from "node:os";
import { basename, join } from "node:path";
import { answerPicker, endToEndTools, finishingArrow, listening, openPage, pastWelcome, popupRows, post, signIn, startHostAndBrowser, until } from "../../web/tests/browser/launch.mjs";
import { pace } from "./pacing.mjs";
import { latePhotos } from "./road.mjs";
import { directoryKey, ended, LOGIN, makeShoot, PASSWORD, photoNamed, refusedForScan, reset, scanAtRest, seedStandin, uploadedAndFiled, written } from "./shoot_road.mjs";
import { Page } from "./webdriver.mjs";
import { childrenOf, chooseRow, grab, pickFolders, startWindow, stopWindow } from "./window.mjs";

const args = process.argv.slice(2);
const option = (name, otherwise) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : otherwise;
};
const sizes = option("--sizes", "5000x20056,19899x79652")
  .split(",")
  .map((s) => s.split("x").map(Number))
  .slice(0, args.includes("--day") ? 1 : undefined);
const shots = option("--shots", null);
const inWindow = args.includes("--window");
const windowSizes = option("--window-sizes", sizes.map((s) => s.join("x")).slice(0, 1).join(","))
  .split(",")
  .map((s) => s.split("x").map(Number));
const windowShots = option("--window-shots", null);
const shootProgram = process.env.PEXA_SHOOT;
const tools = await endToEndTools();
if (!shootProgram) {
  console.log("pexa-shoot is missing (PEXA_SHOOT)");
  process.exit(77);
}

// The longest wait for one step: the season's upload takes minutes.
const LONGEST = Number(process.env.PEXA_WAITS_LONGEST_MS ?? 3_600_000);
const SECOND = 1000;

// What the page keeps of each wait armed in it, by key: the input event's instant (the first press,
// key or wheel after arming, or one set by the driver), the last change inside the step's region
// (a change of the page, or a picture loaded where the step waits for pictures), the animation
// frames, and the instants at which the page's progress (bars, counts, step lines) drew anew. A
// scan's band counts the photos through its tiles; while its reading pass runs, what moves is each
// camera's count of photos read.
function instrument() {
  const PROGRESS = '[role="progressbar"], .job-step, .scan-count, .scan-detail, .scan-bodies .body-count, .commit-controls .message.progress, .upload-status, button.upload-button, .uploads-control';
  const waits = new Map();
  // Only what is drawn counts: a bar in a tab not shown moves for nobody.
  const progressNow = () => [...document.querySelectorAll(PROGRESS)].filter((e) => e.getClientRects().length > 0).map((e) => e.outerHTML).join("\n");
  const inside = (node, region) => {
    const el = node?.nodeType === 1 ? node : node?.parentElement;
    return !!el && (region === null || !!el.closest(region));
  };
  // Whether a batch's record took the region itself away: its target is the region's parent.
  const took = (r, region) => region !== null && r.type === "childList" && [...r.removedNodes].some((n) => n.nodeType === 1 && (n.matches(region) || n.querySelector(region) !== null));
  const frame = (t) => {
    let any = false;
    for (const w of waits.values()) {
      if (w.inputAt === null || w.done) continue;
      any = true;
      w.frames.push(t);
    }
    if (any || [...waits.values()].some((w) => !w.done)) requestAnimationFrame(frame);
    else running = false;
  };
  let running = false;
  const run = () => {
    if (!running) {
      running = true;
      requestAnimationFrame(frame);
    }
  };
  // The records of a batch that change what is drawn: an attribute or a text that ends the batch
  // as it began it (React takes an input's name away and sets it again at each drawing) changes
  // nothing.
  const changes = (records) => {
    const first = new Map();
    for (const r of records) {
      if (r.type === "childList") continue;
      const of = first.get(r.target) ?? new Map();
      first.set(r.target, of);
      const what = r.type === "attributes" ? r.attributeName : "#text";
      if (!of.has(what)) of.set(what, r);
    }
    return records.filter((r) => {
      if (r.type === "childList") return true;
      const what = r.type === "attributes" ? r.attributeName : "#text";
      if (first.get(r.target).get(what) !== r) return false;
      return (r.type === "attributes" ? r.target.getAttribute(what) : r.target.data) !== r.oldValue;
    });
  };
  const observer = new MutationObserver((all) => {
    const t = performance.now();
    const records = changes(all);
    let progress = null;
    for (const w of waits.values()) {
      if (w.done) continue;
      if (w.inputAt === null) {
        if (w.startsOn && [...document.querySelectorAll('[role="status"]')].some((e) => e.textContent.includes(w.startsOn))) w.inputAt = t;
        continue;
      }
      if (records.some((r) => (inside(r.target, w.region) || took(r, w.region)) && !(w.moving !== null && inside(r.target, w.moving)))) w.last = t;
      progress ??= progressNow();
      if (progress !== w.progress) {
        w.progress = progress;
        w.moved.push(t);
      }
    }
  });
  observer.observe(document, { subtree: true, childList: true, characterData: true, attributes: true, attributeOldValue: true, characterDataOldValue: true });
  // A press is its pointerdown; where the engine's driver gives a press no pointer event (WebKit's,
  // on an option of a list in a dialog), its mousedown or its click.
  for (const type of ["pointerdown", "mousedown", "click", "keydown", "wheel"])
    window.addEventListener(type, (e) => {
      for (const w of waits.values()) {
        if (w.done || w.startsOn) continue;
        if (w.inputAt === null && !w.manual) w.inputAt = e.timeStamp;
        w.lastInputAt = e.timeStamp;
      }
    }, true);
  document.addEventListener("load", (e) => {
    if (e.target?.tagName !== "IMG") return;
    const t = performance.now();
    for (const w of waits.values()) if (!w.done && w.pictures && w.inputAt !== null && inside(e.target, w.region)) w.last = t;
  }, true);

  // Whether an element stands in the viewport (and inside `within`'s box where given).
  const shown = (e, box) => {
    const r = e.getBoundingClientRect();
    const b = box ?? { top: 0, left: 0, bottom: innerHeight, right: innerWidth };
    return r.width > 0 && r.height > 0 && r.bottom > Math.max(0, b.top) && r.top < Math.min(innerHeight, b.bottom) && r.right > b.left && r.left < b.right;
  };
  const conditions = {
    text: (sel, source) => [...document.querySelectorAll(sel)].some((e) => new RegExp(source).test(e.textContent.trim())),
    either: (one, other) => [one, other].some((all) => all.every(([name, ...rest]) => conditions[name](...rest))),
    absent: (sel, source) => ![...document.querySelectorAll(sel)].some((e) => new RegExp(source).test(e.textContent.trim())),
    visible: (sel) => [...document.querySelectorAll(sel)].some((e) => shown(e)),
    gone: (sel) => ![...document.querySelectorAll(sel)].some((e) => shown(e)),
    // The view of `region` filled: at least one tile in it, every tile in view with its picture decoded.
    pictures: (region) => {
      const box = document.querySelector(region)?.getBoundingClientRect();
      if (!box) return false;
      const tiles = [...document.querySelectorAll(`${region} .tile[data-photo]`)].filter((t) => shown(t, box));
      return tiles.length > 0 && tiles.every((t) => {
        const img = t.querySelector("img");
        return !!img && img.complete && img.naturalWidth > 0;
      });
    },
    // Every entry of the Move to list holds the query, letter case and accents aside.
    options: (query) => {
      const fold = (t) => t.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();
      const q = fold(query).trim();
      const entries = [...document.querySelectorAll('.move-list [role="option"]')].map((e) => fold(e.textContent));
      return entries.length > 0 && entries.every((e) => e.includes(q));
    },
    // Every name drawn in the list is one the query finds (each word of it begins a word of the name).
    narrowed: (query) => {
      const words = query.toLowerCase().split(/\s+/).filter(Boolean);
      const names = [...document.querySelectorAll(".names.jobpage-list li.person-card .person-name")].map((e) => e.textContent.toLowerCase());
      return names.length > 0 && names.every((n) => words.every((w) => n.split(/\s+/).some((part) => part.startsWith(w))));
    },
  };
  window.__waits = {
    arm(key, { region = null, pictures = false, startsOn = null, manual = false, moving = null } = {}) {
      waits.set(key, { region, pictures, startsOn, manual, moving, inputAt: null, lastInputAt: null, last: null, frames: [], moved: [], progress: progressNow(), done: false });
      run();
    },
    peek: (key) => waits.get(key)?.inputAt ?? null,
    began(key, at = performance.now()) {
      const w = waits.get(key);
      if (w.inputAt === null) w.inputAt = at;
      run();
    },
    // Whether every condition holds and nothing in the region changed for `quiet` ms.
    settled(key, all, quiet) {
      const w = waits.get(key);
      if (!w || w.inputAt === null) return false;
      if (!all.every(([name, ...rest]) => conditions[name](...rest))) return false;
      return performance.now() - (w.last ?? w.inputAt) >= quiet;
    },
    holds: (all) => all.every(([name, ...rest]) => conditions[name](...rest)),
    failing(key, all) {
      const w = waits.get(key);
      const status = [...document.querySelectorAll('[role="status"]')].map((e) => e.textContent.trim()).filter(Boolean);
      return { input: w?.inputAt ?? null, failing: all.filter(([name, ...rest]) => !conditions[name](...rest)), status };
    },
    // The wait's figures: from the input to the second frame begun after the last change (the first
    // one after it draws the change), and the longest stretch the progress stood still, from the
    // input to the settled result.
    read(key) {
      const w = waits.get(key);
      w.done = true;
      // The second frame begun after `t`: the first one after it draws what changed by then.
      const drawnAfter = (t) => {
        const after = w.frames.filter((f) => f > t);
        return after.length >= 2 ? after[1] : after.length === 1 ? after[0] + 1000 / 60 : t + 2000 / 60;
      };
      const drawn = drawnAfter(Math.max(w.last ?? w.inputAt, w.inputAt));
      const lastInput = Math.max(w.inputAt, w.lastInputAt ?? w.inputAt);
      const marks = [w.inputAt, ...w.moved.filter((t) => t > w.inputAt && t < drawn), drawn];
      let gap = 0;
      let gapFrom = 0;
      for (let i = 1; i < marks.length; i++) {
        if (marks[i] - marks[i - 1] > gap) [gap, gapFrom] = [marks[i] - marks[i - 1], marks[i - 1] - w.inputAt];
      }
      return { inputAt: w.inputAt, drawn, ms: drawn - w.inputAt, fromLastInputMs: drawnAfter(Math.max(w.last ?? lastInput, lastInput)) - lastInput, gapMs: gap, gapFromMs: gapFrom, moves: marks.length - 2 };
    },
  };
}

// A wait armed in the page under `key`; `act()` gives the input; answers the wait's figures once
// `all` holds and the region has been still for `quiet` ms.
async function timed(page, key, { region = null, pictures = false, all, quiet = 400, act, manual = false, startsOn = null, moving = null, ms = LONGEST }) {
  await page.evaluate(([key, o]) => window.__waits.arm(key, o), [key, { region, pictures, manual, startsOn, moving }]);
  await act();
  await settle(page, key, all, quiet, ms);
  return await page.evaluate((key) => window.__waits.read(key), key);
}

// Waits for the wait `key` to settle; a wait that never does says which of its conditions failed.
async function settle(page, key, all, quiet, ms = LONGEST, polling = 50) {
  try {
    await page.waitForFunction(([key, all, quiet]) => window.__waits.settled(key, all, quiet), [key, all, quiet], { timeout: ms, polling });
  } catch (e) {
    const failing = await page.evaluate(([key, all]) => window.__waits.failing(key, all), [key, all]).catch(() => "the page did not answer");
    throw new Error(`"${key}" never settled: ${JSON.stringify(failing)}`);
  }
}

const rx = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
// A count as the page may draw it, with or without a separator between thousands.
const counted = (n) => [...String(n)].join("[,.\\s]?");
const seconds = (ms) => `${(ms / 1000).toFixed(ms < 10_000 ? 2 : 1)} s`;
const millis = (ms) => `${Math.round(ms)} ms`;

// How a day is driven: the browser host in Chromium, or the program's own window through
// WebDriver. `start(work, platform, exported, faults)` starts the program on a fresh data folder
// against the stand-in and answers its page on the sign-in form; `pick(cards)` answers the open
// folder dialog and says when (ms since 1970); `offer(open, title)` waits until the native menu
// `open()` brings up offers the row of that title, and `choose(open, title)` then chooses it, saying
// when the row was pressed where the press is the menu's own (null where the page's input stands
// for it: the host's menus are chosen as they open, from the choice `offer` set); `answered(query)`,
// asked before the key, gives `back()`, once the reply to that query has come back, and `view()`,
// the names screen's answer to it (its rows and everyone), read where reading it takes nothing from
// the page (the window's page reads its copy only when asked); `memory()` the page's memory;
// `shot(name)` a picture; `quiet` whether a picture leaves the page alone (taken by the display,
// not drawn by the page), so that one may be taken while a step is timed; `stop()` ends what
// `start` started.
function throughHost() {
  let host = null;
  let browser = null;
  let origin = null;
  let page = null;
  let cdp = null;
  return {
    name: "the browser host",
    shots,
    quiet: false,
    async start(work, platform, exported, faults) {
      const data = join(work, "data");
      pastWelcome(data);
      ({ host, origin, browser } = await startHostAndBrowser(tools, data, platform, await directoryKey(platform)));
      page = await openPage(browser, origin, faults);
      cdp = await page.context().newCDPSession(page);
      await cdp.send("Performance.enable");
      return page;
    },
    async pick(cards) {
      await until(async () => (await (await fetch(`${origin}/_test/picker`)).json()).open, "the picker");
      const at = Date.now();
      await answerPicker(origin, cards);
      return at;
    },
    offer: (open, title) => offered(origin, open, title),
    // The host takes the choice `offer` set as the menu opens again, where its row is not dim
    // there; a row gone dim between the two openings (the page checking the job again) is
    // dismissed as a click on it would be, and the operator opens the menu again once it is offered.
    async choose(open, title) {
      for (;;) {
        const rows = await popupRows(origin, open);
        if (rows.find((r) => r.title === title)?.enabled) return null;
        await offered(origin, open, title);
      }
    },
    // The reply's body is read only when its view is asked for, after the key's list is drawn: read
    // as it comes, it took the page's own thread in the middle of the key's wait (some 3 MB a key
    // at a season's size), as the window's copy is kept unread for the same reason.
    answered(query) {
      const back = page.waitForResponse(
        (r) => r.url().endsWith("/ipc/subjects") && JSON.parse(r.request().postData() ?? "{}")?.asked?.query === query,
        { timeout: LONGEST },
      );
      let view = null;
      const read = () => (view ??= back.then((r) => r.json()).then((v) => ({ rows: v.rows.length, everyone: v.everyone })));
      return { back: () => back, view: read };
    },
    // The JS heap once its garbage is collected.
    async memory() {
      await cdp.send("HeapProfiler.collectGarbage");
      const { metrics } = await cdp.send("Performance.getMetrics");
      return { step: "the page's JS heap", mb: metrics.find((m) => m.name === "JSHeapUsedSize").value / 1e6 };
    },
    shot: (name) => page.screenshot({ path: join(shots, `${name}.png`) }),
    async stop() {
      await browser?.close().catch(() => {});
      await ended(host);
    },
  };
}

// The window: the release build's pexa-desktop-road started by WebKitWebDriver, its folder dialog
// and menus answered through the accessibility bus as in the window road, its pictures grabs of the
// virtual screen. The names screen's answers are read where the page asks for them (its calls are
// recorded in the page, their text read once the driver asks: a parse of that answer's size).
function throughWindow(program) {
  let driver = null;
  let page = null;
  return {
    name: "the window",
    shots: windowShots,
    quiet: true,
    async start(work, platform, exported) {
      let session;
      ({ driver, session } = await startWindow(work, platform, exported, program));
      // A step the page times in one script (the scroll from top to bottom, a screen a frame) may
      // take longer than WebDriver's half a minute at a season's size.
      await session.send("POST", "/timeouts", { script: LONGEST });
      page = new Page(session);
      await page.evaluate(() => {
        window.__subjectsAsked = [];
        // A long reply the window hands the page's bridge by script, under the number its call
        // named ("?reply=N"), its call answered 204: kept here too, by that number.
        const handed = new Map();
        const bridge = window.__PEXA_BRIDGE__;
        const keep = bridge?.reply;
        if (keep) bridge.reply = (number, text) => (handed.set(number, text), keep.call(bridge, number, text));
        const fetched = window.fetch;
        window.fetch = (url, init) => {
          const answer = fetched(url, init);
          const [path, query] = String(url).split("?");
          if (path === "ipc://localhost/subjects") {
            let asking = null;
            try {
              asking = JSON.parse(init?.body ?? "{}")?.asked?.query ?? null;
            } catch {}
            // The copy of the reply is kept unread: reading it (some 800 KB at a day's size) as it
            // comes would take the page's own thread in the middle of the key's wait.
            const asked = { query: asking, reply: null, view: null };
            window.__subjectsAsked.push(asked);
            const number = Number(new URLSearchParams(query ?? "").get("reply"));
            answer.then((r) => {
              if (r.status !== 204) return (asked.reply = r.clone());
              const text = handed.get(number);
              handed.delete(number);
              asked.reply = { text: async () => text };
            }, () => {});
          } else if (query) {
            const number = Number(new URLSearchParams(query).get("reply"));
            answer.then(() => handed.delete(number), () => handed.delete(number));
          }
          return answer;
        };
      });
      return page;
    },
    pick: (cards) => pickFolders(cards),
    // The row is looked for as the menu opens.
    async offer() {},
    async choose(open, title) {
      const deadline = Date.now() + LONGEST;
      for (;;) {
        const chosen = await chooseRow(open, title, { enabled: true });
        if (chosen !== null) return chosen.pressedAt;
        if (Date.now() > deadline) throw new Error(`${title} was not offered`);
        await new Promise((r) => setTimeout(r, 250));
      }
    },
    answered(query) {
      const from = page.evaluate(() => window.__subjectsAsked.length);
      // Answers the reply's copy once it has come back; with `read`, read it first.
      const reply = async (read) => {
        const after = await from;
        for (;;) {
          const found = await page.evaluate(async ([q, after, read]) => {
            const asked = window.__subjectsAsked.slice(after).find((a) => a.query === q && a.reply !== null);
            if (!asked) return null;
            if (!read) return {};
            if (asked.view === null) {
              const v = JSON.parse(await asked.reply.text());
              asked.view = { rows: v.rows.length, everyone: v.everyone };
            }
            return asked.view;
          }, [query, after, read]);
          if (found) return found;
          await new Promise((r) => setTimeout(r, 20));
        }
      };
      return { from, back: () => reply(false), view: () => reply(true) };
    },
    // WebKit gives the page no reading of its heap: the resident memory of the page's process.
    async memory() {
      const program = childrenOf(driver.pid);
      const web = program.flatMap(childrenOf).find((pid) => /WebKitWebProces/.test(readFileSync(`/proc/${pid}/comm`, "utf8")));
      const rss = Number(/VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${web}/status`, "utf8"))[1]);
      return { step: "the page's process, resident (the engine reads no JS heap)", mb: (rss * 1024) / 1e6 };
    },
    shot: (name) => grab(join(windowShots, `${name}.png`)),
    stop: () => stopWindow(driver),
  };
}

// One day of the shoot at `people` x `photos` driven `via` one of the above: the rows of its table.
async function day(people, photos, via) {
  const size = `${(people + 1).toLocaleString("en")} names`;
  const rows = [];
  // A row: what was measured (ms), its goal's bound (ms, or null for a figure without a goal), and
  // for a step that shows progress the longest stretch it stood still.
  const row = (step, measured, { bound = SECOND, progress = null, stillFrom = null, budget = null, note = "", goalText = null, unit = "time" } = {}) => {
    let met;
    let goal;
    if (bound === null) {
      met = null;
      goal = "(a figure)";
    } else if (progress === null) {
      met = measured <= bound;
      goal = goalText ?? `<= ${unit === "MB" ? `${bound} MB` : bound >= 1000 ? seconds(bound) : millis(bound)}`;
    } else {
      // Within a second, or moving at least once a second and within its budget.
      met = measured <= SECOND || (progress <= SECOND && (budget === null || measured <= budget));
      goal = goalText ?? `<= 1 s, or moving each second${budget === null ? "" : ` within ${seconds(budget)}`}`;
    }
    const shown = unit === "MB" ? `${measured.toFixed(1)} MB` : measured >= 1000 ? seconds(measured) : millis(measured);
    const full = progress === null ? shown : `${shown}, stood still ${seconds(progress)} at most`;
    rows.push({ step, size, through: via.name, measured: full, goal, met, note });
    // Where the longest still began, for the log only: it says where to look.
    const from = stillFrom === null ? "" : ` (from ${seconds(stillFrom)})`;
    console.log(`  ${step}: ${full}${from}${note === "" ? "" : `; ${note}`}`);
  };

  const work = mkdtempSync(join(tmpdir(), "pexa-waits-"));
  const shot = async (name) => via.shots && (await via.shot(`waits-${people + 1}-${name}`));
  const shootDir = join(work, "shoot");
  const lateDir = join(work, "late");
  let standin = null;
  // The upload rows wait for the pacing, timed once the day's programs have ended (see pacing):
  // each the row to make from the pacing and where it stands among the rows.
  const paced = [];
  const rowPaced = (make) => paced.push({ at: rows.length + paced.length, make });
  // What the pacing sends: the first upload's photos' files and its other requests.
  let paceWith = null;
  let page = null;
  try {
    console.log(`== a day at ${people + 1} names and ${photos} photos, through ${via.name}`);
    const { truth, roster } = makeShoot(shootProgram, shootDir, ["--people", String(people), "--photos", String(photos), "--size", "480x320"]);
    const late = latePhotos(truth);
    mkdirSync(lateDir);
    for (const p of late) renameSync(join(shootDir, p.file), join(lateDir, basename(p.file)));
    const person = (id) => truth.people.find((p) => p.id === id);
    const cards = truth.bodies.map((b) => join(shootDir, b.folder));

    standin = spawn(tools.standinProgram, ["--user", `${LOGIN}:${PASSWORD}:${truth.studio}`], { stdio: ["ignore", "pipe", "inherit"] });
    const platform = await listening(standin, "the stand-in");
    await seedStandin(platform, shootDir, truth, roster);
    const faults = [];
    page = await via.start(work, platform, shootDir, faults);
    // The steps between the timed ones wait as long as the program takes: a press the page is too
    // busy to take is part of what is measured, not a failure of the run.
    page.setDefaultTimeout(LONGEST);
    await page.evaluate(instrument);
    await page.setViewportSize({ width: 1440, height: 900 });
    // A picture taken `ms` into a step that is being timed, where taking it leaves the page alone.
    const shotDuring = (name, ms) => via.quiet && setTimeout(() => shot(name).catch(() => {}), ms);
    const chooseNow = async (open, title) => {
      await via.offer(open, title);
      await via.choose(open, title);
    };
    const said = (text) => ["text", '[role="status"]', typeof text === "string" ? rx(text) : text.source];
    const jobRow = () => page.getByRole("grid", { name: "Jobs" }).getByRole("row").filter({ hasText: truth.client }).filter({ hasText: roster.job.name });
    const findName = (text) => page.getByLabel("Find a name", { exact: true }).fill(text);
    const card = (name) => page.locator("li.person-card").filter({ hasText: name }).first();
    const tile = (file) => page.locator(`.tile[data-photo="${basename(file)}"], .tile[data-photo$="/${basename(file)}"]`).first();
    const LIST = ".names.jobpage-list";

    // Signing in: the press of "Sign in" to the job list drawn.
    await page.getByRole("form", { name: "Sign in" }).getByLabel("Your GotPhoto login").waitFor({ timeout: 60_000 });
    const signedIn = await timed(page, "signin", {
      region: ".job-list",
      all: [["visible", '[role="grid"] [role="row"]']],
      act: () => signIn(page, LOGIN, PASSWORD),
    });
    row("sign in", signedIn.ms);

    // The download: the press of Download to the row on this computer, its step line gone.
    await page.getByLabel("Find a job").fill("linden class");
    await page.waitForFunction(() => document.querySelectorAll('[role="grid"] [role="row"]').length === 1, null, { timeout: 60_000 });
    const downloaded = await timed(page, "download", {
      region: '[role="grid"]',
      all: [["text", '[role="grid"] [role="row"]', "On this computer · pulled just now"], ["gone", ".job-step"]],
      act: () => jobRow().getByRole("button", { name: "Download" }).click(),
    });
    row("download the job", downloaded.ms, { progress: downloaded.gapMs, stillFrom: downloaded.gapFromMs, budget: 3 * SECOND });
    // The job opened for the first time: the double click to its names and its empty well drawn.
    const firstOpen = await timed(page, "open", {
      region: ".job-head, section.dropwell, .names.jobpage-list",
      all: [["visible", ".names-count"], ["text", "section.dropwell", "No photos yet"]],
      act: () => jobRow().dblclick(),
    });
    row("the job opened, to its names drawn", firstOpen.ms);

    // The scan: from the folders picked to its band drawn away at its end; then the names screen
    // from the scan's word to the view filled with pictures. The word is spoken only, in the live
    // region, where it waits behind the sentences before it (the download's, held max(1 s, 65 ms a
    // character)), so when it was spoken stands beside the row, as a hide's does.
    const first = truth.photos.length - late.length;
    await page.evaluate(() => window.__waits.arm("names", { region: ".names.jobpage-list", pictures: true, startsOn: "Scanned " }));
    await page.locator("section.dropwell").getByRole("button", { name: "Choose Folder…" }).click();
    const scanned = await timed(page, "scan", {
      region: ".scan-band",
      manual: true,
      all: [said(new RegExp(`Scanned ${counted(first)} photos from 2 cameras\\.`)), ["gone", ".scan-band"]],
      act: async () => {
        await page.evaluate(() => window.__waits.arm("word", { region: "[role=status]", manual: true }));
        const at = await via.pick(cards);
        await page.evaluate((at) => {
          window.__waits.began("scan", at - performance.timeOrigin);
          window.__waits.began("word", at - performance.timeOrigin);
        }, at);
        if (via.shots) setTimeout(() => shot("scanning").catch(() => {}), 1500);
      },
    });
    const word = await page.evaluate(() => window.__waits.read("word"));
    row(`scan ${first.toLocaleString("en")} photos, to its band drawn away`, scanned.ms, { progress: scanned.gapMs, stillFrom: scanned.gapFromMs, note: `its word spoken at ${seconds(word.ms)}` });
    await settle(page, "names", [["pictures", LIST]], 400);
    const namesDrawn = await page.evaluate(() => window.__waits.read("names"));
    row("names screen drawn, from the scan's word to pictures in view", namesDrawn.ms);
    await shot("names");

    // A scroll from top to bottom a screen a frame: from the last step of the scroll to the view
    // at the bottom filled with pictures; beside it the longest frame, and what the frames showed
    // while it scrolled: the tiles in view still blank and the share of the view no card covered
    // yet. At a screen a frame every frame brings in rows the page learns of in that frame, whose
    // pictures no page has by then; a quick flick of a person's hand, a screen each 100 ms, says
    // whether the pictures keep up with a scroll.
    await scanAtRest(page, LONGEST);
    const scrolled = (perScreenMs, screens, last) =>
      page.evaluate(([sel, perScreenMs, screens, last]) => new Promise((resolve) => {
        const list = document.querySelector(sel);
        const box = list.getBoundingClientRect();
        let before = null;
        let longest = 0;
        let inView = 0;
        let blank = 0;
        let bare = 0;
        let frames = 0;
        let began = null;
        list.scrollTop = 0;
        const next = (t) => {
          if (before !== null) {
            longest = Math.max(longest, t - before);
            frames++;
            let covered = 0;
            for (const card of list.querySelectorAll("li.person-card")) {
              const r = card.getBoundingClientRect();
              covered += Math.max(0, Math.min(r.bottom, box.bottom) - Math.max(r.top, box.top)) * Math.max(0, Math.min(r.right, box.right) - Math.max(r.left, box.left));
            }
            bare += Math.max(0, 1 - covered / (box.width * box.height));
            for (const tile of list.querySelectorAll(".tile[data-photo]")) {
              const r = tile.getBoundingClientRect();
              if (r.bottom <= box.top || r.top >= box.bottom) continue;
              inView++;
              const img = tile.querySelector("img");
              if (!img || !img.complete || img.naturalWidth === 0) blank++;
            }
          }
          before = t;
          began ??= t;
          const screensBy = perScreenMs === 0 ? frames + 1 : (t - began) / perScreenMs;
          list.scrollTop = screensBy * list.clientHeight;
          const end = list.scrollTop + list.clientHeight >= list.scrollHeight - 1 || screensBy >= screens;
          if (end) {
            // The last step: what it brings into view is the wait.
            if (last) window.__waits.began(last);
            return resolve({ longest, blank: inView === 0 ? 0 : blank / inView, bare: frames === 0 ? 0 : bare / frames });
          }
          requestAnimationFrame(next);
        };
        requestAnimationFrame(next);
      }), [LIST, perScreenMs, screens, last]);
    let sf;
    const scrolling = await timed(page, "scroll", {
      region: LIST,
      pictures: true,
      manual: true,
      all: [["pictures", LIST]],
      act: async () => (sf = await scrolled(0, Infinity, "scroll")),
    });
    const flick = await scrolled(100, 30, null);
    const pct = (share) => `${(share * 100).toFixed(0)}%`;
    row("scroll top to bottom, the last step to pictures in view", scrolling.ms, {
      note:
        `longest frame ${millis(sf.longest)}; while it scrolled ${pct(sf.blank)} of tiles in view blank, ${pct(sf.bare)} of the view without cards; ` +
        `a flick of a screen each 100 ms: ${pct(flick.blank)} blank, ${pct(flick.bare)} without cards`,
    });
    await shot("bottom");

    // A name typed key by key into Find a name, the list scrolled halfway first: each key to the
    // list drawn for it, narrowed to what it finds.
    await page.evaluate((sel) => {
      const list = document.querySelector(sel);
      list.scrollTop = (list.scrollHeight - list.clientHeight) / 2;
    }, LIST);
    const plain = truth.photos.filter((p) => p.kind === "person" && p.scene === "" && !late.includes(p)).at(-1);
    const typed = person(plain.subject).name;
    const search = page.getByLabel("Find a name", { exact: true });
    await search.click();
    // The native side answers each query; a key's list is drawn once the count reads its answer.
    const answered = async (query) => {
      const asked = via.answered(query);
      await asked.from;
      return asked;
    };
    const keys = [];
    for (let i = 0; i < typed.length; i++) {
      const query = typed.slice(0, i + 1);
      await page.evaluate((key) => window.__waits.arm(key, { region: ".names.jobpage-list, .names-count" }), `key${i}`);
      const answer = await answered(query);
      await page.keyboard.press(typed[i] === " " ? "Space" : typed[i]);
      // The key's answer is drawn before the driver reads its own copy of it, so that the read
      // lands after the wait it would otherwise lengthen; the count is then checked against it.
      await answer.back();
      await settle(page, `key${i}`, [["visible", ".names-count"]], 300);
      const view = await answer.view();
      const n = view.rows;
      const everyone = view.everyone;
      // In the page's locale: with or without a separator between thousands (Chromium's here has
      // one, the window's none).
      const count = n === everyone ? `^${counted(n)} names?` : `^${counted(n)} of ${counted(everyone)}`;
      await settle(page, `key${i}`, [["text", ".names-count", count]], 300);
      keys.push((await page.evaluate((key) => window.__waits.read(key), `key${i}`)).ms);
    }
    const keyBound = people + 1 > 10_000 ? 150 : 100;
    const worstKey = Math.max(...keys);
    const medianKey = [...keys].sort((a, b) => a - b)[Math.floor(keys.length / 2)];
    row(`a name typed, each key to the list drawn ("${typed}")`, worstKey, {
      bound: keyBound,
      note: `the worst of ${keys.length} keys; median ${millis(medianKey)}`,
    });
    // The same name typed again at a person's pace, a key each 120 ms: the last key to the list
    // drawn for the whole name (keys the page has not kept up with wait behind it).
    const whole = await answered(typed);
    await findName("");
    await page.waitForFunction(() => !document.querySelector(".names-count")?.textContent.includes(" of "), null, { timeout: LONGEST });
    await page.waitForTimeout(500);
    await page.evaluate((sel) => {
      const list = document.querySelector(sel);
      list.scrollTop = (list.scrollHeight - list.clientHeight) / 2;
    }, LIST);
    await search.click();
    await page.evaluate(() => window.__waits.arm("paced", { region: ".names.jobpage-list, .names-count" }));
    await page.keyboard.type(typed, { delay: 120 });
    await whole.back();
    await settle(page, "paced", [["narrowed", typed]], 300);
    const wholeView = await whole.view();
    await settle(page, "paced", [["text", ".names-count", `^${counted(wholeView.rows)} of `], ["narrowed", typed]], 300);
    const paced = await page.evaluate(() => window.__waits.read("paced"));
    row("a name typed at a person's pace, the last key to the list drawn", paced.fromLastInputMs, { bound: keyBound, note: `a key each 120 ms` });
    // The match stands at the top of the list, in view.
    const topName = await page.evaluate((sel) => {
      const box = document.querySelector(sel).getBoundingClientRect();
      const first = [...document.querySelectorAll(`${sel} li.person-card`)].find((c) => c.getBoundingClientRect().bottom > box.top);
      return first?.querySelector(".person-name")?.textContent ?? null;
    }, LIST);
    if (topName !== typed) faults.push(`after "${typed}" was typed the first name in view is ${JSON.stringify(topName)}`);
    await shot("typed");

    // A person opened: the press on the name to the inspector showing them.
    const opened = await timed(page, "person", {
      region: ".inspector-pane",
      all: [["text", "#inspector-panel", rx(typed)]],
      act: () => card(typed).locator(".person-name").click(),
    });
    row("a person opened", opened.ms);

    // Show all of the person with the most photos.
    const counts = new Map();
    for (const p of truth.photos) if (p.kind === "person" && !late.includes(p)) counts.set(p.subject, (counts.get(p.subject) ?? 0) + 1);
    const [most] = [...counts.entries()].sort((a, b) => b[1] - a[1])[0];
    const many = person(most).name;
    await findName(many);
    await page.waitForFunction((q) => window.__waits && document.querySelector(".names.jobpage-list li.person-card .strip .more-photos") !== null, many, { timeout: 120_000 });
    const showAll = await timed(page, "showall", {
      region: LIST,
      pictures: true,
      all: [["visible", `${LIST} .strip .fewer`], ["pictures", LIST]],
      act: () => card(many).locator(".strip .more-photos").click(),
    });
    row(`Show all of ${counts.get(most)} photos`, showAll.ms);

    // A move through the Move to sheet: its search key by key, then the press of the name to the
    // photo gone from its card and the inspector naming its new person.
    const wrong = truth.photos.find((p) => p.file === truth.scenes["wrong-tap"]);
    const [shows, tapped] = [person(wrong.subject).name, person(wrong.tapped).name];
    await findName(tapped);
    await card(tapped).waitFor({ timeout: 120_000 });
    await revealTile(page, card(tapped), tile(wrong.file));
    await tile(wrong.file).click();
    await page.getByRole("tab", { name: "Photo" }).click();
    await page.locator("#inspector-panel").getByText(tapped).first().waitFor({ timeout: 60_000 });
    await chooseNow(() => tile(wrong.file).click({ button: "right" }), "Move to…");
    const moveTo = page.getByRole("dialog", { name: "Move to" });
    const moveSearch = moveTo.getByLabel("Find a name to move to");
    await moveSearch.click();
    const moveKeys = [];
    for (let i = 0; i < shows.length; i++) {
      const query = shows.slice(0, i + 1);
      const k = await timed(page, `movekey${i}`, {
        region: ".move-list",
        quiet: 300,
        all: [["options", query]],
        act: () => page.keyboard.press(shows[i] === " " ? "Space" : shows[i]),
      });
      moveKeys.push(k.ms);
    }
    // The search cleared and the name typed again at a person's pace.
    await moveSearch.fill("");
    await page.waitForTimeout(500);
    const movePaced = await timed(page, "movepaced", {
      region: ".move-list",
      quiet: 300,
      all: [["options", shows]],
      act: () => page.keyboard.type(shows, { delay: 120 }),
    });
    row("Move to's search at a person's pace, the last key to the list drawn", movePaced.fromLastInputMs, { bound: keyBound, note: "a key each 120 ms" });
    row(`Move to's search, each key to the list drawn`, Math.max(...moveKeys), { bound: keyBound, note: `the worst of ${moveKeys.length} keys` });
    // Its sentence is spoken in the live region, which is not drawn and queues behind the sentence
    // before it, so it stands beside the row as the hide's does.
    await page.evaluate(() => window.__waits.arm("movespoken", { region: '[role="status"]' }));
    const moved = await timed(page, "move", {
      region: `${LIST}, #inspector-panel`,
      all: [["absent", "#inspector-panel", rx(tapped)], ["gone", `li.person-card .tile[data-photo$="${basename(wrong.file)}"]`]],
      act: () => moveTo.getByRole("option", { name: shows }).first().click(),
    });
    await settle(page, "movespoken", [said(`Moved the photo to \u2068${shows}\u2069.`)], 0);
    const moveSpoken = await page.evaluate(() => window.__waits.read("movespoken"));
    row("a move, to the photo gone and the inspector past its old name", moved.ms, { note: `its sentence spoken at ${millis(moveSpoken.ms)}` });

    // A hide: the press of Hide to the photo gone and its notice drawn. Its sentence waits in the
    // live region behind the move's, a second or two ago, each staying max(1 s, 65 ms a character)
    // before the next, so it too stands beside the row and is no part of the wait drawn.
    const stray = truth.photos.find((p) => p.file === truth.scenes.stray);
    const strayName = person(stray.tapped).name;
    await findName(strayName);
    await card(strayName).waitFor({ timeout: 120_000 });
    await revealTile(page, card(strayName), tile(stray.file));
    await chooseNow(() => tile(stray.file).click({ button: "right" }), "Hide Photo");
    const hideButton = page.getByRole("dialog", { name: "Hide this photo?" }).getByRole("button", { name: "Hide", exact: true });
    await hideButton.waitFor({ timeout: 120_000 });
    await page.evaluate(() => window.__waits.arm("hidespoken", { region: '[role="status"]' }));
    const hid = await timed(page, "hide", {
      region: LIST,
      all: [["text", `${LIST} .message.notice`, rx("Hid 1 photo.")], ["gone", `.tile[data-photo$="${basename(stray.file)}"]`]],
      act: () => hideButton.click(),
    });
    await settle(page, "hidespoken", [said("Hid 1 photo.")], 0);
    const spoken = await page.evaluate(() => window.__waits.read("hidespoken"));
    row("a hide", hid.ms, { note: `its sentence spoken at ${millis(spoken.ms)}` });
    await findName("");

    // The write: the menu's choice to its question drawn, then the press of Write Access Codes to
    // its word.
    await scanAtRest(page, LONGEST);
    const writeOnce = async (label) => {
      for (;;) {
        // From the menu's row pressed where the driver presses it (in the window), else from the
        // press on the arrow that opens the menu the host chooses from.
        await via.offer(() => finishingArrow(page).click(), "Write Codes into Photos…");
        const question = await timed(page, `${label}q`, {
          region: 'dialog, [role="dialog"]',
          all: [["visible", 'dialog button, [role="dialog"] button']],
          manual: via.quiet,
          act: async () => {
            const at = await via.choose(() => finishingArrow(page).click(), "Write Codes into Photos…");
            if (at !== null) await page.evaluate(([key, at]) => window.__waits.began(key, at - performance.timeOrigin), [`${label}q`, at]);
          },
        });
        const press = page.getByRole("dialog", { name: /^Write access codes into \d+ physical files? across/ }).getByRole("button", { name: "Write Access Codes" });
        await press.waitFor({ timeout: 120_000 });
        const w = await pressToWord(page, label, () => press.click(), written);
        if (w !== null) return { question, w };
        await scanAtRest(page, LONGEST);
      }
    };
    const first1 = await writeOnce("write");
    row("the write's question", first1.question.ms);
    row("the write", first1.w.ms, { progress: first1.w.gapMs, stillFrom: first1.w.gapFromMs });
    await shot("written");

    // The upload sheet's check: the press of Upload to the sheet's summary drawn.
    await scanAtRest(page, LONGEST);
    const sheet = page.getByRole("dialog", { name: /^Upload .* to GotPhoto\?$/ });
    const checked = await timed(page, "check", {
      region: 'dialog, [role="dialog"]',
      all: [["text", 'dialog, [role="dialog"]', "\\d+ photos to upload"]],
      act: async () => {
        await page.locator("button.upload-button").click();
        shotDuring("checking", 1500);
      },
    });
    const checkBudget = photos > 20_500 ? 10 * SECOND : 3 * SECOND;
    row("the upload sheet's check", checked.ms, { progress: checked.gapMs, stillFrom: checked.gapFromMs, budget: checkBudget, goalText: `<= ${seconds(checkBudget)}, its bar moving each second` });
    rows.at(-1).met = checked.ms <= checkBudget && checked.gapMs <= SECOND;
    await shot("sheet");

    // The press of Upload to the first photo's bytes reaching the platform, and to the job's row
    // on the board saying it is uploaded and filed.
    const logged = async () => (await loggedSince(platform, 0)).length;
    const before1 = await logged();
    const up1 = await upload(page, platform, sheet, "upload1");
    row("the press of Upload to the first photo sent", up1.firstMs);
    if (via.quiet) await shot("pressed");
    // The board shows the running upload's progress, which moves with every reading (four a
    // second): its count and meter are the step's progress, the rest of the popover its result.
    const boardOpened = await timed(page, "board", {
      region: "#uploads-popover",
      moving: ".upload-status, .upload-meter",
      all: [["visible", `[role="tree"] [role="treeitem"][data-key="row-${truth.job}"]`]],
      act: () => page.getByRole("button", { name: /^Uploads(, |$)/ }).click(),
    });
    row("the uploads board opened", boardOpened.ms);
    const done1 = await finished(page, truth.job, "upload1");
    const sent1 = await platformSince(platform, before1);
    paceWith = { user: `${LOGIN}:${PASSWORD}:${truth.studio}`, files: pacedFiles(truth, shootDir, sent1), sent: sent1 };
    rowPaced((pacer) => {
      const bound1 = pacer.ms / 0.8;
      row(`the upload of ${sent1.photos.length.toLocaleString("en")} photos`, done1.ms, {
        progress: done1.gapMs, stillFrom: done1.gapFromMs,
        budget: bound1,
        goalText: `<= ${seconds(bound1)}, moving each second (pacing allows ${seconds(pacer.ms)})`,
        note: `the pacing's ${seconds(pacer.ms)}: ${seconds(pacer.photosMs)} for the photos, the rest for ${sent1.others.toLocaleString("en")} other requests`,
      });
    });
    await shot("uploaded");

    // The late card: its photos put in their folders and Re-scan pressed, to its band drawn away at
    // its end. Its word is spoken only, as the first scan's is, and waits in the live region behind
    // the upload's sentences (one at each tenth of its photos, then its end, each held max(1 s,
    // 65 ms a character), so that a day's upload of some 12 s leaves several seconds of them still to
    // speak when it ends): when it was spoken stands beside the row.
    await closeBoard(page);
    for (const p of late) renameSync(join(lateDir, basename(p.file)), join(shootDir, p.file));
    await page.getByRole("tab", { name: "Job" }).click();
    await page.evaluate(() => window.__waits.arm("rescanword", { region: "[role=status]" }));
    const rescanned = await timed(page, "rescan", {
      region: ".scan-band",
      all: [said(new RegExp(`Scanned ${counted(truth.photos.length - 1)} photos from 2 cameras\\.`)), ["gone", ".scan-band"]],
      act: () => page.getByRole("region", { name: "Photos" }).getByRole("button", { name: "Re-scan" }).click(),
    });
    const rescanWord = await page.evaluate(() => window.__waits.read("rescanword"));
    row("a late card and Re-scan, to its band drawn away", rescanned.ms, { progress: rescanned.gapMs, stillFrom: rescanned.gapFromMs, note: `its word spoken at ${seconds(rescanWord.ms)}` });

    // The codes written again, then the second upload.
    await scanAtRest(page, LONGEST);
    const again = await writeOnce("write2");
    row("the write again", again.w.ms, { progress: again.w.gapMs, stillFrom: again.w.gapFromMs });
    await scanAtRest(page, LONGEST);
    await page.locator("button.upload-button").click();
    await sheet.getByText(/\d+ photos to upload/).first().waitFor({ timeout: LONGEST });
    const before2 = await logged();
    await upload(page, platform, sheet, "upload2", { first: false });
    await page.getByRole("button", { name: /^Uploads(, |$)/ }).click();
    const done2 = await finished(page, truth.job, "upload2");
    const sent2 = await platformSince(platform, before2);
    rowPaced((pacer) => {
      const bound2 = pacer.boundFor(sent2) / 0.8;
      row(`the second upload (${sent2.photos.length} photos sent)`, done2.ms, {
        progress: done2.gapMs, stillFrom: done2.gapFromMs,
        budget: bound2,
        goalText: `<= ${seconds(bound2)}, moving each second (pacing allows ${seconds(pacer.boundFor(sent2))})`,
      });
    });

    // The reset: the press of Reset to its word, held to one and a half of the first write.
    await closeBoard(page);
    await scanAtRest(page, LONGEST);
    let resetDone;
    for (;;) {
      await chooseNow(() => finishingArrow(page).click(), "Reset Photos…");
      const button = page.getByRole("dialog", { name: /^Reset \d+ photos? to (its|their) previous state\?$/ }).getByRole("button", { name: "Reset", exact: true });
      await button.waitFor({ timeout: 120_000 });
      resetDone = await pressToWord(page, "reset", () => button.click(), reset);
      if (resetDone !== null) break;
      await scanAtRest(page, LONGEST);
    }
    const resetBound = 1.5 * first1.w.ms;
    row("the reset", resetDone.ms, {
      progress: resetDone.gapMs, stillFrom: resetDone.gapFromMs,
      budget: resetBound,
      goalText: `<= 1.5 x the write = ${seconds(resetBound)}, moving each second`,
    });
    rows.at(-1).met = resetDone.ms <= resetBound && (resetDone.ms <= SECOND || resetDone.gapMs <= SECOND);
    await scanAtRest(page, LONGEST);
    await shot("reset");
    // Put back, every uploaded photo differs from what the platform holds: the upload control
    // words its count once its own check has run, and its sheet counts the same changes.
    const control = page.locator("button.upload-button");
    const worded = /^(Upload \d+ Changes?…|Uploaded)$/;
    const settleFrom = Date.now();
    let face = "";
    while (!worded.test(face) && Date.now() - settleFrom < 120_000) {
      face = (await control.innerText()).trim();
      if (!worded.test(face)) await page.waitForTimeout(100);
    }
    const settledMs = Date.now() - settleFrom;
    let sheetSaid = "";
    let agree = false;
    if (worded.test(face)) {
      await control.click();
      const sheet = page.getByRole("dialog", { name: /^Upload .* to GotPhoto\?$/ });
      await sheet.getByText(/ to update|already in GotPhoto/).first().waitFor({ timeout: 120_000 });
      const text = await sheet.innerText();
      const count = (re) => Number(text.match(re)?.[1] ?? 0);
      const changes = count(/(\d+) photos? to upload/) + count(/(\d+) to update/) + count(/(\d+) photos? to delete/);
      sheetSaid = `${count(/(\d+) photos? to upload/)} to upload · ${count(/(\d+) to update/)} to update · ${count(/(\d+) already in GotPhoto/)} already`;
      agree = face === (changes === 0 ? "Uploaded" : changes === 1 ? "Upload 1 Change…" : `Upload ${changes} Changes…`);
      await sheet.getByRole("button", { name: "Cancel", exact: true }).first().click();
      await sheet.waitFor({ state: "hidden", timeout: 120_000 });
    }
    row("the upload control after the reset, to its count of changes", settledMs, {
      bound: null,
      note: `"${face}"; its sheet: ${sheetSaid === "" ? "not opened" : sheetSaid}`,
    });
    rows.at(-1).goal = "the control and its sheet count the same";
    rows.at(-1).met = agree;

    // Reopening the job: back to the jobs, then the double click on its row to its strips with
    // pictures in view.
    await page.locator(".job-head button.secondary", { hasText: "Jobs" }).click();
    await jobRow().waitFor({ timeout: 120_000 });
    const reopened = await timed(page, "reopen", {
      region: LIST,
      pictures: true,
      all: [["pictures", LIST]],
      quiet: 500,
      act: () => jobRow().dblclick(),
    });
    row("reopening the job, to strips with pictures", reopened.ms, { bound: people + 1 > 10_000 ? 2 * SECOND : SECOND });
    await shot("reopened");

    // The page's memory: its heap once its garbage is collected, where the engine reads one.
    const memory = await via.memory();
    row(memory.step, memory.mb, { bound: people + 1 > 10_000 && memory.step === "the page's JS heap" ? 100 : null, unit: "MB" });
    if (faults.length > 0) console.log(`  seen: ${faults.join("; ")}`);
  } catch (e) {
    console.log(`the waits at ${size} stopped: ${e.message.split("\n")[0]}`);
    if (page) await shot("stopped").catch(() => {});
    rows.push({ step: "(the run stopped here)", size, through: via.name, measured: "", goal: "", met: false, note: e.message.split("\n")[0].slice(0, 160), stopped: true });
  } finally {
    await via.stop().catch((e) => console.log(`what ${via.name} started did not all end: ${e.message}`));
    await ended(standin);
  }
  try {
    if (paced.length > 0) {
      const pacer = await pacing(tools, paceWith, work);
      for (const { at, make } of paced) {
        make(pacer);
        rows.splice(at, 0, rows.pop());
      }
    }
  } catch (e) {
    console.log(`the pacing at ${size} was not timed: ${e.message.split("\n")[0]}`);
    rows.push({ step: "(the pacing was not timed)", size, through: via.name, measured: "", goal: "", met: false, note: e.message.split("\n")[0].slice(0, 160), stopped: true });
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
  return rows;
}

// The press of a write or a reset to its word announced, its progress line gone. A press refused
// for a scan that runs may still be carried out once the scan ends: its word is waited for a while
// (the wait then counts from the press); null where it never comes, for the press to be made again.
async function pressToWord(page, key, press, word) {
  const said = [["text", '[role="status"]', word.source], ["gone", ".commit-controls .message.progress"]];
  await page.evaluate((key) => window.__waits.arm(key, { region: '.commit-controls, [role="status"]' }), key);
  await press();
  await settle(page, key, [["either", said, [["text", ".commit-controls", rx(refusedForScan)]]]], 400);
  if (!(await page.evaluate((all) => window.__waits.holds(all), said))) {
    await scanAtRest(page, LONGEST);
    try {
      await settle(page, key, said, 400, 15_000);
    } catch {
      return null;
    }
  }
  return await page.evaluate((key) => window.__waits.read(key), key);
}

// Opens "Show all" on the card until the tile is shown.
async function revealTile(page, card, t) {
  await until(async () => {
    if (await t.isVisible()) return true;
    const more = card.locator(".strip .more-photos");
    if (await more.isVisible()) await more.click({ timeout: 5000 }).catch(() => {});
    return await t.isVisible();
  }, "the photo's tile", 120_000);
  await t.scrollIntoViewIfNeeded();
}

// Waits until the menu `open()` brings up offers the row, and sets it to be chosen at the next
// opening (the timed one).
async function offered(origin, open, title) {
  await until(async () => {
    const rows = await popupRows(origin, open);
    const row = rows.find((r) => r.title === title);
    if (!row?.enabled) return false;
    await post(origin, `/test/popup-choice?id=${encodeURIComponent(row.id)}`, {});
    return true;
  }, `${title} offered`, LONGEST);
}

// Presses the sheet's Upload: answers the wait from that press to the first photo taken by the
// platform (where `first`: no photo is there before it); the wait to the end stays armed under `key`.
async function upload(page, platform, sheet, key, { first = true } = {}) {
  await page.evaluate((key) => window.__waits.arm(key, { region: '[role="tree"], button.upload-button' }), key);
  // What the platform holds is small until the first photo lands there: cheap to ask often, where
  // its log of every request would weigh on it.
  const held = async () => (await (await fetch(`${platform}/_standin/uploads`)).json()).photos.length;
  if (first && (await held()) > 0) throw new Error("the platform holds photos before the first upload");
  await sheet.getByRole("button", { name: "Upload", exact: true }).click();
  if (!first) return { firstMs: null };
  while ((await held()) === 0) await new Promise((r) => setTimeout(r, 25));
  const at = Date.now();
  const inputEpoch = await page.evaluate((key) => performance.timeOrigin + window.__waits.peek(key), key);
  return { firstMs: at - inputEpoch };
}

// The wait armed under `key` from the press of Upload to the job's row saying it is uploaded and
// filed, the board open.
async function finished(page, job, key) {
  await settle(page, key, [["text", `[role="treeitem"][data-key="row-${job}"] .upload-status`, uploadedAndFiled.source]], 400, LONGEST, 100);
  return await page.evaluate((key) => window.__waits.read(key), key);
}

async function closeBoard(page) {
  const uploads = page.getByRole("button", { name: /^Uploads(, |$)/ });
  if ((await uploads.getAttribute("aria-expanded")) === "true") await uploads.click();
  await page.getByRole("tree", { name: "Uploads" }).waitFor({ state: "hidden", timeout: 60_000 });
}

// The platform's log from its row `from` on, read a slice at a time: after a season's upload it
// holds some 200,000 requests, whose text read at once is some hundreds of megabytes.
async function loggedSince(platform, from) {
  const SLICE = 20_000;
  const rows = [];
  for (let at = from; ; at += SLICE) {
    const slice = await (await fetch(`${platform}/_standin/log?from=${at}&to=${at + SLICE}`)).json();
    rows.push(...slice);
    if (slice.length < SLICE) return rows;
  }
}

// What the platform took since the log held `from` requests: the photos' requests and the others.
async function platformSince(platform, from) {
  const log = await loggedSince(platform, from);
  const photos = log.filter((r) => r.parts.some((p) => p.name === "file"));
  return { photos, others: log.length - photos.length };
}

// The shoot's files of the photos an upload sent, for the pacing to send again: by the names they
// are most often sent under (their file's, or their folder's and their file's); the rarer names are
// looked for one by one.
function pacedFiles(truth, shootDir, sent) {
  const byName = new Map();
  for (const p of truth.photos) {
    const file = basename(p.file);
    const folder = p.file.includes("/") ? basename(p.file.slice(0, p.file.lastIndexOf("/"))) : null;
    if (folder !== null) byName.set(`${folder}_${file}`, p);
    if (!byName.has(file)) byName.set(file, p);
  }
  const files = [];
  for (const p of sent.photos) {
    const name = p.parts.find((x) => x.name === "file").fileName;
    const photo = byName.get(name) ?? photoNamed(truth, name);
    if (photo) files.push(join(shootDir, photo.file));
  }
  return files;
}

// What the engine's pacing allows on this machine: a stand-in of its own takes the same photos'
// bytes, 10 requests at a time, and as many small requests besides, 10 at a time (pacing.mjs). It
// is timed once the day's host, browser and stand-in have ended: at a season's size they hold some
// 8 GB between them (the host over 5 GB after the upload), and beside other work the machine then
// ran out of memory, the client standing still for up to 85 s while its connections were open.
async function pacing(tools, { user, files, sent }, work) {
  const { ms, photosMs, stillMs } = await pace(tools.standinProgram, user, files, sent.others, work);
  console.log(`  the pacing allows ${seconds(ms)} for ${files.length} photos and ${sent.others} other requests, 10 at a time (${seconds(photosMs)} for the photos; its client stood still ${stillMs} ms at most)`);
  return {
    ms,
    photosMs,
    // The same for a later upload: its photos' bytes and requests at the rate just measured.
    boundFor: (later) => (ms * (later.photos.length + later.others)) / Math.max(1, files.length + sent.others),
  };
}

function table(rows) {
  const head = { step: "step", size: "size", through: "through", measured: "measured", goal: "goal", met: "met/missed", note: "beside it" };
  const shown = rows.map((r) => ({ ...r, met: r.met === null ? "" : r.met ? "met" : "missed" }));
  const w = Object.fromEntries(Object.keys(head).map((k) => [k, Math.max(head[k].length, ...shown.map((r) => String(r[k]).length))]));
  const line = (r) => Object.keys(head).map((k) => String(r[k]).padEnd(w[k])).join("  ").trimEnd();
  return [line(head), ...shown.map(line)].join("\n");
}

const machine = () => `machine: load ${loadavg().map((l) => l.toFixed(2)).join(" ")} (1, 5, 15 min), ${availableParallelism()} cores`;
if (shots) mkdirSync(shots, { recursive: true });
if (windowShots) mkdirSync(windowShots, { recursive: true });
console.log(machine());
const all = [];
if (!args.includes("--window-only")) for (const [people, photos] of sizes) all.push(...(await day(people, photos, throughHost())));
// The window's day after the host's: its program, the display and WebKitWebDriver, or a row that
// says which is missing.
if (inWindow) {
  const program = process.env.PEXA_DESKTOP_ROAD;
  const lacking = !program || !existsSync(program) ? "pexa-desktop-road (PEXA_DESKTOP_ROAD)" : !process.env.DISPLAY ? "a display (run through in_window.sh)" : null;
  if (lacking === null) for (const [people, photos] of windowSizes) all.push(...(await day(people, photos, throughWindow(program))));
  else all.push({ step: "(not driven in the window)", size: "", through: "the window", measured: "", goal: "", met: null, note: `${lacking} is missing` });
}
console.log("");
console.log("== a person's waits");
console.log(machine());
console.log(table(all));
for (const r of all) {
  if (r.met === null || r.stopped) continue;
  const where = r.through === "the window" ? ", in the window" : "";
  console.log(`GOAL waits, ${r.step}, ${r.size}${where}: ${r.measured.replaceAll(":", "")} (goal ${r.goal.replaceAll(")", "").replaceAll("(", "")}): ${r.met ? "met" : "missed"}`);
}
if (all.some((r) => r.stopped)) process.exitCode = 1;
