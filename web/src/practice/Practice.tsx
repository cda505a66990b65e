import { storeNouns } from "../nouns";

// The practice photo day's script, loaded by the practice window only.

export { practiceCouldNotOpenWords } from "../practiceWords";

// Stores the platform's words handed over in the window's address.
export function startPractice(words: string | null): void {
  if (words === null) throw new Error("the platform's words were not handed over whole");
  let parsed: unknown;
  try {
    parsed = JSON.parse(words);
  } catch {
    throw new Error("the platform's words were not handed over whole");
  }
  storeNouns(parsed);
}

// The practice window's view; the practice day draws itself here.
export function PracticeWindow(_props: { platform: string; noun: string }) {
  return <div className="window pane" />;
}
