// The member directory: asked for once the main window knows its words, and again on every focus.
// The last reading is kept for the screens that show it; a null answer changes nothing.
import { useEffect } from "react";

import { commands, type DirectoryReading } from "../bindings";

let held: DirectoryReading | null = null;
const listeners = new Set<(r: DirectoryReading) => void>();

/** The latest non-null reading this window heard, if any; the tests read it, the page listens instead. @internal */
export function heldDirectory(): DirectoryReading | null {
  return held;
}

// Hears every later non-null reading; answers the function that stops hearing.
export function onDirectory(listener: (r: DirectoryReading) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function heard(reading: DirectoryReading | null | undefined): void {
  if (reading === null || reading === undefined) return;
  held = reading;
  for (const l of listeners) l(reading);
}

export function useDirectoryRefresh(ready: boolean): void {
  useEffect(() => {
    if (!ready) return;
    let live = true;
    const refresh = () => {
      Promise.resolve(commands.refreshDirectory()).then(
        (r) => {
          if (live) heard(r);
        },
        () => {},
      );
    };
    refresh();
    window.addEventListener("focus", refresh);
    return () => {
      live = false;
      window.removeEventListener("focus", refresh);
    };
  }, [ready]);
}
