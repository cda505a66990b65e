import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";

import { Held, useHeld } from "./held";

// A sentence to speak: a text and whether it is a fault. The stamp tells one saying from the
// next, so that the same text said twice is announced twice.
export type Sentence = { text: string; fault: boolean; stamp: number };
export type Say = (text: string, fault?: boolean) => void;

// How long a shown sentence stays before the next queued one replaces it.
export function sentenceMs(text: string): number {
  return Math.max(1000, 65 * [...text].length);
}

// The queue of announcements: one sentence at a time, each shown for its time before the next
// queued one replaces it; the last stays until another is said.
export class Announcer {
  #queue: Sentence[] = [];
  #timer: ReturnType<typeof setTimeout> | undefined;
  #stamp = 0;
  readonly #show: (sentence: Sentence) => void;

  constructor(show: (sentence: Sentence) => void) {
    this.#show = show;
  }

  say(text: string, fault = false): void {
    const sentence = { text, fault, stamp: ++this.#stamp };
    if (this.#timer === undefined) this.#present(sentence);
    else this.#queue.push(sentence);
  }

  dispose(): void {
    if (this.#timer !== undefined) clearTimeout(this.#timer);
    this.#timer = undefined;
    this.#queue = [];
  }

  #present(sentence: Sentence): void {
    this.#show(sentence);
    this.#timer = setTimeout(() => {
      this.#timer = undefined;
      const next = this.#queue.shift();
      if (next) this.#present(next);
    }, sentenceMs(sentence.text));
  }
}

// Sentences said through one queue for as long as the component lives, each handed to `show`
// in its turn (`show` is the first one given).
function useQueuedSay(show: (sentence: Sentence) => void): Say {
  const announcer = useRef<Announcer | null>(null);
  if (announcer.current === null) announcer.current = new Announcer(show);
  useEffect(() => {
    const current = announcer.current;
    return () => current?.dispose();
  }, []);
  return useCallback<Say>((text, fault = false) => announcer.current?.say(text, fault), []);
}

// An announcer: the sentence being spoken and the way to say one.
export function useAnnouncer(): { spoken: Sentence | null; say: Say } {
  const [spoken, setSpoken] = useState<Sentence | null>(null);
  const say = useQueuedSay(setSpoken);
  return { spoken, say };
}

function HeldRegions({ held }: { held: Held<Sentence | null> }) {
  return <LiveRegions spoken={useHeld(held)} />;
}

// The main window's announcer, as the window's frame draws it: a sentence said draws the live
// regions again, not the root and the screens it holds.
export function useWindowAnnouncer(): { regions: ReactNode; say: Say } {
  const [held] = useState(() => new Held<Sentence | null>(null));
  const say = useQueuedSay((sentence) => held.set(sentence));
  const regions = useMemo(() => <HeldRegions held={held} />, [held]);
  return { regions, say };
}

// The Settings window's announcer: no queue, each sentence replaces the last at once.
export function useImmediateAnnouncer(): { spoken: Sentence | null; say: Say } {
  const [spoken, setSpoken] = useState<Sentence | null>(null);
  const stamp = useRef(0);
  const say = useCallback<Say>((text, fault = false) => {
    stamp.current += 1;
    setSpoken({ text, fault, stamp: stamp.current });
  }, []);
  return { spoken, say };
}

// The two visually hidden live regions of the main window's frame.
export function LiveRegions({ spoken }: { spoken: Sentence | null }) {
  return (
    <>
      <div className="live" role="status" aria-live="polite">
        {spoken && !spoken.fault ? <span key={spoken.stamp}>{spoken.text}</span> : null}
      </div>
      <div className="live" role="alert" aria-live="assertive">
        {spoken && spoken.fault ? <span key={spoken.stamp}>{spoken.text}</span> : null}
      </div>
    </>
  );
}

// The Settings window's one alert region.
export function AlertRegion({ spoken }: { spoken: Sentence | null }) {
  return (
    <div className="live" role="alert" aria-live="assertive">
      {spoken ? <span key={spoken.stamp}>{spoken.text}</span> : null}
    </div>
  );
}
