// The member directory: asked for once the main window knows its words, again on every focus and
// after a sign-in or a download.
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

// Asks once `ready`, on every focus, and again whenever `again` changes: a sign-in or a download
// may have just set this machine up with the maker's service.
export function useDirectoryRefresh(ready: boolean, again: unknown = null): void {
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
  }, [ready, again]);
}

// Hears each reading of a directory other than the one held as it starts hearing.
export function onFresherDirectory(listener: () => void): () => void {
  let issued = held?.issuedAtMs ?? null;
  return onDirectory((r) => {
    if (r.issuedAtMs === issued) return;
    issued = r.issuedAtMs;
    listener();
  });
}
