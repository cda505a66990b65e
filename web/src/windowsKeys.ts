import { platformWord } from "./nouns";

// The keyboard rules of a window on the "windows" platform: browser keys that would reload or
// navigate the page are suppressed, and the menu's Ctrl chords, which never reach the menu
// while the focus is in the page, are handed to the window's menu item handler.

export type KeyOutcome = { kind: "alone" } | { kind: "suppressed" } | { kind: "menu"; item: string };

const BROWSER_KEYS = new Set([
  "browserrefresh",
  "browserback",
  "browserforward",
  "browsersearch",
  "browserfavorites",
  "browserstop",
  "browserhome",
]);
const SHIFT_SUPPRESSED = new Set(["i", "j", "c", "n", "r", "g", "s", "p", "o", "b", "m", "t", "delete"]);
const CTRL_SUPPRESSED = new Set(["=", "0", "r", "p", "s", "u", "g", "d", "e", "h", "j", "o", "n", "t", "k"]);
const CTRL_ITEMS: Record<string, string> = {
  f: "search",
  l: "open-job",
  i: "inspector",
  ",": "settings",
  "+": "zoom-in",
  "-": "zoom-out",
};

type KeyLike = Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "altKey" | "metaKey" | "shiftKey">;

// The key's name: a single character outside ASCII is replaced from the physical key; any
// other name is lower-cased.
export function normaliseKey(event: KeyLike): string {
  const { key, code } = event;
  if ([...key].length === 1 && key.codePointAt(0)! > 0x7f) {
    if (/^Key[A-Z]$/.test(code)) return code.slice(3).toLowerCase();
    if (/^Digit[0-9]$/.test(code)) return code.slice(5);
    if (code === "Comma") return ",";
    if (code === "Minus") return "-";
    if (code === "Equal") return event.shiftKey ? "+" : "=";
    return key.toLowerCase();
  }
  return key.toLowerCase();
}

export function keyOutcome(event: KeyLike): KeyOutcome {
  const key = normaliseKey(event);
  const ctrl = event.ctrlKey;
  const alt = event.altKey;
  const win = event.metaKey;
  if (BROWSER_KEYS.has(key)) return { kind: "suppressed" };
  if (["f3", "f5", "f7", "f12"].includes(key) && !alt && !win) return { kind: "suppressed" };
  if (alt && (key === "arrowleft" || key === "arrowright") && !ctrl) return { kind: "suppressed" };
  if (!ctrl || alt || win) return { kind: "alone" };
  if (event.shiftKey) {
    if (key === "+") return { kind: "menu", item: "zoom-in" };
    if (SHIFT_SUPPRESSED.has(key)) return { kind: "suppressed" };
    return { kind: "alone" };
  }
  const item = CTRL_ITEMS[key];
  if (item) return { kind: "menu", item };
  if (CTRL_SUPPRESSED.has(key)) return { kind: "suppressed" };
  return { kind: "alone" };
}

// Installs the rules on the document, ahead of the page's own handlers.
export function installWindowsKeys(target: Document, pressItem: (item: string) => void): () => void {
  const onKey = (event: KeyboardEvent) => {
    if (platformWord() !== "windows") return;
    const outcome = keyOutcome(event);
    if (outcome.kind === "alone") return;
    event.preventDefault();
    if (outcome.kind !== "menu") return;
    if (event.repeat && outcome.item !== "zoom-in" && outcome.item !== "zoom-out") return;
    pressItem(outcome.item);
  };
  target.addEventListener("keydown", onKey, { capture: true });
  return () => target.removeEventListener("keydown", onKey, { capture: true });
}
