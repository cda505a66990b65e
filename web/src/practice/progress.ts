// The lesson's progress, kept in the page's own storage so a lesson left half-way can be picked up.
import { isWork, type PracticeWork } from "./day";
import { isStep, type LessonState } from "./lesson";

export const PROGRESS_KEY = "photo.pexa.practice";

export type Progress = { startedAtMs: number; lesson: LessonState; done: PracticeWork };

// The stored progress, or null where there is none, it does not parse or is not whole.
export function readProgress(storage: Pick<Storage, "getItem"> | undefined): Progress | null {
  let text: string | null;
  try {
    text = storage?.getItem(PROGRESS_KEY) ?? null;
  } catch {
    return null;
  }
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  const lesson = v.lesson as Record<string, unknown> | null | undefined;
  if (typeof v.startedAtMs !== "number" || !Number.isFinite(v.startedAtMs)) return null;
  if (typeof lesson !== "object" || lesson === null || !isStep(lesson.step)) return null;
  const wrong = typeof lesson.wrong === "string" ? lesson.wrong : null;
  // Work that is not whole would be filed wrongly: the lesson then starts from no work at all.
  if (!isWork(v.done)) return null;
  return { startedAtMs: v.startedAtMs, lesson: { step: lesson.step, wrong }, done: v.done };
}

// Keeps the progress; storage that cannot be written is passed over.
export function storeProgress(storage: Pick<Storage, "setItem"> | undefined, progress: Progress): void {
  try {
    storage?.setItem(PROGRESS_KEY, JSON.stringify(progress));
  } catch {
    // The lesson goes on without it.
  }
}

// Whether the stored lesson is offered for picking up: neither at its start nor at its end.
export const offeredForResume = (p: Progress | null): p is Progress =>
  p !== null && p.lesson.step !== "intro" && p.lesson.step !== "done";

export function pageStorage(): Storage | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}
