// What the browser tests share: the platform's words, waiting for a spawned program to say where
// it listens, and starting Debian's Chromium headless.
import { closeSync, ftruncateSync, mkdirSync, mkdtempSync, openSync, readdirSync, writeFileSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { crc32, deflateSync } from "node:zlib";

// The words this build's native side hands the page for the platform's parts (the page's typed
// tests take them through launch.d.mts).
export const LINUX_NOUNS = {
  platform: "windows",
  fileManager: "Files",
  dock: "taskbar",
  keychain: "keyring",
  keychainCanBeUnlocked: true,
  keychainMayAsk: true,
  appDataFolder: "~/.local/share",
  pathSeparators: "/",
  appIconCanChange: false,
};

// The address a spawned program prints as "listening on <address>"; refused if it ends first.
export function listening(child, name) {
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.on("line", (line) => {
      const m = /listening on (\S+)/.exec(line);
      if (m) resolve(m[1]);
    });
    child.on("exit", (code) => reject(new Error(`${name} ended with ${code}`)));
  });
}

export async function launchChromium(chromium, executablePath) {
  const browser = await chromium.launch({
    executablePath,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--disable-sync", "--disable-background-networking",
      "--disable-component-update", "--no-first-run"],
  });
  // A page's load waits for every resource, which a machine busy with other work can hold past
  // the default half minute; each page of this browser is given a minute.
  const newPage = browser.newPage.bind(browser);
  browser.newPage = async (options) => {
    const page = await newPage(options);
    page.setDefaultNavigationTimeout(60_000);
    return page;
  };
  return browser;
}

// The programs and tools an end-to-end test needs, read from the environment; the test is skipped
// (exit 77) when one is missing.
export async function endToEndTools() {
  const { existsSync } = await import("node:fs");
  const { join } = await import("node:path");
  const hostProgram = process.env.PEXA_HOST;
  const standinProgram = process.env.PEXA_STANDIN;
  const web = process.env.PEXA_WEB;
  const browserPath = process.env.PEXA_CHROMIUM ?? "/usr/bin/chromium";
  if (
    !hostProgram ||
    !standinProgram ||
    !web ||
    !existsSync(join(web, "node_modules", "playwright-core")) ||
    !existsSync(browserPath)
  ) {
    console.log("the host, the stand-in, the page's tools or Chromium are missing (scripts/install-deps installs them)");
    process.exit(77);
  }
  const { chromium } = await import(join(web, "node_modules", "playwright-core", "index.mjs"));
  return { hostProgram, standinProgram, browserPath, chromium };
}

