// The whole road in the program's own window: WebKitGTK under a virtual display, the real menus,
// and the real keyring on a private session bus (in_window.sh sets those up and runs this file).
// WebKitWebDriver starts the road's build of the program (pexa-desktop-road, the shipped program
// with the platform at the stand-in and its page open to WebDriver) and the steps drive its page
// through the same calls as in Chromium. A picture of the screen is kept after every step in
// $PEXA_ROAD_OUT/screens.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { road } from "./road.mjs";
import { Page, redone } from "./webdriver.mjs";
import { childrenOf, chooseRow, grab, pickFolders, startWindow, stopWindow } from "./window.mjs";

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

let driver;
let session;
let shown = 0;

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
      const name = String(url).startsWith("ipc:") ? decodeURIComponent(String(url).slice("ipc://localhost/".length).split("?")[0]) : null;
      if (name === null) return fetched(url, init);
      const row = { name, asked: at(), answered: null };
      __roadCalls.push(row);
      if (__roadCalls.length > 60) __roadCalls.shift();
      const answer = fetched(url, init);
      answer.then((r) => { row.answered = \`\${at()} s (\${r.status})\`; }, (e) => { row.answered = \`\${at()} s failed: \${e}\`; });
      return answer;
    };`);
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
      let data;
      ({ driver, session, data } = await startWindow(work, platform, exported, program));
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
      await pickFolders(paths, () => this.screen("the folder dialog with both cards selected"));
    },
    // The right click opens the program's own menu; its row is pressed through the accessibility
    // bus, which the program's toolkit serves on the session bus. With `enabled` a dim row is not
    // pressed: the menu is closed and null answered.
    async choosePopup(open, title, options) {
      return (await chooseRow(open, title, options))?.rows ?? null;
    },
    // The whole virtual screen: the window with its menu bar, and any menu or dialog over it.
    async screen(name) {
      if (!screens) return;
      shown += 1;
      const file = `${String(shown).padStart(2, "0")}-${name.replace(/[^a-z0-9]+/gi, "-").replace(/^-|-$/g, "")}.png`;
      await grab(join(screens, file));
    },
    // The layout check reads every screen; its pictures are grabs of the virtual screen, which
    // answers where the engine's own screenshot may not.
    layout: { picture: grab },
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
      await stopWindow(driver);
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
