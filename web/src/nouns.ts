// The platform's words: what every sentence calls the operating system's parts. Read once per
// window, checked whole, and kept in one slot for the window's life.

import type { PlatformNouns } from "./bindings";

export type Platform = "mac" | "windows";

// The words as the native side describes them, with the platform narrowed to the two the page draws.
export type Nouns = Omit<PlatformNouns, "platform"> & { platform: Platform };

export const NOT_WHOLE = "the platform's words were not handed over whole";
export const READ_TOO_SOON = "a sentence named the operating system before its words were read";

const TEXTS = ["fileManager", "dock", "keychain", "appDataFolder", "pathSeparators"] as const;
const FLAGS = ["keychainCanBeUnlocked", "keychainMayAsk", "appIconCanChange"] as const;

// The words as the native side handed them, or the refusal when any is missing or of the wrong kind.
export function checkNouns(value: unknown): Nouns {
  if (typeof value !== "object" || value === null || Array.isArray(value)) throw new Error(NOT_WHOLE);
  const record = value as Record<string, unknown>;
  if (record.platform !== "mac" && record.platform !== "windows") throw new Error(NOT_WHOLE);
  for (const key of TEXTS) if (typeof record[key] !== "string") throw new Error(NOT_WHOLE);
  for (const key of FLAGS) if (typeof record[key] !== "boolean") throw new Error(NOT_WHOLE);
  return {
    platform: record.platform,
    fileManager: record.fileManager as string,
    dock: record.dock as string,
    keychain: record.keychain as string,
    keychainCanBeUnlocked: record.keychainCanBeUnlocked as boolean,
    keychainMayAsk: record.keychainMayAsk as boolean,
    appDataFolder: record.appDataFolder as string,
    pathSeparators: record.pathSeparators as string,
    appIconCanChange: record.appIconCanChange as boolean,
  };
}

let slot: Nouns | undefined;

// Checks the words, keeps them and marks the document with the platform.
export function storeNouns(value: unknown): Nouns {
  const nouns = checkNouns(value);
  slot = nouns;
  document.documentElement.setAttribute("data-platform", nouns.platform);
  return nouns;
}

export function nouns(): Nouns {
  if (!slot) throw new Error(READ_TOO_SOON);
  return slot;
}

// The platform word, or nothing before the words have arrived.
export function platformWord(): Platform | undefined {
  return slot?.platform;
}

/** Forgets the words between tests; the page never does. @internal */
export function forgetNouns(): void {
  slot = undefined;
}