// Starts the browser host on the data folder against the stand-in at `platform`.
export async function startHost(tools, data, platform, extra = []) {
  const { spawn } = await import("node:child_process");
  const host = spawn(tools.hostProgram, ["--port", "0", "--data", data, "--platform", platform, ...extra], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  return { host, origin: await listening(host, "the host") };
}

// Starts the browser host on the data folder against the stand-in at `platform`, then Chromium.
export async function startHostAndBrowser(tools, data, platform, extra = []) {
  const { host, origin } = await startHost(tools, data, platform, extra);
  const browser = await launchChromium(tools.chromium, tools.browserPath);
  return { host, origin, browser };
}

// The login the browser tests sign in with, and the studio the stand-in holds it for.
export const LOGIN = "anna@studio.de";
export const PASSWORD = "pass word&1";
export const STUDIO = 42;

// The stand-in holding the login above, seeded by `seed(platform)` (which may answer more of the
// host's arguments), then the browser host on the data folder against it, then Chromium. A stand-in
// whose seeding failed is ended before the failure is thrown.
export async function startWithStandin(tools, data, seed) {
  const { spawn } = await import("node:child_process");
  const standin = spawn(tools.standinProgram, ["--user", `${LOGIN}:${PASSWORD}:${STUDIO}`], { stdio: ["ignore", "pipe", "inherit"] });
  try {
    const platform = await listening(standin, "the stand-in");
    const extra = (await seed(platform)) ?? [];
    return { standin, platform, ...(await startHostAndBrowser(tools, data, platform, extra)) };
  } catch (e) {
    standin.kill();
    throw e;
  }
}

// The stand-in holding the calibrated day below of the job, with the job's upload survey where
// `albums` are given (the account's storage a tenth used), then the host on the data folder and Chromium.
export async function startCalibratedDay(tools, data, job, { albums = null } = {}) {
  return await startWithStandin(tools, data, async (platform) => {
    await seedCalibratedDay(platform, STUDIO, job);
    if (albums !== null)
      await post(platform, "/_standin/survey", { job, account: STUDIO, status: "created", quota: { allowed: 10_000_000_000, used: 1_000_000_000 }, albums });
  });
}

// A new page of the host, signed in through its form; page errors are collected in `faults`.
export async function signedInPage(browser, origin, login, password, faults) {
  const page = await openPage(browser, origin, faults);
  await signIn(page, login, password);
  return page;
}

// A new page of the host; page errors are collected in `faults`.
export async function openPage(browser, origin, faults) {
  const page = await browser.newPage();
  page.on("pageerror", (e) => faults.push(String(e)));
  await page.goto(`${origin}/index.html`);
  return page;
}

// Signs in through the page's form.
export async function signIn(page, login, password) {
  const form = page.getByRole("form", { name: "Sign in" });
  await form.getByLabel("Your GotPhoto login").waitFor({ timeout: 15000 });
  await form.getByLabel("Your GotPhoto login").fill(login);
  await form.getByLabel("Your GotPhoto password").fill(password);
  await form.getByRole("button", { name: "Sign in", exact: true }).click();
}

// Ends what a test started and removes its folder.
export async function stopAll({ browser, host, standin }, work) {
  const { rmSync } = await import("node:fs");
  await browser?.close();
  host?.kill();
  standin?.kill();
  rmSync(work, { recursive: true, force: true });
}

// A fresh work folder whose data folder has met the welcome already, so the sign-in form is the
// first thing shown.
export function workPastWelcome(prefix) {
  const work = mkdtempSync(join(tmpdir(), prefix));
  pastWelcome(join(work, "data"));
  return work;
}

// Makes the data folder one that has met the welcome already.
export function pastWelcome(data) {
  mkdirSync(data, { recursive: true });
  writeFileSync(join(data, "WelcomeSeen"), "");
}

// Fills the disk `dir` is on with one file until it takes no more, then gives back `room` bytes;
// answers the file, whose removal makes the space again.
export function fillDisk(dir, room = 0) {
  const filler = join(dir, "filler");
  const fd = openSync(filler, "w");
  try {
    let size = 0;
    for (const chunk of [1 << 20, 1 << 16, 4096, 1]) {
      const bytes = Buffer.alloc(chunk, 0x5a);
      for (;;) {
        try {
          size += writeSync(fd, bytes);
        } catch (e) {
          if (e.code !== "ENOSPC") throw e;
          break;
        }
      }
    }
    if (room > 0) ftruncateSync(fd, Math.max(0, size - room));
  } finally {
    closeSync(fd);
  }
  return filler;
}

// An opaque gray PNG of w × h.
export function grayPng(w, h) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), body.length + 4);
    return out;
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 0; // gray
  const raw = Buffer.alloc((w + 1) * h, 0x80);
  for (let y = 0; y < h; y++) raw[y * (w + 1)] = 0;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(raw)), chunk("IEND", Buffer.alloc(0))]);
}

// A POST of the JSON body to base + path, which must answer 200 or 204.
export async function post(base, path, body) {
  const r = await fetch(`${base}${path}`, { method: "POST", body: JSON.stringify(body) });
  if (r.status !== 200 && r.status !== 204) throw new Error(`${path}: ${r.status}`);
}

