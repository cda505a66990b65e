// The photo platform web app's names for its two items that put a photo right, read once when
// the main window starts and kept for the page's life; null until read.
import { commands, type FixMenuItems } from "../bindings";

let kept: FixMenuItems | null = null;

export function fixMenuItems(): FixMenuItems | null {
  return kept;
}

// Rejects, keeping none, when they cannot be read: the main window then cannot start.
export async function readFixMenuItems(): Promise<void> {
  kept = await commands.fixMenuItems();
}
