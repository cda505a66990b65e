// The layout check catches what a person would see wrong, in Chromium on small pages made for it:
// a clean page passes at both sizes; texts drawn over each other, texts running together, a cut
// label, a button with nothing on it, a scrollbar under a sheet and a title bar that scrolls away
// each fail with their line.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { launchChromium } from "./launch.mjs";
import { checkLayout, settled } from "./layout.mjs";

const web = process.env.PEXA_WEB;
const browserPath = process.env.PEXA_CHROMIUM ?? "/usr/bin/chromium";
if (!web || !existsSync(join(web, "node_modules", "playwright-core")) || !existsSync(browserPath)) {
  console.log("the page's tools or Chromium are missing (scripts/install-deps installs them)");
  process.exit(77);
}
const { chromium } = await import(join(web, "node_modules", "playwright-core", "index.mjs"));

// A window like the product's: a title bar with a search field over a list that scrolls, a sheet
// over the page under its backdrop, a search count beside the field, buttons with words or a symbol.
const SYMBOL = "data:image/svg+xml," + encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><circle cx="8" cy="8" r="6"/></svg>');
const page_ = (body, css = "") => `<!doctype html><html><head><style>
  html, body { margin: 0; height: 100%; font: 14px sans-serif; overflow: hidden; }
  .window { display: flex; flex-direction: column; height: 100%; }
  .titlebar { display: flex; gap: 8px; align-items: center; padding: 4px 8px; flex: none; }
  .list { flex: 1; overflow: auto; }
  .list li { height: 30px; }
  .tally { display: flex; gap: 6px; }
  .more::before { content: "\\00BB"; }
  .chevron { display: inline-block; width: 6px; height: 6px; border-right: 1.5px solid; border-bottom: 1.5px solid; transform: rotate(45deg); }
  .mask { display: inline-block; width: 16px; height: 16px; background: black; -webkit-mask-image: url("${SYMBOL}"); }
  ${css}
</style></head><body>${body}</body></html>`;
const rows = Array.from({ length: 60 }, (_, i) => `<li>Person ${i + 1}</li>`).join("");
const clean = (extra = "", css = "") =>
  page_(
    `<div class="window">
      <div class="titlebar"><button>Back</button><input type="search" placeholder="Find a name"><span>1 of 3</span>
        <button aria-label="More"><svg width="16" height="16"><path d="M2 8h12"/></svg></button>
        <button aria-label="Filter"><img src="${SYMBOL}" alt=""></button>
        <button aria-label="Sort"><i class="mask"></i></button>
        <button aria-label="More controls"><span class="more"></span></button>
        <button aria-label="More ways to finish"><span class="chevron"></span></button></div>
      <p class="tally"><span>2 cameras, all calibrated</span><span>Calibrated per camera per day</span></p>
      <p>Find <mark>Lin</mark>den here.</p>
      <details><summary>Source paths</summary><p style="margin-top: -40px">/shoot/Card A/IMG_0001.JPG</p></details>
      <ul class="list">${rows}</ul>
      ${extra}
    </div>`,
    css,
  );

// A sheet over the list; the list keeps drawing its scrollbar unless the page clears it.
const SHEET = `<dialog id="sheet"><h2>Upload 3 photos?</h2><button>Cancel</button><button>Upload</button></dialog>`;

