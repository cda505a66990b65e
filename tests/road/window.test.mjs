// The whole road in the program's own window: WebKitGTK under a virtual display, the real menus,
// and the real keyring on a private session bus (in_window.sh sets those up and runs this file).
// WebKitWebDriver starts the road's build of the program (pexa-desktop-road, the shipped program
// with the platform at the stand-in and its page open to WebDriver) and the steps drive its page
// through the same calls as in Chromium. A picture of the screen is kept after every step in
// $PEXA_ROAD_OUT/screens.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { basename, dirname, join } from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { pastWelcome, until } from "../../web/tests/browser/launch.mjs";
import { road } from "./road.mjs";
import { directoryKey } from "./shoot_road.mjs";
import { Page, redone, WebDriverSession } from "./webdriver.mjs";

const program = process.env.PEXA_DESKTOP_ROAD;
if (!program || !existsSync(program) || !process.env.PEXA_STANDIN || !process.env.DISPLAY) {
  console.log("the road's program, the stand-in or the display is missing (run through in_window.sh)");
  process.exit(77);
}
const out = process.env.PEXA_ROAD_OUT;
const screens = out ? join(out, "screens") : null;
if (screens) {
  rmSync(screens, { recursive: true, force: true });
  mkdirSync(screens, { recursive: true });
}

// The folder dialog's title and its accepting button, as the program gives them.
const PICKER_TITLE = "Choose the folders this job's photos were exported to.";
const PICKER_ACCEPT = "Choose";