// Waits up to two minutes (or `ms`) for the check to come true: the suite shares the machine.
// The list `selector` (the names list unless said) scrolled from its top `by` pixels a frame (a
// screen a frame when null) to its end or for `most` frames; gives each frame's length in ms on the
// page's clock, and keeps how far it has come in `window.__scrolled` (0 to 1). Runs in the page of
// any driver that evaluates a function there.
export function scrollFrames(page, { selector = ".names.jobpage-list", by = null, most = Infinity } = {}) {
  return page.evaluate(
    ({ selector, by, most }) =>
      new Promise((resolve) => {
        const list = document.querySelector(selector);
        const lengths = [];
        if (!list) return resolve(lengths);
        list.scrollTop = 0;
        let last = null;
        const next = () => {
          const now = performance.now();
          if (last !== null) lengths.push(now - last);
          last = now;
          window.__scrolled = list.scrollTop / Math.max(1, list.scrollHeight - list.clientHeight);
          if ((most !== null && lengths.length >= most) || list.scrollTop + list.clientHeight >= list.scrollHeight - 1) return resolve(lengths);
          list.scrollTop += by ?? list.clientHeight;
          requestAnimationFrame(next);
        };
        requestAnimationFrame(next);
      }),
    { selector, by, most: most === Infinity ? null : most },
  );
}

// The value below which the share `q` of `xs` lies (0 for none).
export function quantile(xs, q) {
  const s = [...xs].sort((a, b) => a - b);
  return s.length === 0 ? 0 : s[Math.min(s.length - 1, Math.floor(s.length * q))];
}

// Watches the page for a state that may stand only between two of the driver's looks: an element
// matching `selector` (holding `text`, when given) at any change of the page from now on. The
// returned wait resolves once such an element has stood, whether or not it stands still.
export async function watchPassing(page, selector, text = null) {
  const key = await page.evaluate(([selector, text]) => {
    const seen = (window.__passing ??= []);
    const i = seen.push(false) - 1;
    const observer = new MutationObserver(() => look());
    const look = () => {
      if ([...document.querySelectorAll(selector)].some((e) => text === null || e.textContent.includes(text))) {
        seen[i] = true;
        observer.disconnect();
      }
    };
    observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    look();
    return i;
  }, [selector, text]);
  return (ms = 30000) => page.waitForFunction((i) => window.__passing[i], key, { timeout: ms });
}

export async function until(check, what, ms = 120000) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`waited for ${what}`);
}

// Waits until the program's own menu bar offers the entry `label`, not dim (its shortcut aside).
export async function untilMenuOffers(origin, label) {
  await until(async () => {
    const menu = await (await fetch(`${origin}/test/menu`)).text();
    return menu.split("\n").some((line) => line.trim().replaceAll("_", "").replace(/ \[[^\]]*\]$/, "") === label);
  }, `the menu to offer "${label}"`);
}

// Presses the Job menu's act entry as the menu bar would, once the program's own menu offers the
// entry `label` for the job the page selected (the page tells the program of a click on a row on
// its own time; a press before that finds no job selected and acts on nothing).
export async function pressJobMenuAct(origin, label) {
  await untilMenuOffers(origin, label);
  const pressed = await fetch(`${origin}/_test/job-menu-press`, { method: "POST" });
  if (pressed.status !== 200) throw new Error(`the Job menu's press: ${pressed.status}`);
}

