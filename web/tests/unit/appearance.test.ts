import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import { applyAppearance, useWindowAppearance, type SystemColors } from "../../src/appearance";
import { commands } from "../../src/bindings";
import { forgetNouns, storeNouns } from "../../src/nouns";
import { LINUX_NOUNS } from "../browser/launch.mjs";

const tone = (n: number) => ({
  accent: `#00000${n}`,
  accentInk: `#11111${n}`,
  selection: `#22222${n}`,
  selectionInk: `#33333${n}`,
  textHighlight: `#44444${n}`,
});
const colors: SystemColors = {
  light: { key: tone(1), unemphasized: tone(2) },
  dark: { key: tone(3), unemphasized: tone(4) },
};

describe("applyAppearance", () => {
  it("takes the accent from the key set and the rest from the tone", () => {
    const root = document.createElement("div");
    applyAppearance(root, colors, false, true, false);
    expect(root.getAttribute("data-window")).toBe("background");
    expect(root.style.getPropertyValue("--accent")).toBe("#000003");
    expect(root.style.getPropertyValue("--chosen")).toBe("#000004");
    expect(root.style.getPropertyValue("--text-highlight")).toBe("#444444");
  });

  it("sets no colour with forced colours active, or with no colours", () => {
    const root = document.createElement("div");
    applyAppearance(root, colors, true, false, false);
    expect(root.style.getPropertyValue("--select")).toBe("#222221");
    applyAppearance(root, colors, true, false, true);
    expect(root.getAttribute("data-window")).toBe("key");
    expect(root.style.length).toBe(0);
    applyAppearance(root, colors, true, false, false);
    applyAppearance(root, null, true, false, false);
    expect(root.style.length).toBe(0);
  });
});

describe("useWindowAppearance", () => {
  it("applies only the answer to the latest in-front question", async () => {
    storeNouns(LINUX_NOUNS);
    const answers: ((front: boolean) => void)[] = [];
    const asked = vi
      .spyOn(commands, "windowInFront")
      .mockImplementation(() => new Promise<boolean>((resolve) => answers.push(resolve)));
    const root = document.documentElement;
    const hook = renderHook(() => useWindowAppearance());
    expect(root.getAttribute("data-window")).toBe("key");
    act(() => {
      window.dispatchEvent(new Event("blur"));
      window.dispatchEvent(new Event("focus"));
    });
    expect(asked).toHaveBeenCalledTimes(2);
    // The later question is answered first; the earlier one's late answer is dropped.
    await act(async () => answers[1](true));
    await act(async () => answers[0](false));
    expect(root.getAttribute("data-window")).toBe("key");
    hook.unmount();
    expect(root.hasAttribute("data-window")).toBe(false);
    asked.mockRestore();
    forgetNouns();
    root.removeAttribute("data-platform");
  });
});