// A port nobody listens on, for WebKitWebDriver (which takes no port 0).
function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.on("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

let driver;
let session;
let shown = 0;

// Whether the process is gone, or only waits for its parent to collect it.
function ended(pid) {
  try {
    return /^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return true;
  }
}

// Records the presses the page receives and where they landed, in the page as it is now (a page
// loaded again starts its own record): what a failed step shows of whether its presses reached it.
async function watchPresses() {
  await session.script(`if (window.__roadPresses !== undefined) return;
    window.__roadPresses = [];
    const began = performance.now();
    for (const kind of ["pointerdown", "click", "contextmenu"])
      addEventListener(kind, (e) => {
        const t = e.target instanceof Element ? (e.target.closest("button, [role], .tile, a, input") ?? e.target) : null;
        const what = t === null ? String(e.target) : [t.localName, t.getAttribute("aria-label") ?? (t.textContent ?? "").trim().slice(0, 40), t.disabled ? "(dimmed)" : ""].filter(Boolean).join(" ");
        __roadPresses.push(\`\${((performance.now() - began) / 1000).toFixed(1)} s \${kind} at \${Math.round(e.clientX)},\${Math.round(e.clientY)}: \${what}\`);
        if (__roadPresses.length > 40) __roadPresses.shift();
      }, true);
    // The program's commands the page asked for and whether each was answered, beside the presses.
    window.__roadCalls = [];
    const fetched = window.fetch;
    const at = () => ((performance.now() - began) / 1000).toFixed(1);
    window.fetch = (url, init) => {
      const name = String(url).startsWith("ipc:") ? decodeURIComponent(String(url).slice("ipc://localhost/".length)) : null;
      if (name === null) return fetched(url, init);
      const row = { name, asked: at(), answered: null };
      __roadCalls.push(row);
      if (__roadCalls.length > 60) __roadCalls.shift();
      const answer = fetched(url, init);
      answer.then((r) => { row.answered = \`\${at()} s (\${r.status})\`; }, (e) => { row.answered = \`\${at()} s failed: \${e}\`; });
      return answer;
    };`);
}

// The processes `pid` started, each by its number; none when it started none.
function childrenOf(pid) {
  try {
    return execFileSync("pgrep", ["-P", String(pid)], { encoding: "utf8" }).split(/\s+/).filter(Boolean);
  } catch {
    return [];
  }
}

// The threads of the program and of its page's processes, each into a file of `out`: whether the
// program was at rest or stuck when a step waited in vain.
function keepStacks(out) {
  const pids = childrenOf(driver.pid);
  for (const pid of [...pids]) pids.push(...childrenOf(pid));
  for (const pid of pids) {
    const stacks = execFileSync("gdb", ["-p", pid, "-batch", "-ex", "thread apply all bt"], { encoding: "utf8", timeout: 120000, maxBuffer: 64 << 20 });
    writeFileSync(join(out, `stacks-${pid}.txt`), stacks);
  }
  return pids;
}

road(
  {
    lookedUpAgain: () => redone.stale,
    pressedAgain: () => redone.beside,
    async start(work, platform, exported) {
      // The program's data folder, met the welcome already, under a data home of the run's own.
      const home = join(work, "xdg");
      const data = join(home, "photo.pexa.Pexa");
      pastWelcome(data);
      // The desktop's choice that a folder dialog opens in the folder the program started in: the
      // one the cards were exported to.
      const config = join(work, "config");
      mkdirSync(join(config, "glib-2.0", "settings"), { recursive: true });
      writeFileSync(join(config, "glib-2.0", "settings", "keyfile"), "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n");
      const port = await freePort();
      driver = spawn("WebKitWebDriver", [`--port=${port}`], {
        cwd: exported,
        stdio: ["ignore", "inherit", "inherit"],
        env: { ...process.env, XDG_DATA_HOME: home, XDG_CACHE_HOME: join(work, "cache"), XDG_CONFIG_HOME: config, GSETTINGS_BACKEND: "keyfile" },
      });
      const base = `http://127.0.0.1:${port}`;
      await until(async () => (await fetch(`${base}/status`).catch(() => null))?.ok, "WebKitWebDriver");
      session = await WebDriverSession.start(base, program, ["--automation", "--platform", platform, ...(await directoryKey(platform))]);
      return data;
    },
    async open() {
      // Errors the page raises from here on are kept for the last step.
      await session.script(`window.__roadErrors = [];
        addEventListener("error", (e) => __roadErrors.push(String(e.message)));
        addEventListener("unhandledrejection", (e) => __roadErrors.push(String(e.reason)));`);
      return new Page(session);
    },
    // GTK's folder dialog opens in the folder the program started in, where the cards were
    // exported; the operator selects both cards there and presses Choose. The dialog is read and
    // answered through the accessibility bus: its rows are chosen once the folder has been read
    // into the list and the selection is checked before Choose is pressed, however long the
    // dialog takes to open and fill on a busy machine.
    async pick(paths) {
      const here = dirname(paths[0]);
      if (!paths.every((p) => dirname(p) === here)) throw new Error(`the folders ${paths} are not side by side`);
      const names = paths.map((p) => basename(p));
      const dialog = (mode, seconds) =>
        execFileSync("/usr/bin/python3", [join(import.meta.dirname, "folder_dialog.py"), mode, PICKER_TITLE, PICKER_ACCEPT, String(seconds), ...names], {
          encoding: "utf8",
          timeout: (seconds + 30) * 1000,
        });
      dialog("select", 120);
      await this.screen("the folder dialog with both cards selected");
      dialog("choose", 60);
    },
    // The right click opens the program's own menu; its row is pressed through the accessibility
    // bus, which the program's toolkit serves on the session bus. With `enabled` a dim row is not
    // pressed: the menu is closed and null answered.
    async choosePopup(open, title, { enabled = false } = {}) {
      await open();
      const args = [join(import.meta.dirname, "menu_row.py"), title, "60", ...(enabled ? ["enabled"] : [])];
      let rows;
      try {
        rows = execFileSync("/usr/bin/python3", args, { encoding: "utf8" });
      } catch (e) {
        if (enabled && e.status === 2) return null;
        throw e;
      }
      return rows.split("\n").filter(Boolean).map((r) => ({ title: r }));
    },
    // The whole virtual screen: the window with its menu bar, and any menu or dialog over it.
    async screen(name) {
      if (!screens) return;
      shown += 1;
      const file = `${String(shown).padStart(2, "0")}-${name.replace(/[^a-z0-9]+/gi, "-").replace(/^-|-$/g, "")}.png`;
      execFileSync("import", ["-window", "root", join(screens, file)], { timeout: 60000 });
    },
    // The layout check reads every screen; its pictures are grabs of the virtual screen, which
    // answers where the engine's own screenshot may not.
    layout: { picture: async (path) => execFileSync("import", ["-window", "root", path], { timeout: 60000 }) },
    pageErrors: async () => (await session.script("return window.__roadErrors ?? [];")) ?? [],
    beforeStep: watchPresses,
    // What a failed step leaves beside the screens: the presses the page received, whether it
    // still draws, and the threads of the program and its page.
    async failure(out) {
      // The threads first: a page that no longer answers leaves nothing else.
      try {
        console.log(`the threads of processes ${keepStacks(out).join(", ")} are kept in ${out}`);
      } catch (e) {
        console.log(`the threads could not be kept: ${e.message}`);
      }
      const presses = (await session.script("return window.__roadPresses ?? ['(none since the page was loaded again)'];")) ?? [];
      console.log(`the page's last presses:\n  ${presses.join("\n  ")}`);
      const calls = (await session.script("return (window.__roadCalls ?? []).map((c) => `${c.asked} s ${c.name}: ${c.answered ?? 'not answered'}`);")) ?? [];
      console.log(`the page's last commands:\n  ${calls.join("\n  ")}`);
      const state = await session.send("POST", "/execute/async", {
        script: `const done = arguments[0];
          const state = { age: Math.round(performance.now() / 1000), visibility: document.visibilityState, focus: document.hasFocus(), drew: false };
          requestAnimationFrame(() => { state.drew = true; });
          setTimeout(() => done(JSON.stringify(state)), 2000);`,
        args: [],
      });
      console.log(`the page (age in seconds, shown, focused, drew a frame in 2 s): ${state}`);
    },
    async stop() {
      // The program first (WebKitWebDriver's child), then the driver, each waited for.
      if (driver) {
        const children = childrenOf(driver.pid);
        for (const pid of children) process.kill(Number(pid), "SIGTERM");
        // A program that does not end on its own is ended, and the driver with it either way: a
        // process left behind holds CTest's output open and the run with it.
        const stuck = await until(() => children.every(ended), "the program to end", 30000).catch((e) => e);
        if (stuck) for (const pid of children) if (!ended(pid)) process.kill(Number(pid), "SIGKILL");
        driver.kill();
        await new Promise((r) => (driver.exitCode !== null ? r() : driver.on("exit", r)));
        if (stuck) throw stuck;
      }
    },
  },
  // PEXA_ROAD_THROUGH names a last step while one is mended; by default the whole road runs. In a
  // mount namespace of its own (in_window.sh as root) the road gives the cards a small tmpfs.
  { through: process.env.PEXA_ROAD_THROUGH, cardsOn: process.env.PEXA_OWN_MOUNTS === "1" ? "tmpfs" : "disk" },
);

// What the program keeps secret went into the session's keyring, not a file of its own.
test("the program's key is in the session's keyring", () => {
  const found = execFileSync("secret-tool", ["search", "--all", "xdg:schema", "photo.pexa.Pexa.MasterKey"], { encoding: "utf8" });
  assert.match(found, /^label = Pexa data protection key$/m);
});
