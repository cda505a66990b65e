// The layout check: every screen as a person sees it. `layoutFaults` runs inside the page (handed
// over as its source text, so Playwright's evaluate and WebDriver's execute both run it) and answers
// a list of what a person would see wrong, each a readable line: two texts drawn over each other,
// two texts running together, a label cut off, a button with neither a word nor a symbol, a title
// bar or search field that scrolls away with a list. `checkLayout` reads it at the window's default
// size and at a small one, keeps a picture of each, and fails with the list.
import { mkdirSync } from "node:fs";
import { basename, join } from "node:path";

// The window's default size, and the small size every screen still has to fit.
export const LAYOUT_SIZES = [
  { width: 1180, height: 800 },
  { width: 800, height: 600 },
];

// Runs in the page: no closure, nothing from outside. `options.scrolls` (default true) scrolls
// each scrolling list to its end and back to see that the title bar and the search field stay;
// buttons matching `options.pictures` are pictures (a photo's tile), not controls needing a label.
export function layoutFaults(options = {}) {
  // Read only a screen at rest: while a picture in view or a symbol is still arriving, or something
  // moves, the answer is null and the caller waits again.
  const inView = (e) => {
    const r = e.getBoundingClientRect();
    return r.bottom > 0 && r.right > 0 && r.top < innerHeight && r.left < innerWidth;
  };
  if (
    [...document.images].some((i) => !i.complete && i.getAttribute("src") && inView(i)) ||
    document.querySelector(".system-symbol[data-asking]") ||
    document.getAnimations().some((a) => a.playState === "running" && a.effect?.getComputedTiming().iterations !== Infinity)
  )
    return null;
  const scrolls = options.scrolls !== false;
  const faults = [];
  const styles = new Map();
  const style = (e) => {
    let s = styles.get(e);
    if (!s) styles.set(e, (s = getComputedStyle(e)));
    return s;
  };
  const round = (n) => Math.round(n);
  const boxOf = (r) => `[${round(r.left)},${round(r.top)} ${round(r.right - r.left)}×${round(r.bottom - r.top)}]`;
  const path = (e) => {
    const parts = [];
    for (let n = e; n && n.nodeType === 1 && n !== document.body && parts.length < 4; n = n.parentElement) {
      let s = n.localName;
      if (n.id) s += `#${n.id}`;
      const classes = [...n.classList].slice(0, 2);
      if (classes.length) s += `.${classes.join(".")}`;
      const label = n.getAttribute("aria-label");
      if (label) s += `[aria-label="${label.slice(0, 40)}"]`;
      parts.unshift(s);
      if (n.id) break;
    }
    return parts.join(" > ");
  };
  const words = (t) => t.replace(/\s+/g, " ").trim().slice(0, 70);
  const inked = /[^\s\u200b\u200c\u200d\u2060\ufeff]/;
  const meet = (a, b) => ({
    left: Math.max(a.left, b.left),
    top: Math.max(a.top, b.top),
    right: Math.min(a.right, b.right),
    bottom: Math.min(a.bottom, b.bottom),
  });
  const empty = (r) => r.right - r.left < 1 || r.bottom - r.top < 1;
  const plain = (r) => ({ left: r.left, top: r.top, right: r.right, bottom: r.bottom });

  // The layer an element is drawn in: a dialog or popover of the top layer, a fixed or sticky box,
  // or a box lifted with a z-index over its neighbours; otherwise the page. Texts are compared only
  // with texts of the same layer, and a layer above clips none below.
  const layers = new Map();
  const opensLayer = (e) => {
    if (e.localName === "dialog" && e.open) return true;
    try {
      if (e.matches(":popover-open")) return true;
    } catch {
      // An engine without popovers has none open.
    }
    const s = style(e);
    return s.position === "fixed" || s.position === "sticky" || (s.position === "absolute" && s.zIndex !== "auto");
  };
  const layerOf = (e) => {
    if (!e || e === document.documentElement) return document.documentElement;
    let l = layers.get(e);
    if (l === undefined) layers.set(e, (l = opensLayer(e) ? e : layerOf(e.parentElement)));
    return l;
  };

  // The part of the window an element can paint into: the window cut by every box above it (up
  // to its layer) that clips what overflows it, each kept as a cutter (`scrolls` where it is a list
  // that scrolls).
  const window_ = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
  const sheetUp = document.querySelector("dialog:modal") !== null;
  const clips = new Map();
  const clipOf = (e) => {
    if (!e || e === document.documentElement) return { rect: window_, cutters: [] };
    let c = clips.get(e);
    if (c) return c;
    const above = opensLayer(e) ? { rect: window_, cutters: [] } : clipOf(e.parentElement);
    const s = style(e);
    // Paint containment clips what overflows the box as a hidden overflow does.
    const paints = /paint|strict|content/.test(s.contain ?? "");
    const clipsX = s.overflowX !== "visible" || paints;
    const clipsY = s.overflowY !== "visible" || paints;
    const hides = s.clip !== "auto" && s.clip !== "" && s.position === "absolute";
    if (clipsX || clipsY || hides || s.clipPath !== "none") {
      const r = e.getBoundingClientRect();
      const inner = {
        left: clipsX || hides ? r.left + e.clientLeft : -Infinity,
        top: clipsY || hides ? r.top + e.clientTop : -Infinity,
        right: clipsX || hides ? r.left + e.clientLeft + (hides ? 0 : e.clientWidth) : Infinity,
        bottom: clipsY || hides ? r.top + e.clientTop + (hides ? 0 : e.clientHeight) : Infinity,
      };
      if (s.clipPath !== "none" && s.clipPath.startsWith("inset(50%")) inner.right = inner.left;
      // A list under an open sheet may be held still for the sheet; it scrolls again once the sheet
      // is gone.
      const held = sheetUp && !e.closest("dialog:modal") && s.overflowX === "hidden" && s.overflowY === "hidden" && (e.scrollHeight > e.clientHeight + 1 || e.scrollWidth > e.clientWidth + 1);
      const scrolls = /auto|scroll/.test(s.overflowX) || /auto|scroll/.test(s.overflowY) || held;
      c = { rect: meet(above.rect, inner), cutters: [...above.cutters, { e, rect: inner, scrolls }] };
    } else c = above;
    clips.set(e, c);
    return c;
  };

  const seen = (e) => {
    for (let n = e; n && n !== document.documentElement; n = n.parentElement) {
      const s = style(n);
      if (s.display === "none" || Number(s.opacity) === 0) return false;
    }
    const s = style(e);
    if (s.visibility !== "visible") return false;
    // The body of a closed disclosure is laid out but not drawn.
    const closed = e.closest("details:not([open])");
    if (closed && !closed.querySelector(":scope > summary")?.contains(e)) return false;
    if (s.display === "contents") return e.parentElement ? seen(e.parentElement) : true;
    return !empty(meet(plain(e.getBoundingClientRect()), clipOf(e).rect));
  };

  // Every text a person reads: a text node's lines, or a field's box (its placeholder measured in
  // its font, to see that it fits).
  const texts = [];
  const ruler = document.createElement("canvas").getContext("2d");
  const fieldTypes = /^(text|search|email|password|number|tel|url|)$/;
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  const owners = new Set();
  for (let t = walker.nextNode(); t; t = walker.nextNode()) {
    const e = t.parentElement;
    if (!e || !inked.test(t.data) || /^(script|style|noscript|template|option|title)$/.test(e.localName)) continue;
    if (e.closest("svg, select, textarea")) continue;
    if (!owners.has(e) && !seen(e)) continue;
    owners.add(e);
    range.selectNodeContents(t);
    const lines = [...range.getClientRects()].filter((r) => r.width > 0.5 && r.height > 0.5).map(plain);
    if (lines.length === 0) continue;
    // A space at either end stands between this text and its neighbour.
    texts.push({ e, node: t, lines, text: words(t.data), first: t.data[0], last: t.data.at(-1) });
  }
  for (const e of document.querySelectorAll("input, textarea, select")) {
    if (e.localName === "input" && !fieldTypes.test(e.type)) continue;
    if (!seen(e)) continue;
    const s = style(e);
    const shown = e.localName === "select" ? e.selectedOptions[0]?.textContent ?? "" : e.value || e.placeholder || "";
    if (!inked.test(shown)) continue;
    const r = e.getBoundingClientRect();
    const left = r.left + parseFloat(s.borderLeftWidth) + parseFloat(s.paddingLeft);
    const right = r.right - parseFloat(s.borderRightWidth) - parseFloat(s.paddingRight);
    const top = r.top + parseFloat(s.borderTopWidth) + parseFloat(s.paddingTop);
    const bottom = r.bottom - parseFloat(s.borderBottomWidth) - parseFloat(s.paddingBottom);
    ruler.font = `${s.fontStyle} ${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
    const wide = ruler.measureText(shown).width;
    // Nothing else is written inside a field: its whole box is its text's.
    texts.push({ e, lines: [{ left, top, right, bottom }], text: words(shown), field: true });
    // A placeholder is the field's label: cut, it no longer says what the field is for.
    if (!e.value && e.placeholder && wide > right - left + 1)
      faults.push(`cut: the placeholder "${words(e.placeholder)}" of ${path(e)} needs ${round(wide)}px, the field shows ${round(right - left)}px ${boxOf(r)}`);
  }

  // Two texts are drawn over each other: lines of unrelated elements of one layer that cross by
  // more than a sliver (a line's box is taller than its ink, so stacked lines may touch).
  const related = (a, b) => a === b || a.contains(b) || b.contains(a);
  const items = [];
  for (const t of texts) {
    const clip = clipOf(t.e).rect;
    t.shown = t.lines.map((l) => meet(l, clip)).filter((l) => !empty(l));
    t.layer = layerOf(t.e);
    for (const l of t.shown) items.push({ t, l });
  }
  items.sort((a, b) => a.l.top - b.l.top);
  const said = new Set();
  const once = (key, line) => {
    if (said.has(key)) return;
    said.add(key);
    faults.push(line);
  };
  const letter = /[\p{L}\p{N}]/u;
  const sentenceEnd = /[.,;:!?…)]/u;
  const inlineWords = /^(mark|b|strong|em|i|u|s|small|sub|sup|code|kbd|abbr|q|a|time|var|samp|dfn|cite)$/;
  for (let i = 0; i < items.length; i++) {
    const a = items[i];
    for (let j = i + 1; j < items.length && items[j].l.top < a.l.bottom; j++) {
      const b = items[j];
      if (a.t === b.t || a.t.layer !== b.t.layer) continue;
      const x = Math.min(a.l.right, b.l.right) - Math.max(a.l.left, b.l.left);
      const y = Math.min(a.l.bottom, b.l.bottom) - Math.max(a.l.top, b.l.top);
      const tall = Math.min(a.l.bottom - a.l.top, b.l.bottom - b.l.top);
      if (x > 2 && y > Math.max(2, tall * 0.25) && !related(a.t.e, b.t.e)) {
        once(`o ${texts.indexOf(a.t)} ${texts.indexOf(b.t)}`, `overlap: "${a.t.text}" ${path(a.t.e)} ${boxOf(a.l)} and "${b.t.text}" ${path(b.t.e)} ${boxOf(b.l)}`);
        continue;
      }
      // Two texts on one line with no room between them read as one word: "all calibratedCalibrated"
      // (texts of one element and the elements inside it included: a link after a sentence).
      if (y < tall * 0.5 || a.t.field || b.t.field || a.t.e === b.t.e) continue;
      const [l, r] = a.l.left <= b.l.left ? [a, b] : [b, a];
      const gap = r.l.left - l.l.right;
      if (gap < -2 || gap > 1.5) continue;
      if (l.l !== l.t.shown.at(-1) || r.l !== r.t.shown[0]) continue;
      // A word runs into the next, or a sentence's stop into the next word ("under it.Learn More");
      // a word carried on by a highlight or an emphasis ("<mark>Lin</mark>den") is meant.
      const stop = sentenceEnd.test(l.t.last);
      if (!(letter.test(l.t.last) || stop) || !letter.test(r.t.first)) continue;
      if (!stop && (inlineWords.test(l.t.e.localName) || inlineWords.test(r.t.e.localName))) continue;
      once(`r ${texts.indexOf(l.t)} ${texts.indexOf(r.t)}`, `run together: "${l.t.text}" ${path(l.t.e)} ${boxOf(l.l)} runs into "${r.t.text}" ${path(r.t.e)} ${boxOf(r.l)}`);
    }
  }
  // Two texts of one element written side by side with nothing between them: `{a}{b}`.
  for (const t of texts) {
    const next = t.node?.nextSibling;
    if (next?.nodeType !== 3 || !inked.test(next.data)) continue;
    if (letter.test(t.node.data.at(-1) ?? "") && letter.test(next.data[0]))
      faults.push(`run together: "${t.text}" and "${words(next.data)}" are written without a space in ${path(t.e)}`);
  }

  // A label is cut: it is wider (or taller) than the box that hides its overflow, with no ellipsis
  // meant, or a box above it hides part of it. A box that scrolls hides only what is scrolled away.
  for (const t of texts) {
    if (t.field) continue;
    const e = t.e;
    const s = style(e);
    const ellipsis = s.textOverflow === "ellipsis";
    const clamped = s.webkitLineClamp !== undefined && s.webkitLineClamp !== "none" && s.webkitLineClamp !== "";
    if (s.overflowX !== "visible" && !/auto|scroll/.test(s.overflowX) && !ellipsis && e.scrollWidth > e.clientWidth + 1)
      once(`c ${texts.indexOf(t)}`, `cut: "${t.text}" ${path(e)} needs ${e.scrollWidth}px across, shows ${e.clientWidth}px ${boxOf(e.getBoundingClientRect())}`);
    else if (s.overflowY !== "visible" && !/auto|scroll/.test(s.overflowY) && !clamped && e.scrollHeight > e.clientHeight + 1 && e.clientHeight > 0)
      once(`c ${texts.indexOf(t)}`, `cut: "${t.text}" ${path(e)} needs ${e.scrollHeight}px down, shows ${e.clientHeight}px ${boxOf(e.getBoundingClientRect())}`);
    else {
      const { cutters } = clipOf(e);
      for (const l of t.lines) {
        const exceeds = (r) => l.left < r.left - 1 || l.right > r.right + 1 || l.top < r.top - 1 || l.bottom > r.bottom + 1;
        // Scrolled partly out of its list, a line is only waiting to be scrolled to.
        if (cutters.some((c) => c.scrolls && exceeds(c.rect))) continue;
        const hider = cutters.find((c) => style(c.e).textOverflow !== "ellipsis" && !empty(meet(l, c.rect)) && exceeds(c.rect));
        // What the boxes above leave of the line, the window aside.
        const drawn = cutters.reduce((r, c) => meet(r, c.rect), l);
        const outside = !hider && !empty(drawn) && (drawn.right > window_.right + 1 || drawn.left < -1);
        if (!hider && !outside) continue;
        once(`c ${texts.indexOf(t)}`, hider
          ? `cut: "${t.text}" ${path(e)} ${boxOf(l)} is cut by ${path(hider.e)} ${boxOf(hider.rect)}`
          : `cut: "${t.text}" ${path(e)} ${boxOf(l)} runs past the window's edge (${innerWidth}px)`);
        break;
      }
    }
  }

  // A label squeezed to nothing (or to its ellipsis alone) by the boxes beside it is gone, ellipsis
  // or not: less than two of its letters' widths are left of it.
  for (const e of document.querySelectorAll("body *")) {
    if (![...e.childNodes].some((n) => n.nodeType === 3 && inked.test(n.data))) continue;
    const s = style(e);
    if (s.overflowX === "visible" || /auto|scroll/.test(s.overflowX) || s.visibility !== "visible") continue;
    const r = e.getBoundingClientRect();
    if (r.height <= 1 || r.bottom <= 0 || r.top >= innerHeight || e.scrollWidth <= e.clientWidth + 1 || s.clipPath !== "none") continue;
    if (e.clientWidth >= 2 * parseFloat(s.fontSize)) continue;
    let shown = true;
    for (let n = e; n && n !== document.documentElement && shown; n = n.parentElement) shown = style(n).display !== "none" && Number(style(n).opacity) !== 0;
    if (shown && !(e.closest("details:not([open])") && !e.closest("summary")))
      faults.push(`cut: "${words(e.textContent)}" ${path(e)} is squeezed to ${e.clientWidth}px of the ${e.scrollWidth}px it needs ${boxOf(r)}`);
  }

  // A control pushed past the window's right edge, where no list scrolls it back into view, is out
  // of reach.
  for (const c of document.querySelectorAll('button, input, select, textarea, [role="button"]')) {
    const r = c.getBoundingClientRect();
    if (r.width < 2 || r.height < 2 || r.right <= innerWidth + 1 || r.bottom <= 0 || r.top >= innerHeight) continue;
    let shown = true;
    for (let n = c; n && n !== document.documentElement && shown; n = n.parentElement) shown = style(n).display !== "none" && Number(style(n).opacity) !== 0 && style(n).visibility === "visible";
    if (!shown || (c.localName === "input" && c.type === "hidden")) continue;
    if (clipOf(c).cutters.some((k) => k.scrolls && /auto|scroll/.test(style(k.e).overflowX))) continue;
    faults.push(`cut: ${path(c)} ${boxOf(r)} runs past the window's edge (${innerWidth}px)`);
  }

  // Under a sheet a box that scrolls draws no scrollbar: one would be a line across the dimmed
  // page. A box that scrolls draws one unless it colours it clear (WebKitGTK's overlay scrollbar
  // is drawn whatever "scrollbar-width" says, and takes no colour: there only a box that stops
  // scrolling draws none).
  const clear = (c) => /^(transparent|rgba\(0, 0, 0, 0\)) (transparent|rgba\(0, 0, 0, 0\))$/.test(c ?? "");
  if (document.querySelector("dialog:modal"))
    for (const e of document.querySelectorAll("body *")) {
      if (e.closest("dialog:modal") || !seen(e)) continue;
      const s = style(e);
      const scrolls = (/auto|scroll/.test(s.overflowY) && e.scrollHeight > e.clientHeight + 1) || (/auto|scroll/.test(s.overflowX) && e.scrollWidth > e.clientWidth + 1);
      if (scrolls && !clear(s.scrollbarColor))
        faults.push(`scrollbar under a sheet: ${path(e)} ${boxOf(e.getBoundingClientRect())} draws its scrollbar across the dimmed page`);
    }

  // A button says what it does: in words a person sees, or with a drawn symbol.
  const drawn = (e) => {
    for (const img of e.querySelectorAll("img")) if (img.complete && img.naturalWidth > 0 && seen(img)) return true;
    for (const svg of e.querySelectorAll("svg")) {
      if (!seen(svg)) continue;
      for (const shape of svg.querySelectorAll("path, rect, circle, ellipse, line, polyline, polygon, use, text")) {
        try {
          const b = shape.getBBox();
          if (b.width > 0 || b.height > 0) return true;
        } catch {
          // A shape that is not drawn has no box.
        }
      }
    }
    // A symbol masked or painted from an image, drawn with a box's borders (a chevron), or written
    // as a glyph before or after a box.
    const inks = (c) => c !== "transparent" && !/^rgba\(.*,\s*0\)$/.test(c);
    for (const n of [e, ...e.querySelectorAll("*")]) {
      const s = style(n);
      const image = s.webkitMaskImage || s.maskImage;
      const painted = (image && image !== "none") || (s.backgroundImage && s.backgroundImage.startsWith("url("));
      const sides = ["Top", "Right", "Bottom", "Left"].filter((side) => parseFloat(s[`border${side}Width`]) > 0 && s[`border${side}Style`] !== "none" && inks(s[`border${side}Color`]));
      const bordered = n !== e && sides.length > 0 && sides.length < 4;
      const glyph = ["::before", "::after"].some((p) => {
        const ps = getComputedStyle(n, p);
        return ps.display !== "none" && ((/^["']/.test(ps.content) && inked.test(ps.content.slice(1, -1))) || ps.content.startsWith("url("));
      });
      if (!(painted || bordered || glyph) || !seen(n)) continue;
      const r = n.getBoundingClientRect();
      if (glyph || (r.width >= 4 && r.height >= 4)) return true;
    }
    return false;
  };
  for (const b of document.querySelectorAll('button, [role="button"], input[type="button"], input[type="submit"]')) {
    // A photo's tile shows the photo, or its place while the picture is made.
    if (options.pictures && b.matches(options.pictures)) continue;
    if (!seen(b)) continue;
    const r = b.getBoundingClientRect();
    if (r.width < 2 || r.height < 2) continue;
    // Half scrolled out of its list, a button shows what it shows once scrolled to.
    const room = clipOf(b).rect;
    if (r.left < room.left - 1 || r.top < room.top - 1 || r.right > room.right + 1 || r.bottom > room.bottom + 1) continue;
    const worded = texts.some((t) => t.shown.length > 0 && b.contains(t.e)) || (b.localName === "input" && inked.test(b.value));
    if (worded || drawn(b)) continue;
    const name = b.getAttribute("aria-label") ?? b.getAttribute("title") ?? "";
    faults.push(`empty button: ${path(b)} ${boxOf(r)} shows neither a word nor a symbol${name ? ` (it is named "${words(name)}")` : ""}`);
  }

  // The title bar and the search field stay where they are while a list scrolls under them.
  if (scrolls) {
    const fixedParts = [...document.querySelectorAll('.titlebar, input[type="search"]')].filter(seen).filter((f, _, all) => !all.some((g) => g !== f && g.contains(f)));
    const scrollers = [document.scrollingElement, ...document.querySelectorAll("body *")].filter((e) => {
      if (!e || e.scrollHeight <= e.clientHeight + 1) return false;
      if (e === document.scrollingElement) return style(document.documentElement).overflowY !== "hidden" && style(document.body).overflowY !== "hidden";
      return /auto|scroll/.test(style(e).overflowY) && seen(e) && fixedParts.some((f) => e.contains(f) || layerOf(e) === layerOf(f));
    });
    for (const s of scrollers) {
      const at = s.scrollTop;
      const before = fixedParts.map((f) => f.getBoundingClientRect());
      s.scrollTop = s.scrollHeight;
      const after = fixedParts.map((f) => f.getBoundingClientRect());
      s.scrollTop = at;
      fixedParts.forEach((f, i) => {
        const moved = Math.abs(before[i].top - after[i].top) > 1 || after[i].bottom <= 0;
        if (moved) faults.push(`scrolls away: ${path(f)} ${boxOf(before[i])} moves to ${boxOf(after[i])} when ${s === document.scrollingElement ? "the window" : path(s)} scrolls`);
      });
    }
  }
  return faults;
}

// The page has settled: the window has the size asked, its fonts, the pictures in view and the
// symbols it asked for are in, nothing moves (an endless spinner aside) and two readings of where
// every text stands, a frame apart, agree. With `explain`, it answers instead what keeps it from
// settling, in words ("" when nothing does), against the last reading taken without it.
export function settled({ width, height, explain = false }) {
  const why = [];
  const stop = () => (explain ? false : why.length > 0);
  if (innerWidth !== width || innerHeight !== height) why.push(`the window is ${innerWidth}×${innerHeight}`);
  if (document.fonts.status !== "loaded") why.push(`the fonts are ${document.fonts.status}`);
  if (stop()) return false;
  for (const a of document.getAnimations()) {
    if (a.playState !== "running" || a.effect?.getComputedTiming().iterations === Infinity) continue;
    why.push(`an animation runs: ${a.animationName ?? a.constructor.name} on ${a.effect?.target?.className ?? "?"}`);
    break;
  }
  if (stop()) return false;
  // A picture in view that is still arriving is not yet what a person sees.
  const arriving = [...document.images].filter((i) => {
    if (i.complete || !i.getAttribute("src")) return false;
    const r = i.getBoundingClientRect();
    return r.bottom > 0 && r.right > 0 && r.top < innerHeight && r.left < innerWidth;
  });
  if (arriving.length > 0) why.push(`${arriving.length} pictures in view are arriving, the first ${arriving[0].getAttribute("src")}`);
  // Nor is a symbol whose drawing the page still asks for.
  if (document.querySelector(".system-symbol[data-asking]")) why.push("a symbol is still asked for");
  if (stop()) return false;
  const marks = [];
  // Only what carries words: a spinner turns forever without moving any of them.
  const was = (window.__pexaLayoutMark ?? "").split(",");
  for (const e of document.querySelectorAll("body *")) {
    if (![...e.childNodes].some((n) => n.nodeType === 3 && n.data.trim() !== "") && !/^(input|textarea|select)$/.test(e.localName)) continue;
    const r = e.getBoundingClientRect();
    const now = [Math.round(r.left), Math.round(r.top), Math.round(r.width)];
    if (explain && now.some((n, j) => String(n) !== was[marks.length + j])) {
      why.push(`"${e.textContent.trim().slice(0, 60)}" stands at ${now.join(",")}, was ${was.slice(marks.length, marks.length + 3).join(",")}`);
      break;
    }
    marks.push(...now);
  }
  if (explain) return why.join("; ");
  const mark = marks.join(",");
  const same = window.__pexaLayoutMark === mark;
  window.__pexaLayoutMark = mark;
  return same;
}

// Waits for the page to settle at `size`; a wait that runs out says what was still moving.
async function waitSettled(page, size) {
  try {
    await page.waitForFunction(settled, size, { timeout: 30_000 });
  } catch (e) {
    const why = await page.evaluate(settled, { ...size, explain: true }).catch(() => "the page did not answer");
    throw new Error(`the page did not settle in 30 s: ${why || "nothing now"}`, { cause: e });
  }
}

const slug = (s) => s.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-|-$/g, "").slice(0, 70);
let taken = 0;

// Reads the layout of the screen as it stands at each of LAYOUT_SIZES, keeps a picture of each in
// `$PEXA_ROAD_OUT/screens` (or `out`), puts the window back at its size and fails with every fault
// found (pictures are named by the test program, a running number, the screen and the size). `page` is Playwright's page or the road's WebDriver page (evaluate, waitForFunction,
// setViewportSize, screenshot). Called once the screen says it is ready.
// With `keep`, the faults are added to that list instead (a road that goes on past them);
// `picture(path)` takes the picture where the page's own screenshot does not serve.
export async function checkLayout(
  page,
  name,
  { out = process.env.PEXA_ROAD_OUT, sizes = LAYOUT_SIZES, scrolls = true, keep = null, pictures = "[data-photo]", picture = (path) => page.screenshot({ path }) } = {},
) {
  const was = await page.evaluate(() => ({ width: innerWidth, height: innerHeight }));
  const found = [];
  try {
    for (const size of sizes) {
      await page.setViewportSize(size);
      await page.evaluate(() => {
        window.__pexaLayoutMark = null;
      });
      // The screen may start moving again between the wait and the reading (an upload's progress,
      // a symbol drawn anew): the reading then answers null, and the wait is taken again.
      const deadline = Date.now() + 30_000;
      let faults = null;
      while (faults === null) {
        if (Date.now() > deadline) throw new Error(`${name} at ${size.width}×${size.height} never came to rest`);
        await waitSettled(page, size);
        faults = await page.evaluate(layoutFaults, { scrolls, pictures });
      }
      found.push(...faults.map((f) => `${size.width}×${size.height}: ${f}`));
      if (out) {
        const dir = join(out, "screens");
        mkdirSync(dir, { recursive: true });
        taken++;
        const run = basename(process.argv[1] ?? "page", ".mjs").replace(/\.test$/, "");
        await picture(join(dir, `${run}-${String(taken).padStart(2, "0")}-${slug(name)}-${size.width}x${size.height}.png`));
      }
    }
  } finally {
    await page.setViewportSize(was);
  }
  if (keep) keep.push(...found.map((f) => `${name}: ${f}`));
  else if (found.length > 0) throw new Error(`the layout of ${name} has ${found.length} faults:\n  ${found.join("\n  ")}`);
}

// Where the job head's controls stand, each as its label and box, once the page has settled at
// the window's size: a head that settled for a width keeps every control where the pointer found
// it whatever the job is doing (a scan starting or ending, a download's steps).
export async function headPlaces(page) {
  const size = await page.evaluate(() => ({ width: innerWidth, height: innerHeight }));
  await page.evaluate(() => {
    window.__pexaLayoutMark = null;
  });
  await waitSettled(page, size);
  return await page.evaluate(() =>
    [...document.querySelectorAll(".job-head > button, .job-head > h1, .job-head > input, .job-head > * > button")]
      .filter((e) => getComputedStyle(e).display !== "none")
      .map((e) => {
        const r = e.getBoundingClientRect();
        const label = e.localName === "h1" ? "the title" : e.localName === "input" ? e.getAttribute("aria-label") : e.textContent.trim() || e.getAttribute("aria-label");
        return `${label} at ${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)}×${Math.round(r.height)}`;
      }),
  );
}

// Fails where the head's controls stand elsewhere than in `before` (from headPlaces).
export async function checkHeadStays(page, before, when) {
  const now = await headPlaces(page);
  if (JSON.stringify(now) !== JSON.stringify(before))
    throw new Error(`the job head's controls moved ${when}:\n  before: ${before.join("\n          ")}\n  now:    ${now.join("\n          ")}`);
}