const cases = [
  { name: "a clean window", html: clean(), faults: [] },
  {
    name: "a clean window under an open sheet",
    html: clean(SHEET, ":root:has(dialog:modal) .list { scrollbar-color: transparent transparent; }"),
    open: "#sheet",
    faults: [],
  },
  {
    name: "a search count drawn over the field",
    html: clean("", ".titlebar span { margin-left: -60px; }"),
    faults: [/overlap: "1 of 3" .*span.* and "Find a name" .*input/],
  },
  {
    name: "a button with no word and a symbol that never loaded",
    html: clean(`<p><button aria-label="Upload options"><img src="data:image/png;base64,AAAA" alt=""></button><button aria-label="Empty"><i></i></button></p>`),
    faults: [/empty button: .*\[aria-label="Upload options"\]/, /empty button: .*\[aria-label="Empty"\]/],
  },
  {
    name: "two texts with no room between them",
    html: clean("", ".tally { display: block; }"),
    faults: [/run together: "2 cameras, all calibrated" .* runs into "Calibrated per camera per day"/],
  },
  {
    name: "a link right after a sentence's stop",
    html: clean(`<p>GotPhoto says they might not show.<button style="padding: 0; border: 0; background: none">Learn More</button></p>`),
    faults: [/run together: "GotPhoto says they might not show\." .* runs into "Learn More"/],
  },
  {
    name: "a label wider than its button",
    html: clean(`<p><button style="width: 60px; overflow: hidden; white-space: nowrap">Write Codes into Photos…</button></p>`),
    faults: [/cut: "Write Codes into Photos…"/],
  },
  {
    name: "a label running out of a box that contains its paint",
    html: clean(`<p><span style="display: inline-block; width: 60px; contain: layout style paint; white-space: nowrap">Write Codes into Photos…</span></p>`),
    faults: [/cut: "Write Codes into Photos…"/],
  },
  {
    name: "a count squeezed out by the title beside it",
    html: clean(`<h1 style="display: flex; width: 300px"><span style="flex: none">Linden School Class Photos</span><span style="flex: 0 60 auto; min-width: 0; overflow: hidden; text-overflow: ellipsis; white-space: nowrap">60 names · 394 photos · 2 cameras</span></h1>`),
    faults: [/cut: "60 names · 394 photos · 2 cameras" .* is squeezed to 0px/],
  },
  {
    name: "a button pushed past the window's edge",
    html: clean(`<p style="display: flex; width: 1400px"><span style="flex: none; width: 1300px">A long line</span><button>Upload</button></p>`),
    faults: [/cut: .*button .* runs past the window's edge/],
  },
  {
    name: "a list's scrollbar drawn under an open sheet",
    html: clean(SHEET),
    open: "#sheet",
    faults: [/scrollbar under a sheet: .*ul\.list/],
  },
  {
    name: "a title bar inside the list that scrolls",
    html: page_(`<div class="list" style="height: 100%"><div class="titlebar"><input type="search" placeholder="Find"></div><ul>${rows}</ul></div>`),
    faults: [/scrolls away: .*titlebar/],
  },
];

let browser;
before(async () => {
  browser = await launchChromium(chromium, browserPath);
});
after(async () => {
  await browser?.close();
});

for (const c of cases) {
  test(c.name, async () => {
    const page = await browser.newPage();
    try {
      await page.setContent(c.html, { waitUntil: "load" });
      if (c.open) await page.evaluate((sel) => document.querySelector(sel).showModal(), c.open);
      let error = null;
      await checkLayout(page, c.name, { out: null }).catch((e) => (error = e));
      const said = error ? error.message.split("\n").slice(1).map((l) => l.trim()) : [];
      if (c.faults.length === 0) assert.deepEqual(said, []);
      // Each fault shows at both sizes, and nothing else does.
      for (const f of c.faults) assert.equal(said.filter((l) => f.test(l)).length, 2, `${f} in:\n${said.join("\n")}`);
      assert.equal(said.length, c.faults.length * 2, said.join("\n"));
    } finally {
      await page.close();
    }
  });
}

// A page that has not settled says why: two readings apart, a text that moved between them is
// named with where it stood and where it stands; a page at rest has nothing to say.
test("what keeps a page from settling is said in words", async () => {
  const page = await browser.newPage();
  try {
    await page.setContent(clean(), { waitUntil: "load" });
    const size = await page.evaluate(() => ({ width: innerWidth, height: innerHeight }));
    assert.equal(await page.evaluate(settled, size), false, "the first reading has nothing to compare with");
    assert.equal(await page.evaluate(settled, size), true);
    assert.equal(await page.evaluate(settled, { ...size, explain: true }), "");
    await page.evaluate(() => (document.querySelector(".tally").style.marginLeft = "40px"));
    assert.match(await page.evaluate(settled, { ...size, explain: true }), /^"2 cameras, all calibrated" stands at \d+,\d+,\d+, was \d+,\d+,\d+$/);
    assert.match(await page.evaluate(settled, { width: size.width + 1, height: size.height, explain: true }), /^the window is \d+×\d+; /);
  } finally {
    await page.close();
  }
});
