// The whole road in the program's own window: WebKitGTK under a virtual display, the real menus,
// and the real keyring on a private session bus (in_window.sh sets those up and runs this file).
// WebKitWebDriver starts the road's build of the program (pexa-desktop-road, the shipped program
// with the platform at the stand-in and its page open to WebDriver) and the steps drive its page
// through the same calls as in Chromium. A picture of the screen is kept after every step in
// $PEXA_ROAD_OUT/screens.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { dirname, join } from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { pastWelcome, until } from "../../web/tests/browser/launch.mjs";
import { road } from "./road.mjs";
import { Page, WebDriverSession } from "./webdriver.mjs";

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

// The folder dialog's title, as the program gives it.
const PICKER_TITLE = "Choose the folders this job's photos were exported to.";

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

// xdotool, on the virtual display: the operator's keys and pointer on the folder dialog.
const xdo = (args) => {
  try {
    return execFileSync("xdotool", args, { encoding: "utf8" });
  } catch {
    return "";
  }
};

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

road(
  {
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
      session = await WebDriverSession.start(base, program, ["--automation", "--platform", platform]);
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
    // exported; the operator selects every folder there and presses Choose.
    async pick(paths) {
      const here = dirname(paths[0]);
      const folders = readdirSync(here, { withFileTypes: true }).filter((e) => e.isDirectory()).map((e) => join(here, e.name));
      if (folders.sort().join("\n") !== [...paths].sort().join("\n")) throw new Error(`selecting all in ${here} picks ${folders}, not ${paths}`);
      let dialog = "";
      await until(() => (dialog = xdo(["search", "--name", PICKER_TITLE]).trim().split("\n")[0]) !== "", "the folder dialog");
      xdo(["windowfocus", "--sync", dialog]);
      // The list is filled once the folder has been read.
      await new Promise((r) => setTimeout(r, 1000));
      xdo(["key", "ctrl+a"]);
      await new Promise((r) => setTimeout(r, 300));
      await this.screen("the folder dialog with both cards selected");
      // Choose is the last button of the row at the dialog's foot.
      const g = Object.fromEntries(xdo(["getwindowgeometry", "--shell", dialog]).trim().split("\n").map((l) => l.split("=")));
      xdo(["mousemove", "--sync", String(Number(g.X) + Number(g.WIDTH) - 50), String(Number(g.Y) + Number(g.HEIGHT) - 20), "click", "1"]);
      await until(() => xdo(["search", "--name", PICKER_TITLE]).trim() === "", "the folder dialog to close", 30000);
    },
    // The right click opens the program's own menu; its row is pressed through the accessibility
    // bus, which the program's toolkit serves on the session bus.
    async choosePopup(open, title) {
      await open();
      const rows = execFileSync("/usr/bin/python3", [join(import.meta.dirname, "menu_row.py"), title, "60"], { encoding: "utf8" });
      return rows.split("\n").filter(Boolean).map((r) => ({ title: r }));
    },
    // The whole virtual screen: the window with its menu bar, and any menu or dialog over it.
    async screen(name) {
      if (!screens) return;
      shown += 1;
      const file = `${String(shown).padStart(2, "0")}-${name.replace(/[^a-z0-9]+/gi, "-").replace(/^-|-$/g, "")}.png`;
      execFileSync("import", ["-window", "root", join(screens, file)]);
    },
    pageErrors: async () => (await session.script("return window.__roadErrors ?? [];")) ?? [],
    async stop() {
      // The program first (WebKitWebDriver's child), then the driver, each waited for.
      if (driver) {
        let children = [];
        try {
          children = execFileSync("pgrep", ["-P", String(driver.pid)], { encoding: "utf8" }).split(/\s+/).filter(Boolean);
        } catch {
          // No child left.
        }
        for (const pid of children) process.kill(Number(pid), "SIGTERM");
        await until(() => children.every(ended), "the program to end", 30000);
        driver.kill();
        await new Promise((r) => (driver.exitCode !== null ? r() : driver.on("exit", r)));
      }
    },
  },
  // PEXA_ROAD_THROUGH names a last step while one is mended; by default the whole road runs.
  { through: process.env.PEXA_ROAD_THROUGH },
);

// What the program keeps secret went into the session's keyring, not a file of its own.
test("the program's key is in the session's keyring", () => {
  const found = execFileSync("secret-tool", ["search", "--all", "xdg:schema", "photo.pexa.Pexa.MasterKey"], { encoding: "utf8" });
  assert.match(found, /^label = Pexa data protection key$/m);
});