// A JPEG whose header names its camera: the model, the body's serial and the capture time
// ("YYYY:MM:DD HH:MM:SS"), past it a token frame and scan.
export function cameraJpeg(model, serial, shotAt) {
  const ascii = (text) => Buffer.concat([Buffer.from(text, "latin1"), Buffer.from([0])]);
  // Little-endian TIFF: IFD0 (model, Exif pointer) at 8, the Exif IFD (time, serial) after it,
  // each IFD followed by its out-of-line values.
  const ifd = (at, entries) => {
    const head = Buffer.alloc(2 + entries.length * 12 + 4);
    head.writeUInt16LE(entries.length, 0);
    let data = Buffer.alloc(0);
    const valuesAt = at + head.length;
    entries.forEach(([tag, type, value], i) => {
      const e = 2 + i * 12;
      head.writeUInt16LE(tag, e);
      head.writeUInt16LE(type, e + 2);
      head.writeUInt32LE(type === 4 ? 1 : value.length, e + 4);
      if (type === 4) head.writeUInt32LE(value, e + 8);
      else if (value.length <= 4) value.copy(head, e + 8);
      else {
        head.writeUInt32LE(valuesAt + data.length, e + 8);
        data = Buffer.concat([data, value, Buffer.alloc(value.length & 1)]);
      }
    });
    return Buffer.concat([head, data]);
  };
  const named = ascii(model);
  const ifd0Size = 2 + 2 * 12 + 4 + named.length + (named.length & 1);
  const ifd0 = ifd(8, [[0x0110, 2, named], [0x8769, 4, 8 + ifd0Size]]);
  const exif = ifd(8 + ifd0.length, [[0x9003, 2, ascii(shotAt)], [0xa431, 2, ascii(serial)]]);
  const tiff = Buffer.concat([Buffer.from([0x49, 0x49, 42, 0, 8, 0, 0, 0]), ifd0, exif]);
  const segment = (marker, data) => {
    const head = Buffer.from([0xff, marker, 0, 0]);
    head.writeUInt16BE(data.length + 2, 2);
    return Buffer.concat([head, data]);
  };
  return Buffer.concat([
    Buffer.from([0xff, 0xd8]),
    segment(0xe1, Buffer.concat([Buffer.from("Exif\0\0", "latin1"), tiff])),
    segment(0xc0, Buffer.from([8, 0, 1, 0, 1, 1, 1, 0x11, 0])),
    segment(0xda, Buffer.from([1, 1, 0, 0, 0x3f, 0])),
    Buffer.from([0x12, 0x34, 0x56, 0xff, 0xd9]),
  ]);
}

// A decodable JPEG of w × h drawn by the browser, with the camera header of `cameraJpeg` in front of
// its own segments.
// Given `qr` (rows of "0" and "1"), the picture is that code, black on white, as large as fits.
export async function drawnCameraJpeg(browser, w, h, model, serial, shotAt, { qr = null } = {}) {
  const page = await browser.newPage();
  const url = await page.evaluate(([w, h, qr]) => {
    const c = document.createElement("canvas");
    c.width = w;
    c.height = h;
    const g = c.getContext("2d");
    if (qr === null) {
      g.fillStyle = "#8a9bb0";
      g.fillRect(0, 0, w, h);
      g.fillStyle = "#223";
      g.fillRect(w / 4, h / 4, w / 2, h / 2);
    } else {
      g.fillStyle = "#fff";
      g.fillRect(0, 0, w, h);
      const cell = Math.floor(Math.min(w, h) / qr.length);
      const left = Math.floor((w - cell * qr.length) / 2);
      const top = Math.floor((h - cell * qr.length) / 2);
      g.fillStyle = "#000";
      qr.forEach((row, y) => [...row].forEach((bit, x) => bit === "1" && g.fillRect(left + x * cell, top + y * cell, cell, cell)));
    }
    return c.toDataURL("image/jpeg", 0.95);
  }, [w, h, qr]);
  await page.close();
  const drawn = Buffer.from(url.slice(url.indexOf(",") + 1), "base64");
  const header = cameraJpeg(model, serial, shotAt);
  const app1End = 4 + header.readUInt16BE(4);
  return Buffer.concat([drawn.subarray(0, 2), header.subarray(2, 2 + app1End - 2), drawn.subarray(2)]);
}

// Opens a native menu of the host and answers the rows it showed, nothing chosen.
export async function popupRows(origin, open) {
  const popups = async () => await (await fetch(`${origin}/test/popups`)).json();
  const before = (await popups()).length;
  await open();
  await until(async () => (await popups()).length > before, "the menu");
  return (await popups()).at(-1).rows;
}

