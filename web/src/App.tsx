import { useEffect, useRef, useState, type ReactNode } from "react";

import { useAnnouncer, type Say } from "./announcer";
import { useWindowAppearance } from "./appearance";
import { commands, type SessionView } from "./bindings";
import { laterCommand } from "./later";
import { WindowFrame } from "./frame";
import { START_FAILURE } from "./StartFailure";

// What the main window's root knows so far; each screen's owner adds what it reads.
export type RootState = {
  failed: boolean;
  noun: string;
  provider: string | null;
  welcome: "unknown" | "owed" | "done";
  session: "unread" | "starting" | "signed-out" | "renewing" | "signed-in";
};

// The screens that fill the stage, by the root's state; a screen whose owner has not been
// built shows nothing.
export type Stage =
  | { stage: "failed" }
  | { stage: "starting" }
  | { stage: "waiting" }
  | { stage: "nothing" }
  | { stage: "sign-in" }
  | { stage: "renewing" }
  | { stage: "jobs" };

export function stageOf(state: RootState): Stage {
  if (state.failed) return { stage: "failed" };
  if (state.noun === "" || state.provider === null) return { stage: "starting" };
  if (state.welcome !== "done") return { stage: "waiting" };
  switch (state.session) {
    case "unread":
      return { stage: "waiting" };
    case "starting":
      return { stage: "nothing" };
    case "signed-out":
      return { stage: "sign-in" };
    case "renewing":
      return { stage: "renewing" };
    case "signed-in":
      return { stage: "jobs" };
  }
}

const SCREENS: { [K in Stage["stage"]]: () => ReactNode } = {
  failed: () => <p className="lone refused">{START_FAILURE}</p>,
  starting: () => <p className="lone pending">Starting up…</p>,
  waiting: () => null,
  nothing: () => null,
  "sign-in": () => null,
  renewing: () => null,
  jobs: () => null,
};

// What a session view that arrived says aloud, given whether the operator caused it.
export function sessionSentence(view: SessionView, caused: boolean, noun: string, provider: string): string | null {
  const phase = view.phase;
  switch (phase.state) {
    case "renewing":
      return `Signing back in. Renewing this ${noun}'s access as ${phase.detail.label}. Your password is not needed.`;
    case "signed-in":
      return caused ? `Signed in to ${provider} as ${phase.detail.label}.` : null;
    case "signed-out":
      return caused ? `Signed out of ${provider}.` : null;
    case "starting":
      return null;
  }
}

// Reads the session once the platform's name is known and again each time the window gains
// the focus, saying what changed.
function useSession(noun: string, provider: string | null, say: Say): SessionView | null {
  const [view, setView] = useState<SessionView | null>(null);
  const sayRef = useRef(say);
  sayRef.current = say;
  useEffect(() => {
    if (provider === null) return;
    let live = true;
    const read = () => {
      commands.restoreSession().then(
        (answer) => {
          if (!live) return;
          setView(answer);
          const sentence = sessionSentence(answer, false, noun, provider);
          if (sentence) sayRef.current(sentence);
        },
        () => {},
      );
    };
    read();
    window.addEventListener("focus", read);
    return () => {
      live = false;
      window.removeEventListener("focus", read);
    };
  }, [noun, provider]);
  return view;
}

// The main window's root.
export function App({ noun }: { noun: string }) {
  useWindowAppearance();
  const { spoken, say } = useAnnouncer();
  const [state, setState] = useState<RootState>({
    failed: false,
    noun,
    provider: null,
    welcome: "unknown",
    session: "unread",
  });
  const session = useSession(noun, state.provider, say);

  useEffect(() => {
    let live = true;
    commands.providerName().then(
      (provider) => {
        if (live) setState((s) => ({ ...s, provider }));
      },
      () => {
        if (live) setState((s) => ({ ...s, failed: true }));
      },
    );
    const welcomeOwed = laterCommand<() => Promise<boolean>>("welcomeOwed");
    if (welcomeOwed) {
      welcomeOwed().then(
        (owed) => {
          if (live) setState((s) => ({ ...s, welcome: owed ? "owed" : "done" }));
        },
        () => {
          if (live) setState((s) => ({ ...s, welcome: "done" }));
        },
      );
    } else {
      setState((s) => ({ ...s, welcome: "done" }));
    }
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (session) setState((s) => ({ ...s, session: session.phase.state }));
  }, [session]);

  const stage = stageOf(state);
  return <WindowFrame spoken={spoken} held={stage.stage === "waiting"} screen={SCREENS[stage.stage]()} />;
}
