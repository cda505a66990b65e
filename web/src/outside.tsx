// Text that comes from outside the program (people's, jobs', albums' and files' names, the
// platform's messages) is drawn isolated: nothing in it reorders what is drawn around it, while
// its own right-to-left letters read as they are.
//
// Its bidirectional embedding and override controls are left out: they only reorder what is drawn
// (an override inside a name draws the name itself reversed). The browser isolates an element by
// putting isolate marks around its text, so a closing mark inside the text would end the isolation
// early: closers that close nothing the text opened are left out, and whatever the text leaves
// open is closed before its end. An invisible character the text does not need is drawn as a
// replacement mark, so that two names that differ only by one can be told apart.

const EMBEDDINGS = /[\u202A-\u202E]/gu;
const ISOLATES = new Set(["\u2066", "\u2067", "\u2068"]);
const POP_ISOLATE = "\u2069";
const REPLACEMENT = "\uFFFD";

// Never needed: the soft hyphen, the zero-width space, the word joiner and the invisible
// operators, the byte-order mark.
const NEVER_NEEDED = /^[\u00AD\u200B\u2060-\u2064\uFEFF]$/u;
const JOINERS = /^[\u200C\u200D]$/u;
const DIRECTION_MARKS = /^[\u061C\u200E\u200F]$/u;
// What a joiner beside it can join or keep apart: a letter, mark or symbol outside ASCII.
const JOINS = /^[\p{L}\p{M}\p{So}\p{Sk}]$/u;
const RIGHT_TO_LEFT =
  /[\p{Script=Hebrew}\p{Script=Arabic}\p{Script=Syriac}\p{Script=Thaana}\p{Script=Nko}\p{Script=Samaritan}\p{Script=Mandaic}\p{Script=Adlam}]/u;

const joins = (ch: string | undefined) => ch !== undefined && ch.codePointAt(0)! >= 0x80 && JOINS.test(ch);

export function contained(text: string): string {
  const chars = [...text.replace(EMBEDDINGS, "")];
  const rightToLeft = chars.some((ch) => RIGHT_TO_LEFT.test(ch));
  let open = 0;
  let out = "";
  chars.forEach((ch, i) => {
    if (ISOLATES.has(ch)) open += 1;
    else if (ch === POP_ISOLATE) {
      if (open === 0) return;
      open -= 1;
    } else if (NEVER_NEEDED.test(ch)) ch = REPLACEMENT;
    else if (JOINERS.test(ch)) ch = joins(chars[i - 1]) && joins(chars[i + 1]) ? ch : REPLACEMENT;
    else if (DIRECTION_MARKS.test(ch)) ch = rightToLeft ? ch : REPLACEMENT;
    out += ch;
  });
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
