// The photo inspector's nearby taps: how far a tap lies from the photo, in the words drawn and
// spoken, and the sentences of a press that confirms or files a photo under somebody.
import { isolated } from "../outside";

// Tenths of a second, halves upward.
function tenths(ms: number): number {
  return Math.floor(Math.abs(ms) / 100 + 0.5);
}

function seconds(t: number): string {
  return t % 10 === 0 ? String(t / 10) : (t / 10).toFixed(1);
}

// "1.3 s", "12 s", "2 min 5.5 s", with no-break spaces before the units.
export function durationWords(ms: number): string {
  const t = tenths(ms);
  if (t < 600) return `${seconds(t)}\u00a0s`;
  const minutes = Math.floor(t / 600);
  return `${minutes}\u00a0min ${seconds(t - minutes * 600)}\u00a0s`;
}

// "1 second", "1.5 seconds", "2 minutes 5 seconds".
export function durationSpoken(ms: number): string {
  const t = tenths(ms);
  const secondsPart = (s: number) => `${seconds(s)} ${s === 10 ? "second" : "seconds"}`;
  if (t < 600) return secondsPart(t);
  const minutes = Math.floor(t / 600);
  return `${minutes} ${minutes === 1 ? "minute" : "minutes"} ${secondsPart(t - minutes * 600)}`;
}

// A tap within 50 ms either side (the later edge excluded) is the photo's own moment.
const sameMoment = (offsetMs: number) => offsetMs >= -50 && offsetMs < 50;

export type Press = { key: string; name: string; offsetMs: number; confirm: boolean };

export const nearbyWords = {
  heading: "Nearby taps",
  text: (press: Press) => (press.confirm ? `Confirm ${isolated(press.name)}` : isolated(press.name)),
  when: (offsetMs: number) =>
    sameMoment(offsetMs) ? "Same moment as the photo" : `${durationWords(offsetMs)} ${offsetMs < 0 ? "before" : "after"}`,
  spoken: (press: Press) => {
    const when = sameMoment(press.offsetMs)
      ? "at the same moment as the photo"
      : `${durationSpoken(press.offsetMs)} ${press.offsetMs < 0 ? "before" : "after"} the photo`;
    return `${nearbyWords.text(press)}, tap ${when}`;
  },
  landed: (name: string, confirm: boolean) => (confirm ? `Confirmed ${isolated(name)}` : `Moved to ${isolated(name)}`),
  undone: (name: string) => `Undone · ${isolated(name)}`,
  undo: "Undo",
  undoLabel: (name: string, confirm: boolean) => (confirm ? `Undo confirm of ${isolated(name)}` : `Undo move to ${isolated(name)}`),
  changed: (name: string) => `That photo is no longer under ${isolated(name)}, so it was not confirmed.`,
  nobodyThere: "That name has nobody to file a photo under yet. They have not been tapped.",
};
