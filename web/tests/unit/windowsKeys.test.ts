import { afterEach, describe, expect, it, vi } from "vitest";

import { forgetNouns, storeNouns } from "../../src/nouns";
import { installWindowsKeys, keyOutcome } from "../../src/windowsKeys";
import { LINUX_NOUNS } from "../browser/launch.mjs";

type Press = Partial<Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "altKey" | "metaKey" | "shiftKey">>;
const press = (p: Press) => ({ key: "", code: "", ctrlKey: false, altKey: false, metaKey: false, shiftKey: false, ...p });

describe("keyOutcome", () => {
  it.each<[string, Press, ReturnType<typeof keyOutcome>]>([
    ["browser refresh", { key: "BrowserRefresh" }, { kind: "suppressed" }],
    ["F5", { key: "F5" }, { kind: "suppressed" }],
    ["Alt+F5", { key: "F5", altKey: true }, { kind: "alone" }],
    ["Alt+ArrowLeft", { key: "ArrowLeft", altKey: true }, { kind: "suppressed" }],
    ["Ctrl+Alt+ArrowLeft", { key: "ArrowLeft", altKey: true, ctrlKey: true }, { kind: "alone" }],
    ["a letter", { key: "a" }, { kind: "alone" }],
    ["Ctrl+R", { key: "r", ctrlKey: true }, { kind: "suppressed" }],
    ["Ctrl+F", { key: "f", ctrlKey: true }, { kind: "menu", item: "search" }],
    ["Ctrl+F on another layout", { key: "а", code: "KeyF", ctrlKey: true }, { kind: "menu", item: "search" }],
    ["Ctrl+Comma", { key: ",", ctrlKey: true }, { kind: "menu", item: "settings" }],
    ["Ctrl+L", { key: "L", ctrlKey: true }, { kind: "menu", item: "open-job" }],
    ["Ctrl+I", { key: "i", ctrlKey: true }, { kind: "menu", item: "inspector" }],
    ["Ctrl+Minus", { key: "-", ctrlKey: true }, { kind: "menu", item: "zoom-out" }],
    ["Ctrl+Shift+Plus", { key: "+", ctrlKey: true, shiftKey: true }, { kind: "menu", item: "zoom-in" }],
    ["Ctrl+Shift+I", { key: "I", ctrlKey: true, shiftKey: true }, { kind: "suppressed" }],
    ["Ctrl+Shift+A", { key: "A", ctrlKey: true, shiftKey: true }, { kind: "alone" }],
    ["Ctrl+0", { key: "0", ctrlKey: true }, { kind: "suppressed" }],
    ["Ctrl+C", { key: "c", ctrlKey: true }, { kind: "alone" }],
    ["Ctrl+Alt+F", { key: "f", ctrlKey: true, altKey: true }, { kind: "alone" }],
    ["Ctrl+Windows+F", { key: "f", ctrlKey: true, metaKey: true }, { kind: "alone" }],
    ["Ctrl+Minus on another layout", { key: "ß", code: "Minus", ctrlKey: true }, { kind: "menu", item: "zoom-out" }],
    ["Ctrl+Shift+Equal on another layout", { key: "´", code: "Equal", ctrlKey: true, shiftKey: true }, { kind: "menu", item: "zoom-in" }],
    ["Ctrl+Equal on another layout", { key: "´", code: "Equal", ctrlKey: true }, { kind: "suppressed" }],
  ])("%s", (_name, p, outcome) => {
    expect(keyOutcome(press(p))).toEqual(outcome);
  });
});

describe("installWindowsKeys", () => {
  afterEach(() => forgetNouns());

  it("does nothing before the platform's words arrive, then cancels and presses", () => {
    const pressed = vi.fn();
    const stop = installWindowsKeys(document, pressed);
    const fire = (init: KeyboardEventInit) => {
      const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
      document.body.dispatchEvent(event);
      return event;
    };
    expect(fire({ key: "F5" }).defaultPrevented).toBe(false);

    storeNouns(LINUX_NOUNS);
    expect(fire({ key: "F5" }).defaultPrevented).toBe(true);
    expect(fire({ key: "f", ctrlKey: true }).defaultPrevented).toBe(true);
    fire({ key: "f", ctrlKey: true, repeat: true });
    fire({ key: "+", ctrlKey: true, repeat: true });
    expect(pressed.mock.calls).toEqual([["search"], ["zoom-in"]]);
    stop();
  });
});