// Choices that never reached the page: the row was dim when the menu opened again to take it (the
// page's rows changed between the two openings), so the host dismissed that menu.
let choicesNotTaken = 0;
export const popupChoicesNotTaken = () => choicesNotTaken;

// Opens a native menu of the host once to read its rows, then again with the row of that title
// chosen; answers the rows it showed. With `enabled`, a dim row is not chosen and null answered,
// also where the row had gone dim by the second opening (the host's record of that menu shows the
// choice was not taken); without, that is an error.
export async function choosePopup(origin, open, title, { enabled = false } = {}) {
  const rows = await popupRows(origin, open);
  const row = rows.find((r) => r.title === title);
  if (!row) throw new Error(`${title} in ${JSON.stringify(rows)}`);
  if (enabled && !row.enabled) return null;
  await post(origin, `/test/popup-choice?id=${encodeURIComponent(row.id)}`, {});
  const taken = (await popupRows(origin, open)).find((r) => r.id === row.id);
  // A row dim at both openings is a choice the host dismisses, as a click on a dim row does.
  if (taken?.enabled || !row.enabled) return rows;
  choicesNotTaken++;
  if (enabled) return null;
  throw new Error(`${title} was dim when the menu opened to take it`);
}

// Chooses the row of that title once the page offers it, opening the menu again until then.
// `choose(open, title, { enabled: true })` is a driver's choice of a row, null while it is dim.
export async function chooseOffered(choose, open, title, ms = 60000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const rows = await choose(open, title, { enabled: true });
    if (rows !== null) return rows;
    if (Date.now() > deadline) throw new Error(`${title} was not offered within ${ms} ms`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

// The upload control's arrow on a job's page, whose menu holds the write and the reset.
export const finishingArrow = (page) => page.getByRole("button", { name: "More ways to finish this job" });

// Every file of that name below the folder. The program replaces its files through temporary
// siblings while this looks, so the kind comes from the listing itself: a stat of each entry
// could meet a sibling already renamed away.
export function filesNamed(dir, name) {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) out.push(...filesNamed(path, name));
    else if (entry.name === name) out.push(path);
  }
  return out;
}

// A phone's clock screen text: version 1, the instant, the session code, and the remainder of
// those 18 digits by 97.
export function screenText(atMs, session) {
  const digits = `1${String(atMs).padStart(13, "0")}${session}`;
  return `${digits}${String(BigInt(digits) % 97n).padStart(2, "0")}`;
}

// The four-digit session code a phone's journal of a job shows on its clock screen: FNV-1a of
// "{device}:{job}", modulo 10000.
export function sessionCode(device, job) {
  let h = 0x811c9dc5;
  for (const byte of Buffer.from(`${device}:${job}`, "utf8")) h = Math.imul(h ^ byte, 0x01000193) >>> 0;
  return String(h % 10000).padStart(4, "0");
}

// Answers the host's scripted folder picker, once it is open, with the folders picked.
export async function answerPicker(origin, paths) {
  await until(async () => (await (await fetch(`${origin}/_test/picker`)).json()).open, "the picker");
  await post(origin, "/_test/picker", { answer: "picked", paths });
}

// Downloads the school's job from the job list, opens it and binds `folder` through Choose
// Folder… and the host's scripted picker.
export async function downloadAndBind(page, origin, school, folder) {
  const row = page.getByRole("grid", { name: "Jobs" }).getByRole("row").filter({ hasText: school });
  await row.getByRole("button", { name: "Download" }).click({ timeout: 15000 });
  await row.getByText("On this computer · pulled just now").waitFor({ timeout: 30000 });
  // The list's own reading may show the names held while the download still ends; the row opens
  // once its step line has gone.
  await row.locator(".job-step").waitFor({ state: "detached", timeout: 30000 });
  await row.dblclick();
  // Opening the job reads its names and its photo sheet, which a busy machine may hold a while.
  const well = page.locator("section.dropwell");
  await well.getByText("No photos yet").waitFor({ timeout: 60000 });
  await well.getByRole("button", { name: "Choose Folder…" }).click();
  await answerPicker(origin, [folder]);
}

