// The program's own window for the runs that drive it (the window road, the day's waits): the
// road's build of the program started by WebKitWebDriver under the display in_window.sh made, its
// folder dialog and native menus answered through the accessibility bus, pictures of the virtual
// screen, and the program and its driver ended.
import { execFile, execFileSync, spawn, spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { basename, dirname, join } from "node:path";
import { promisify } from "node:util";
import { pastWelcome, until } from "../../web/tests/browser/launch.mjs";
import { directoryKey } from "./shoot_road.mjs";
import { WebDriverSession } from "./webdriver.mjs";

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

// Whether the process is gone, or only waits for its parent to collect it.
export function gone(pid) {
  try {
    return /^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return true;
  }
}

// The processes `pid` started, each by its number; none when it started none.
export function childrenOf(pid) {
  try {
    return execFileSync("pgrep", ["-P", String(pid)], { encoding: "utf8" }).split(/\s+/).filter(Boolean);
  } catch {
    return [];
  }
}

// Starts WebKitWebDriver in `exported` (the folder the cards were exported to, where the folder
// dialog opens) and a session on `program` against the stand-in at `platform`, with a data home of
// `work`'s own whose data folder has met the welcome. Answers the driver's process, the session
// and the program's data folder.
export async function startWindow(work, platform, exported, program) {
  const home = join(work, "xdg");
  const data = join(home, "photo.pexa.Pexa");
  pastWelcome(data);
  // The desktop's choice that a folder dialog opens in the folder the program started in.
  const config = join(work, "config");
  mkdirSync(join(config, "glib-2.0", "settings"), { recursive: true });
  writeFileSync(join(config, "glib-2.0", "settings", "keyfile"), "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n");
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
    cwd: exported,
    stdio: ["ignore", "inherit", "inherit"],
    env: { ...process.env, XDG_DATA_HOME: home, XDG_CACHE_HOME: join(work, "cache"), XDG_CONFIG_HOME: config, GSETTINGS_BACKEND: "keyfile" },
  });
  const base = `http://127.0.0.1:${port}`;
  await until(async () => (await fetch(`${base}/status`).catch(() => null))?.ok, "WebKitWebDriver");
  const session = await WebDriverSession.start(base, program, ["--automation", "--platform", platform, ...(await directoryKey(platform))]);
  return { driver, session, data };
}

// Ends the program (WebKitWebDriver's child), then the driver, each waited for. A program that does
// not end on its own is ended, and the driver with it either way: a process left behind holds the
// run's output open and the run with it.
export async function stopWindow(driver) {
  if (!driver) return;
  const children = childrenOf(driver.pid);
  for (const pid of children) process.kill(Number(pid), "SIGTERM");
  const stuck = await until(() => children.every(gone), "the program to end", 30000).catch((e) => e);
  if (stuck) for (const pid of children) if (!gone(pid)) process.kill(Number(pid), "SIGKILL");
  driver.kill();
  await new Promise((r) => (driver.exitCode !== null ? r() : driver.on("exit", r)));
  if (stuck) throw stuck;
}

// Runs one of the road's accessibility scripts; answers its standard output and the instant (ms
// since 1970) it says it pressed, if it did. Its other words on standard error are passed on.
function accessibility(script, args, seconds) {
  const run = spawnSync("/usr/bin/python3", [join(import.meta.dirname, script), ...args], {
    encoding: "utf8",
    timeout: (seconds + 30) * 1000,
    env: { ...process.env, PEXA_SAY_PRESSED: "1" },
  });
  let pressedAt = null;
  for (const line of (run.stderr ?? "").split("\n").filter(Boolean)) {
    const said = /^pressed at ([\d.]+)$/.exec(line);
    if (said) pressedAt = Number(said[1]);
    else process.stderr.write(`${line}\n`);
  }
  return { status: run.error ? null : run.status, stdout: run.stdout ?? "", pressedAt, error: run.error };
}

// Answers the open folder dialog as the operator does: both cards selected in the folder the dialog
// opened in, `between()` run on the selection, then Choose pressed. Answers the instant of the press.
export async function pickFolders(paths, between = async () => {}) {
  const here = dirname(paths[0]);
  if (!paths.every((p) => dirname(p) === here)) throw new Error(`the folders ${paths} are not side by side`);
  const names = paths.map((p) => basename(p));
  const dialog = (mode, seconds) => {
    const run = accessibility("folder_dialog.py", [mode, PICKER_TITLE, PICKER_ACCEPT, String(seconds), ...names], seconds);
    if (run.status !== 0) throw new Error(`the folder dialog's ${mode} ended ${run.status ?? run.error?.message}`);
    return run.pressedAt;
  };
  dialog("select", 120);
  await between();
  return dialog("choose", 60);
}

// Chooses the row of that title in the native menu `open()` brings up, through the accessibility
// bus. With `enabled` a dim row is not pressed: the menu is closed and null answered. Answers the
// titles of the menu's rows and the instant the row was pressed.
export async function chooseRow(open, title, { enabled = false } = {}) {
  await open();
  const run = accessibility("menu_row.py", [title, "60", ...(enabled ? ["enabled"] : [])], 60);
  if (enabled && run.status === 2) return null;
  if (run.status !== 0) throw new Error(`the menu row ${title} was not pressed (${run.status ?? run.error?.message})`);
  return { rows: run.stdout.split("\n").filter(Boolean).map((r) => ({ title: r })), pressedAt: run.pressedAt };
}

// A picture of the whole virtual screen (the window with its menu bar, and any menu or dialog over
// it), taken by the display's server: the page draws nothing for it.
export const grab = (path) => promisify(execFile)("import", ["-window", "root", path], { timeout: 60000 });
