// The part of Playwright's page and locator calls the road makes, over a W3C WebDriver session
// (WebKitWebDriver driving the program's own window). A locator is a chain of lookups resolved in
// the page on every use, as Playwright's are: by CSS, by role and accessible name, by label, by
// text, narrowed by the text it holds, either of two, or the first of them. Clicks and typing go through
// WebDriver's element and action commands, which the engine turns into input events.

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const POLL_MS = 100;
// The longest one WebDriver command may take: a command the program never answers fails the step
// instead of holding the run until CTest's timeout. Two thirds of a step's wait, as the run sets it
// (a program built with a thread checker answers several times slower).
const COMMAND_MS = Math.max(120_000, Math.round((Number(process.env.PEXA_ROAD_WAIT_MS ?? 180_000) * 2) / 3));
// The longest a picture of the page may take.
const SCREENSHOT_MS = 30_000;
// The longest a wait in the page runs in one script (below the session's script timeout).
const SETTLE_PIECE_MS = 20_000;

// A string, or a regular expression as the page can rebuild it.
const pattern = (v) => (v instanceof RegExp ? { source: v.source, flags: v.flags } : v);

// Resolves a chain of lookups in the page; answers the elements found. Sent as the body of a
// WebDriver script, so it must stand alone.
function findInPage(chain) {
  const norm = (s) => (s ?? "").replace(/\s+/g, " ").trim();
  const matches = (text, want, exact) => {
    text = norm(text);
    if (typeof want === "object") return new RegExp(want.source, want.flags).test(text);
    return exact ? text === norm(want) : text.toLowerCase().includes(norm(want).toLowerCase());
  };
  const visible = (e) => {
    const r = e.getBoundingClientRect();
    const style = getComputedStyle(e);
    return r.width > 0 && r.height > 0 && style.visibility !== "hidden";
  };
  // The text of the element's nodes, as Playwright reads it (layout is not asked for: cheap over a
  // whole page).
  const textOf = (e) => norm(e.textContent);
  const byIds = (ids) => ids.split(/\s+/).map((id) => document.getElementById(id)).filter(Boolean);
  const implicit = (e) => {
    const tag = e.localName;
    const type = (e.getAttribute("type") ?? "text").toLowerCase();
    if (tag === "button" || (tag === "input" && ["button", "submit", "reset"].includes(type))) return "button";
    if (tag === "a" && e.hasAttribute("href")) return "link";
    if (tag === "textarea" || (tag === "input" && ["text", "email", "password", "search", "url", "tel"].includes(type))) return "textbox";
    if (tag === "input" && type === "checkbox") return "checkbox";
    if (tag === "input" && type === "radio") return "radio";
    if (tag === "form") return "form";
    if (tag === "dialog") return "dialog";
    if (tag === "section" && (e.hasAttribute("aria-label") || e.hasAttribute("aria-labelledby"))) return "region";
    if (tag === "output") return "status";
    if (tag === "tr") return "row";
    if (tag === "li") return "listitem";
    if (tag === "ul" || tag === "ol") return "list";
    if (tag === "option") return "option";
    if (/^h[1-6]$/.test(tag)) return "heading";
    return null;
  };
  const roleOf = (e) => (e.getAttribute("role") ?? "").split(/\s+/)[0] || implicit(e);
  const labelOf = (e) => {
    if (e.hasAttribute("aria-labelledby")) return byIds(e.getAttribute("aria-labelledby")).map(textOf).join(" ");
    if (e.hasAttribute("aria-label")) return e.getAttribute("aria-label");
    const labels = e.labels ? [...e.labels] : [];
    if (labels.length) return labels.map(textOf).join(" ");
    return null;
  };
  const nameOf = (e) => {
    const label = labelOf(e);
    if (label !== null) return label;
    const role = roleOf(e);
    if (["button", "link", "tab", "option", "row", "treeitem", "heading", "cell", "gridcell", "menuitem", "listitem"].includes(role))
      return textOf(e);
    return e.getAttribute("title") ?? e.getAttribute("placeholder") ?? "";
  };
  const below = (roots, selector) => roots.flatMap((r) => [...r.querySelectorAll(selector)]);
  let found = [document.documentElement];
  for (const step of chain) {
    if (step.kind === "css") found = below(found, step.selector);
    else if (step.kind === "role")
      found = below(found, "*").filter((e) => roleOf(e) === step.role && (step.name === undefined || matches(nameOf(e), step.name, step.exact)));
    else if (step.kind === "label")
      found = below(found, "*").filter((e) => {
        const label = labelOf(e);
        return label !== null && matches(label, step.text, step.exact);
      });
    else if (step.kind === "text") {
      // The deepest elements whose text matches, as Playwright's text lookup answers.
      // The element looked in may be the one (below the page itself).
      const scope = found.filter((e) => e !== document.documentElement);
      const all = [...scope, ...below(found, "*")].filter((e) => !["script", "style", "head"].includes(e.localName) && matches(textOf(e), step.text, step.exact));
      found = all.filter((e) => !all.some((o) => o !== e && e.contains(o)));
    } else if (step.kind === "has-text") found = found.filter((e) => matches(textOf(e), step.text, false));
    else if (step.kind === "nth") found = found.slice(step.n, step.n + 1);
    // Either of two lookups, each from the page, in the order of the page.
    else if (step.kind === "or")
      found = [...findInPage(step.one), ...findInPage(step.other)]
        .map((f) => f.e)
        .sort((a, b) => (a === b ? 0 : a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
    found = [...new Set(found)];
  }
  return found.map((e) => ({ e, shown: visible(e) }));
}

// Elements the page drew anew between the driver's lookup and its use: WebDriver refuses such an
// element ("stale element reference") before it does anything with it, so the lookup is made
// again. Presses that landed beside their element (the page's own click record says where) are
// made again. Both counted for the end table.
export const redone = { stale: 0, beside: 0 };
const isStale = (e) => /stale element reference/.test(e?.message ?? "");

export class WebDriverSession {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  // Starts a session on the program WebKitWebDriver launches.
  static async start(base, binary, args) {
    const r = await call(base, "POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args } } },
    });
    return new WebDriverSession(base, r.sessionId);
  }

  send(method, path, body, ms = COMMAND_MS) {
    return call(this.base, method, `/session/${this.id}${path}`, body, ms);
  }

  script(body, args = []) {
    return this.send("POST", "/execute/sync", { script: body, args });
  }
}

async function call(base, method, path, body, ms = COMMAND_MS) {
  const r = await fetch(`${base}${path}`, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(ms),
  }).catch((e) => {
    throw new Error(`WebDriver ${method} ${path}: ${e.name === "TimeoutError" ? `no answer in ${ms} ms` : e.message}`);
  });
  const answer = await r.json();
  if (r.status !== 200) throw new Error(`WebDriver ${method} ${path}: ${answer.value?.error} ${answer.value?.message ?? ""}`);
  return answer.value;
}