// An instant of the made-up shoot's day (3 June 2024) in the phones' local time, two hours east
// of UTC, as the stand-in's journals keep it.
export const shootAt = (hhmmss) => Date.parse(`2024-06-03T${hhmmss}+02:00`);

// The browser host alone (no stand-in) on a fresh data folder, and Chromium; the test is skipped
// (exit 77) when a tool is missing. `start` and `stop` go to the test's before and after.
export async function hostOnly(prefix) {
  const { existsSync } = await import("node:fs");
  const hostProgram = process.env.PEXA_HOST;
  const web = process.env.PEXA_WEB;
  const browserPath = process.env.PEXA_CHROMIUM ?? "/usr/bin/chromium";
  if (!hostProgram || !web || !existsSync(join(web, "node_modules", "playwright-core")) || !existsSync(browserPath)) {
    console.log("the host, the page's tools or Chromium are missing (scripts/install-deps installs them)");
    process.exit(77);
  }
  const { chromium } = await import(join(web, "node_modules", "playwright-core", "index.mjs"));
  const { spawn } = await import("node:child_process");
  const work = mkdtempSync(join(tmpdir(), prefix));
  const running = { work, data: join(work, "data"), host: null, origin: null, browser: null };
  running.start = async () => {
    running.host = spawn(hostProgram, ["--port", "0", "--data", running.data], { stdio: ["ignore", "pipe", "inherit"] });
    running.origin = await listening(running.host, "host");
    running.browser = await launchChromium(chromium, browserPath);
  };
  running.stop = () => stopAll(running, work);
  return running;
}

// A calibrated day of Oak School's job "Spring": three people of 4A and 4B with their access codes,
// and a phone's pass at 10:00 then a tap of each person five minutes apart, its session ended.
export const calibratedPeople = [
  { id: 901, firstName: "Ada", lastName: "Lane", group: "4A" },
  { id: 902, firstName: "Bea", lastName: "Moor", group: "4A" },
  { id: 903, firstName: "Cy", lastName: "Nash", group: "4B" },
];
async function seedCalibratedDay(platform, studio, job) {
  const people = calibratedPeople;
  await post(platform, "/_standin/client", { id: 501, name: "Oak School" });
  await post(platform, "/_standin/job", {
    id: job,
    name: "Spring",
    status: "created",
    client: 501,
    subjects: people,
    codes: people.map((p) => ({ id: 5000 + p.id, subject: p.id, code: `CODEX${p.id}` })),
  });
  await post(platform, "/_standin/mailbox", {
    studio,
    job,
    pageSize: 64,
    devices: ["phone-a"],
    closed: true,
    marks: [{ device: "phone-a", atMs: shootAt("10:00:00") }],
    taps: people.map((p, i) => ({ device: "phone-a", subject: p.id, wallMs: shootAt(`10:${String(5 + 5 * i).padStart(2, "0")}:00`) })),
  });
}

// The day's photos in `folder`: the camera runs 90 s slow, so its photo of the phone's screen at
// 09:58:30 shows 10:00:00; then one photo of each person, ten seconds after their tap.
export async function shootCalibratedDay(browser, platform, folder, job) {
  mkdirSync(folder, { recursive: true });
  const qr = await (await fetch(`${platform}/_standin/qr?text=${screenText(shootAt("10:00:00"), sessionCode("phone-a", job))}`)).json();
  writeFileSync(join(folder, "IMG_0999.JPG"), await drawnCameraJpeg(browser, 800, 600, "EOS R6", "BODY-1", "2024:06:03 09:58:30", { qr }));
  for (const [i, t] of ["10:03:40", "10:08:40", "10:13:40"].entries()) {
    writeFileSync(join(folder, `IMG_${1000 + i}.JPG`), await drawnCameraJpeg(browser, 640, 480, "EOS R6", "BODY-1", `2024:06:03 ${t}`));
  }
  return folder;
}
