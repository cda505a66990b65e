// The photo platform web app's names for its two items that put a photo right, read once when
// the main window starts and kept for the page's life; null until read, or when reading failed.
import { commands, type FixMenuItems } from "../bindings";

let kept: FixMenuItems | null = null;

export function fixMenuItems(): FixMenuItems | null {
  return kept;
}

export async function readFixMenuItems(): Promise<void> {
  try {
    kept = (await commands.fixMenuItems?.()) ?? null;
  } catch {
    kept = null;
  }
}