// WebDriver's names of the keys Playwright names otherwise.
const KEYS = { Space: " ", Enter: "\uE007", Escape: "\uE00C", Backspace: "\uE003", Tab: "\uE004" };

export class Page {
  constructor(session) {
    this.session = session;
    // The longest a lookup, a press or a wait of this page waits by default.
    this.timeout = 30000;
    // Keys pressed in the focused element through WebDriver's key actions, which the engine turns
    // into key events: one key (by its character or its name), or a text a key at a time with
    // `delay` ms between the keys.
    this.keyboard = {
      press: (key) => this.keys([...this.stroke(key)]),
      type: (text, { delay = 0 } = {}) => this.keys([...text].flatMap((c, i) => [...(i > 0 && delay > 0 ? [{ type: "pause", duration: delay }] : []), ...this.stroke(c)])),
    };
  }
  setDefaultTimeout(ms) {
    this.timeout = ms;
  }
  stroke(key) {
    const value = KEYS[key] ?? key;
    return [{ type: "keyDown", value }, { type: "keyUp", value }];
  }
  async keys(actions) {
    await this.session.send("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
    await this.session.send("DELETE", "/actions");
  }
  locator(selector, { hasText } = {}) {
    const found = new Locator(this, [{ kind: "css", selector }]);
    return hasText === undefined ? found : found.filter({ hasText });
  }
  getByRole(role, options = {}) {
    return new Locator(this, [roleStep(role, options)]);
  }
  getByLabel(text, options = {}) {
    return new Locator(this, [{ kind: "label", text: pattern(text), exact: !!options.exact }]);
  }
  getByText(text, options = {}) {
    return new Locator(this, [{ kind: "text", text: pattern(text), exact: !!options.exact }]);
  }
  async waitForTimeout(ms) {
    await new Promise((r) => setTimeout(r, ms));
  }
  // Polls the function in the page until it answers a true value.
  async waitForFunction(fn, arg, { timeout = this.timeout } = {}) {
    const deadline = Date.now() + timeout;
    for (;;) {
      if (await this.session.script(`return (${fn})(arguments[0]);`, [arg])) return;
      if (Date.now() > deadline) throw new Error(`waited ${timeout} ms for ${fn}`);
      await this.waitForTimeout(POLL_MS);
    }
  }
  // The function's answer, run in the page with one argument; where it answers a promise, what the
  // promise settles to.
  async evaluate(fn, arg) {
    const answer = await this.session.send("POST", "/execute/async", {
      script: `const done = arguments[arguments.length - 1];
        Promise.resolve().then(() => (${fn})(arguments[0])).then((value) => done({ value: value ?? null }), (e) => done({ thrown: String(e?.stack ?? e) }));`,
      args: [arg ?? null],
    });
    if (answer?.thrown !== undefined) throw new Error(`in the page: ${answer.thrown}`);
    return answer?.value ?? null;
  }
  // The window is sized so that its page has the size asked.
  async setViewportSize({ width, height }) {
    const inner = await this.session.script("return [window.outerWidth - window.innerWidth, window.outerHeight - window.innerHeight];");
    await this.session.send("POST", "/window/rect", { width: width + inner[0], height: height + inner[1] });
  }
  async screenshot({ path }) {
    const { writeFileSync } = await import("node:fs");
    // WebKitWebDriver under a virtual display may never answer a picture: bounded, so that what a
    // failure keeps after it is not held up (the window's screen grab stands for it).
    writeFileSync(path, Buffer.from(await this.session.send("GET", "/screenshot", undefined, SCREENSHOT_MS), "base64"));
  }
}

const roleStep = (role, { name, exact } = {}) => ({ kind: "role", role, name: pattern(name), exact: !!exact });

class Locator {
  constructor(page, chain) {
    this.page = page;
    this.chain = chain;
  }
  more(step) {
    return new Locator(this.page, [...this.chain, ...(Array.isArray(step) ? step : [step])]);
  }
  locator(selector) {
    return selector instanceof Locator ? this.more(selector.chain) : this.more({ kind: "css", selector });
  }
  getByRole(role, options) {
    return this.more(roleStep(role, options));
  }
  getByLabel(text, options = {}) {
    return this.more({ kind: "label", text: pattern(text), exact: !!options.exact });
  }
  getByText(text, options = {}) {
    return this.more({ kind: "text", text: pattern(text), exact: !!options.exact });
  }
  filter({ hasText }) {
    return this.more({ kind: "has-text", text: pattern(hasText) });
  }
  first() {
    return this.more({ kind: "nth", n: 0 });
  }
  or(other) {
    return new Locator(this.page, [{ kind: "or", one: this.chain, other: other.chain }]);
  }

