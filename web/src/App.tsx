import { useEffect, useState, type ReactNode } from "react";

import { useAnnouncer } from "./announcer";
import { useWindowAppearance } from "./appearance";
import { commands } from "./bindings";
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

// The main window's root.
export function App({ noun }: { noun: string }) {
  useWindowAppearance();
  const { spoken } = useAnnouncer();
  const [state, setState] = useState<RootState>({
    failed: false,
    noun,
    provider: null,
    welcome: "unknown",
    session: "unread",
  });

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
    return () => {
      live = false;
    };
  }, []);

  const stage = stageOf(state);
  return <WindowFrame spoken={spoken} held={stage.stage === "waiting"} screen={SCREENS[stage.stage]()} />;
}
