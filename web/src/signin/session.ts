// The session view as each window keeps it: asked for when the window opens and whenever it gains
// focus, and after each thing the operator presses; and what the window says about each answer.
import { useCallback, useEffect, useRef, useState } from "react";

import type { Say } from "../announcer";
import { commands, type SessionView } from "../bindings";
import {
  renewingSentence,
  signedInSentence,
  signedOutSentence,
  standingSentence,
  type Said,
  type Words,
} from "./words";

// What the main window says about a view: the standing's sentence when the operator asked or the
// standing changed; otherwise the renewing sentence, or the signed-in or signed-out sentence
// when asked.
export function mainAnnouncement(view: SessionView, previous: SessionView | null, asked: boolean, w: Words): Said | null {
  const sentence = standingSentence(view.standing, w);
  const changed = JSON.stringify(view.standing) !== JSON.stringify(previous?.standing ?? null);
  if (sentence) return asked || changed ? sentence : null;
  if (view.phase.state === "renewing") return { text: renewingSentence(w, view.phase.detail.label), fault: false };
  if (asked && view.phase.state === "signed-in") return { text: signedInSentence(w, view.phase.detail.label), fault: false };
  if (asked && view.phase.state === "signed-out") return { text: signedOutSentence(w), fault: false };
  return null;
}

// What the settings window says: only the standing's sentence, when asked or changed.
export function settingsAnnouncement(
  view: SessionView,
  previous: SessionView | null,
  asked: boolean,
  w: Words,
): Said | null {
  const sentence = standingSentence(view.standing, w);
  const changed = JSON.stringify(view.standing) !== JSON.stringify(previous?.standing ?? null);
  return sentence && (asked || changed) ? sentence : null;
}

type Announce = typeof mainAnnouncement;

// Keeps a window's view: restores it at once and on every focus, and hands each answer to the
// window's announcement rule. `act` runs a command the operator asked for.
export function useSessionView(words: Words | null, say: Say, announce: Announce, onSignedOut?: () => void) {
  const [view, setView] = useState<SessionView | null>(null);
  const last = useRef<SessionView | null>(null);
  const wordsRef = useRef(words);
  wordsRef.current = words;

  const heard = useCallback(
    (next: SessionView, asked: boolean) => {
      const w = wordsRef.current;
      if (!w) return;
      const said = announce(next, last.current, asked, w);
      last.current = next;
      setView(next);
      if (said) say(said.text, said.fault);
      if (next.phase.state === "signed-out") onSignedOut?.();
    },
    [announce, say, onSignedOut],
  );

  // Restores are numbered as they are asked. An answer to a press outdates every restore asked
  // before it came back: one asked while the press was under way reads the state as the press
  // left it or, the state being busy then, as it was before (a sign-in answered "signed-in"
  // followed by a restore's "signed-out, busy" would leave the form saying "Signing in…").
  const asked = useRef(0);
  const outdated = useRef(0);

  const ready = words !== null;
  useEffect(() => {
    if (!ready) return;
    let live = true;
    const restore = () => {
      const mine = ++asked.current;
      commands.restoreSession().then(
        (v) => {
          if (live && mine > outdated.current) heard(v, false);
        },
        () => {},
      );
    };
    restore();
    window.addEventListener("focus", restore);
    return () => {
      live = false;
      window.removeEventListener("focus", restore);
    };
  }, [ready, heard]);

  const act = useCallback(
    (call: () => Promise<SessionView>) =>
      call().then(
        (v) => {
          outdated.current = asked.current;
          heard(v, true);
        },
        () => {},
      ),
    [heard],
  );

  return { view, act };
}
