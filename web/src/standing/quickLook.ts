import { laterCommand } from "../later";

// What a press, a pick or a screen closing asks of the preview.
export type Look = "toggle" | "follow" | "close";
export type LookAsk = { page: number; seq: number };

// Drawn once per load of the page; the asks of one load are counted from 1.
function drawPage(): number {
  try {
    const one = new Uint32Array(1);
    crypto.getRandomValues(one);
    return one[0];
  } catch {
    return 0;
  }
}

const page = drawPage();
let seq = 0;

type QuickLookCall = (job: unknown, photos: unknown[], at: unknown, how: Look, asked: LookAsk) => Promise<unknown>;

// Tells the native side of a quick-look ask, in this page's order; the answer and any failure
// are ignored. The command comes with the photo commands: until then nothing is sent, though
// the ask is still counted.
export function askQuickLook<Job, Photo>(job: Job, photos: readonly Photo[], at: Photo | null, how: Look): LookAsk {
  seq += 1;
  const asked = { page, seq };
  laterCommand<QuickLookCall>("quickLook")?.(job, [...photos], at, how, asked).catch(() => {});
  return asked;
}