  async resolve() {
    return await this.page.session.script(`return (${findInPage})(arguments[0]);`, [this.chain]);
  }
  // Looks the element up with `take` and hands it to `use`; where the page drew it anew in between,
  // looks it up again, until `timeout` has passed.
  async fresh(take, use, timeout = this.page.timeout) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const id = await take(Math.max(0, deadline - Date.now()));
      try {
        return await use(id);
      } catch (e) {
        if (!isStale(e) || Date.now() > deadline) throw e;
        redone.stale++;
        console.error(`${JSON.stringify(this.chain)} was drawn anew before it was used; it is looked up again`);
      }
    }
  }
  // Waits in the page, for at most `ms`, until the found elements are in the state asked: "one"
  // (exactly one, shown; more than one also ends the wait, as a fault of the step), "visible",
  // "hidden", "attached" or "detached". The page looks again as soon as it changes, so a state
  // that lasts a moment (a progress count, a passing sentence) is met as it is drawn, not missed
  // between two polls. Answers the elements found then, or null when the time ran out.
  async settle(state, ms) {
    const wait = function (chain, state, ms, done) {
      const met = (found) => {
        const shown = found.some((f) => f.shown);
        if (state === "one") return found.length > 1 || (found.length === 1 && found[0].shown);
        if (state === "visible") return shown;
        if (state === "hidden") return !shown;
        if (state === "detached") return found.length === 0;
        return found.length > 0;
      };
      const look = () => {
        const found = findInPage(chain);
        return met(found) ? found : null;
      };
      let found = look();
      if (found) {
        done(found);
        return;
      }
      let pending = false;
      let timer;
      const observer = new MutationObserver(() => {
        if (pending) return;
        pending = true;
        // Changes that come together are looked at once.
        setTimeout(() => {
          pending = false;
          if ((found = look())) {
            observer.disconnect();
            clearTimeout(timer);
            done(found);
          }
        }, 0);
      });
      observer.observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
      timer = setTimeout(() => {
        observer.disconnect();
        done(null);
      }, ms);
    };
    const deadline = Date.now() + ms;
    for (;;) {
      // In pieces shorter than the session's script timeout; a visibility change that no
      // mutation shows (a style sheet's) is met at the next piece.
      const piece = Math.max(0, Math.min(SETTLE_PIECE_MS, deadline - Date.now()));
      const found = await this.page.session.send("POST", "/execute/async", {
        // Nothing is returned: the wait answers through the callback WebDriver appends.
        script: `const findInPage = ${findInPage}; (${wait})(arguments[0], arguments[1], arguments[2], arguments[3]);`,
        args: [this.chain, state, piece],
      });
      if (found) return found;
      if (Date.now() >= deadline) return null;
    }
  }
  // The one element the locator names, once it is shown (Playwright's strictness: more than one
  // is a fault of the step).
  async element(timeout = this.page.timeout) {
    const found = await this.settle("one", timeout);
    if (!found) throw new Error(`waited ${timeout} ms for ${JSON.stringify(this.chain)}`);
    if (found.length > 1) throw new Error(`${JSON.stringify(this.chain)} names ${found.length} elements`);
    return found[0].e[ELEMENT];
  }
  async waitFor({ state = "visible", timeout = this.page.timeout } = {}) {
    if (!(await this.settle(state, timeout))) throw new Error(`waited ${timeout} ms for ${JSON.stringify(this.chain)} to be ${state}`);
  }
  async isVisible() {
    const found = await this.resolve();
    return found.length > 0 && found[0].shown;
  }
  // The one element the locator names, in view, once a press on its middle reaches it: it has
  // kept its place over two frames and nothing else is drawn over its middle. A press aimed at an
  // element that is still moving (a list still filling above it, a screen drawn again) lands on
  // whatever comes to lie there instead, and the step waits on an answer that never comes.
  async target(timeout = this.page.timeout) {
    const deadline = Date.now() + timeout;
    const settled = function (e, done) {
      e.scrollIntoView({ block: "center", inline: "nearest" });
      const box = () => {
        const r = e.getBoundingClientRect();
        return [r.x, r.y, r.width, r.height].join(" ");
      };
      const first = box();
      let answered = false;
      const answer = () => {
        if (answered) return;
        answered = true;
        if (!e.isConnected || box() !== first) return done("moving");
        const r = e.getBoundingClientRect();
        const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
        done(hit !== null && (hit === e || e.contains(hit)) ? "ready" : "covered");
      };
      requestAnimationFrame(() => requestAnimationFrame(answer));
      // A view that draws no frames just now is looked at after as long.
      setTimeout(answer, 100);
    };
    for (;;) {
      const [id, state] = await this.fresh(
        (ms) => this.element(ms),
        async (id) => [
          id,
          await this.page.session.send("POST", "/execute/async", {
            script: `(${settled})(arguments[0], arguments[1]);`,
            args: [{ [ELEMENT]: id }],
          }),
        ],
        Math.max(0, deadline - Date.now()),
      );
      if (state === "ready") return id;
      if (Date.now() > deadline) throw new Error(`${JSON.stringify(this.chain)} was still ${state} after ${timeout} ms`);
      await this.page.waitForTimeout(POLL_MS);
    }
  }
  // A left press that lands beside the element, on what holds it (the element moved between the
  // aim and the press: a picture above it arrived, say), did nothing; it is aimed and made again,
  // as an operator would. A press that lands on anything else is left to the step's own checks.
  async click({ button = "left", timeout } = {}) {
    if (button !== "left") return void (await this.fresh((ms) => this.target(ms), (id) => this.pointer(id, button === "right" ? 2 : 1, 1), timeout));
    for (let pressed = 1; ; pressed++) {
      await this.fresh((ms) => this.target(ms), (id) => this.press(id), timeout);
      const beside = await this.page.session.script(
        `const aim = window.__roadAim;
        if (aim === undefined) return null;
        removeEventListener("click", aim.heard, true);
        delete window.__roadAim;
        return aim.beside;`,
      );
      if (!beside || pressed === 3) return;
      redone.beside++;
      console.error(`a press on ${JSON.stringify(this.chain)} landed beside it (on ${beside}); it is made again`);
    }
  }
  // Listens for where the press lands, then presses the element's middle.
  async press(id) {
    await this.page.session.script(
      `if (window.__roadAim !== undefined) removeEventListener("click", window.__roadAim.heard, true);
      const aimed = arguments[0];
      const aim = { beside: null };
      aim.heard = (e) => {
        if (aim.beside !== null || !(e.target instanceof Element)) return;
        aim.beside = aimed.contains(e.target) || !e.target.contains(aimed) ? "" : e.target.localName + " " + (e.target.textContent ?? "").trim().slice(0, 40);
      };
      window.__roadAim = aim;
      addEventListener("click", aim.heard, true);`,
      [{ [ELEMENT]: id }],
    );
    await this.page.session.send("POST", `/element/${id}/click`, {});
  }
  async dblclick({ timeout } = {}) {
    await this.fresh((ms) => this.target(ms), (id) => this.pointer(id, 0, 2), timeout);
  }
  // Moves the pointer to the middle of the element (scrolled into view by `target`) and presses the
  // button (0 left, 1 middle, 2 right) `times` over.
  async pointer(id, button, times) {
    const presses = [];
    for (let i = 0; i < times; i++) presses.push({ type: "pointerDown", button }, { type: "pointerUp", button });
    await this.page.session.send("POST", "/actions", {
      actions: [
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions: [{ type: "pointerMove", duration: 0, origin: { [ELEMENT]: id }, x: 0, y: 0 }, ...presses],
        },
      ],
    });
    await this.page.session.send("DELETE", "/actions");
  }
  // Empties the field and types the text; an empty text is a space typed and taken back, so that
  // the page hears the field change.
  // Types `text` over whatever the field holds, as an operator does: everything in it selected,
  // then typed over (or deleted). WebDriver's own clear empties the field without an input event,
  // so a page that keeps the field's text in its state can draw the old text back between the
  // clear and the typing, and the typing lands after it. The field is then read back until it
  // holds the text (the page folds case in some fields, nothing else).
  async fill(text, { timeout = this.page.timeout } = {}) {
    await this.fresh(
      (ms) => this.element(ms),
      async (id) => {
        await this.page.session.script("arguments[0].focus(); arguments[0].select();", [{ [ELEMENT]: id }]);
        await this.page.session.send("POST", `/element/${id}/value`, { text: text === "" ? "\uE003" : text });
        const deadline = Date.now() + timeout;
        for (;;) {
          const held = await this.page.session.script("return arguments[0].value;", [{ [ELEMENT]: id }]);
          if (typeof held !== "string" || held.toLowerCase() === text.toLowerCase()) return;
          if (Date.now() > deadline) throw new Error(`${JSON.stringify(this.chain)} holds ${JSON.stringify(held)} after ${JSON.stringify(text)} was typed over it`);
          await this.page.waitForTimeout(POLL_MS);
        }
      },
      timeout,
    );
  }
  async innerText({ timeout } = {}) {
    return await this.fresh((ms) => this.element(ms), (id) => this.page.session.script("return arguments[0].innerText;", [{ [ELEMENT]: id }]), timeout);
  }
  async getAttribute(name, { timeout } = {}) {
    return await this.fresh(
      (ms) => this.element(ms),
      (id) => this.page.session.send("GET", `/element/${id}/attribute/${encodeURIComponent(name)}`),
      timeout,
    );
  }
  async scrollIntoViewIfNeeded({ timeout } = {}) {
    await this.fresh(
      (ms) => this.element(ms),
      (id) => this.page.session.script("arguments[0].scrollIntoView({ block: 'nearest' });", [{ [ELEMENT]: id }]),
      timeout,
    );
  }
  // Found and handed over in the page itself: the engine in the window hands the script no element
  // passed inside a list of arguments.
  async evaluateAll(fn) {
    return await this.page.session.script(`return (${fn})((${findInPage})(arguments[0]).map((f) => f.e));`, [this.chain]);
  }
}
