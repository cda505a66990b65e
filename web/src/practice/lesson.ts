// The lesson's steps, how what the operator does moves them on, and the words each step says.
import { nearbyWords } from "../names/nearby";
import { moveWords } from "../photos/words";
import { faceLabel } from "../upload/beside";
import { fullName, NOAH, personOf, UNPLACED, ZARA } from "./day";

export const STEPS = ["intro", "match", "attention", "move", "undo", "again", "keys", "finish", "done"] as const;
export type Step = (typeof STEPS)[number];
export const COUNTED = STEPS.length - 1;

export type LessonState = { step: Step; wrong: string | null };
export const FRESH_LESSON: LessonState = { step: "intro", wrong: null };

// What the page sees the operator do.
export type Seen =
  | { seen: "continued" }
  | { seen: "selected"; key: string }
  | { seen: "picked" }
  | { seen: "moved"; photos: string[]; to: string | null }
  | { seen: "undone"; photos: string[] }
  | { seen: "uploaded" };

export function nextLesson(state: LessonState, seen: Seen): LessonState {
  const { step } = state;
  const at = (next: Step, wrong: string | null = null): LessonState => ({ step: next, wrong });
  switch (seen.seen) {
    case "continued":
      if (step === "intro") return at("match");
      if (step === "keys") return at("finish");
      return state;
    case "selected":
      return step === "match" && seen.key === NOAH ? at("attention") : state;
    case "picked":
      return step === "attention" ? at("move") : state;
    case "uploaded":
      return step === "finish" ? at("done") : state;
    case "undone":
      if (!seen.photos.includes(UNPLACED)) return state;
      if (step === "move" || step === "again") return at(step);
      if (step === "undo") return at("again");
      return state;
    case "moved": {
      if (!seen.photos.includes(UNPLACED)) return state;
      const to = seen.to;
      if (step === "match" || step === "attention") {
        if (to === ZARA) return at("undo");
        return to === null ? state : at("move", to);
      }
      if (step === "move") return to === ZARA ? at("undo") : at("move", to);
      if (step === "again") return to === ZARA ? at("keys") : at("again", to);
      if (step === "undo") {
        if (to === null) return at("again");
        return to === ZARA ? state : at("undo", to);
      }
      return state;
    }
  }
}

// The words the job screen itself uses, which the lesson's texts quote: the unmatched photos'
// list, the inspector's taps around a photo, the item that takes a name off, the upload button.
const NOT_MATCHED = "Not matched";
const NEARBY_TAPS = nearbyWords.heading;
const REMOVE_NAME = moveWords.removeName(false);
const uploadLabel = (provider: string) => faceLabel({ face: "ready", startable: true }, provider);

export function practiceWords(provider: string, noun: string) {
  return {
    title: "Practice photo day",
    standing: `Made-up names. Nothing you do in practice reaches your studio, your photos or ${provider}.`,
    step: (n: number, of: number) => `Practice · Step ${n} of ${of}`,
    intro: `On picture day at Willow Creek Elementary, Jordan Lee tapped each name on a phone just before taking that person's photos. On this ${noun}, Pexa reads those taps beside the photos in your folder, and puts each photo under the name tapped before it.`,
    match: "Pick Noah Williams in the list. Noah was tapped twice, so the photos from both times are under that name.",
    attention: `One photo is under ${NOT_MATCHED}, at the top of the list. It was taken a moment before the next tap, too close to tell whose it is. Double-click that photo, or press Return on it, to see the details on the right.`,
    move: `Compare it with the other photos. It looks like Zara Ahmed's. Under ${NEARBY_TAPS}, press Zara Ahmed.`,
    wrong: (name: string) => `That put it under ${name}, but it looks like Zara Ahmed's. Move it again, to Zara Ahmed.`,
    undo: `A photo can always be moved again. To take Zara Ahmed's name off, choose ${REMOVE_NAME}, which puts the photo back under ${NOT_MATCHED}. Try it now.`,
    undoElsewhere: (name: string) => `That moved it to ${name}. To take the name off instead, choose ${REMOVE_NAME}.`,
    again: "Now give the photo Zara Ahmed's name again.",
    keys: "You can also work from the keyboard. The arrow keys move between names, Return goes into a name's photos, and Escape comes back out. Space shows a photo larger, and Space again puts it away.",
    finish: `When every photo has a name, the job is ready. Press ${uploadLabel(provider)} at the top, and confirm. That puts each photo in its person's gallery. Nothing in practice is uploaded.`,
    done: "That is the practice photo day. Open it again any time from Learn Pexa in the Help menu.",
    resume: "Pick up where you left off?",
    notInPractice: "This screen is not part of practice.",
    labels: { continue: "Continue", resume: "Resume", startOver: "Start Over", exit: "Exit Practice", lesson: "Lesson" },
  };
}
export type PracticeWords = ReturnType<typeof practiceWords>;

// The text a lesson shows: its step's, or with a wrong person set, the text naming them.
export function lessonText(words: PracticeWords, state: LessonState): string {
  if (state.wrong !== null) {
    const p = personOf(state.wrong);
    const name = p ? fullName(p) : "";
    return state.step === "undo" ? words.undoElsewhere(name) : words.wrong(name);
  }
  return words[state.step];
}

export const isStep = (value: unknown): value is Step => typeof value === "string" && (STEPS as readonly string[]).includes(value);
