import { commands, type JobKey, type Look, type LookAsk } from "../bindings";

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

// Tells the native side of a quick-look ask (a press, a pick or a screen closing), in this page's
// order; the answer and any failure are ignored.
export function askQuickLook(job: JobKey, photos: readonly string[], at: string | null, how: Look): LookAsk {
  seq += 1;
  const asked = { page, seq };
  commands.quickLook(job, [...photos], at, how, asked).catch(() => {});
  return asked;
}
