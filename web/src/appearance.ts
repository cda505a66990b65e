import { useEffect } from "react";

import { commands } from "./bindings";
import { platformWord } from "./nouns";

// One tone of the system's colours, as "#rrggbb" texts.
export type ToneColors = {
  accent: string;
  accentInk: string;
  selection: string;
  selectionInk: string;
  textHighlight: string;
};
export type SchemeColors = { key: ToneColors; unemphasized: ToneColors };
export type SystemColors = { light: SchemeColors; dark: SchemeColors };

const PROPERTIES = ["--accent", "--accent-ink", "--chosen", "--chosen-ink", "--select", "--select-ink", "--text-highlight"];

// Marks the window in front or behind and sets, or removes, the seven colour properties.
export function applyAppearance(
  root: HTMLElement,
  colors: SystemColors | null,
  inFront: boolean,
  dark: boolean,
  forced: boolean,
): void {
  root.setAttribute("data-window", inFront ? "key" : "background");
  if (!colors || forced) {
    for (const property of PROPERTIES) root.style.removeProperty(property);
    return;
  }
  const scheme = dark ? colors.dark : colors.light;
  const tone = inFront ? scheme.key : scheme.unemphasized;
  const values = [
    scheme.key.accent,
    scheme.key.accentInk,
    tone.accent,
    tone.accentInk,
    tone.selection,
    tone.selectionInk,
    tone.textHighlight,
  ];
  PROPERTIES.forEach((property, i) => root.style.setProperty(property, values[i]));
}

// The appearance every window's view runs while it is shown: whether the window is in front,
// and the system's colours in the scheme the page is drawn in.
export function useWindowAppearance(): void {
  useEffect(() => {
    const root = document.documentElement;
    const darkQuery = window.matchMedia?.("(prefers-color-scheme: dark)");
    const forcedQuery = window.matchMedia?.("(forced-colors: active)");
    let colors: SystemColors | null = null;
    let inFront = true;
    let live = true;
    let asked = 0;

    const apply = () => {
      if (live) applyAppearance(root, colors, inFront, darkQuery?.matches ?? false, forcedQuery?.matches ?? false);
    };
    const readColors = () => {
      commands.systemColors().then(
        (answer) => {
          colors = answer;
          apply();
        },
        () => {},
      );
    };
    const focusChanged = (payload: boolean) => {
      const settle = (front: boolean) => {
        inFront = front;
        apply();
        if (front) readColors();
      };
      if (platformWord() === "windows") {
        const mine = ++asked;
        commands.windowInFront().then(
          (front) => {
            if (live && mine === asked) settle(front);
          },
          () => {},
        );
      } else {
        settle(payload);
      }
    };
    const onFocus = () => focusChanged(true);
    const onBlur = () => focusChanged(false);

    apply();
    readColors();
    darkQuery?.addEventListener?.("change", apply);
    forcedQuery?.addEventListener?.("change", apply);
    window.addEventListener("focus", onFocus);
    window.addEventListener("blur", onBlur);
    return () => {
      live = false;
      darkQuery?.removeEventListener?.("change", apply);
      forcedQuery?.removeEventListener?.("change", apply);
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("blur", onBlur);
      root.removeAttribute("data-window");
    };
  }, []);
}
