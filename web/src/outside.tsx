// Text that comes from outside the program (people's, jobs', albums' and files' names, the
// platform's messages) is drawn isolated: bidirectional controls in it reorder nothing around it,
// while its own right-to-left letters read as they are.
//
// The browser isolates an element by putting isolate marks around its text, so a closing mark
// inside the text would end the isolation early: closers that close nothing the text opened are
// left out, and whatever the text leaves open is closed before its end.

const ISOLATES = new Set(["\u2066", "\u2067", "\u2068"]);
const POP_ISOLATE = "\u2069";

export function contained(text: string): string {
  let open = 0;
  let out = "";
  for (const ch of text) {
    if (ISOLATES.has(ch)) open += 1;
    else if (ch === POP_ISOLATE) {
      if (open === 0) continue;
      open -= 1;
    }
    out += ch;
  }
  return out + POP_ISOLATE.repeat(open);
}

// An outside text set inside a sentence of the page's own: between isolate marks, as an element
// would be.
export function isolated(text: string): string {
  return `\u2068${contained(text)}${POP_ISOLATE}`;
}

// One outside text, isolated from what is drawn around it.
export function Outside({ text }: { text: string }) {
  return <bdi>{contained(text)}</bdi>;
}
