import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";

import { useWindowAnnouncer, type Say } from "./announcer";
import { useWindowAppearance } from "./appearance";
import { commands, events, type JobRow, type SessionView } from "./bindings";
import { intoTitleBar, WindowFrame } from "./frame";
import { JobList } from "./jobs/JobList";
import { useDownloadRunner, useHoldings, type DownloadRunner, type HoldingsReader } from "./jobs/runner";
import type { JobWords } from "./jobs/words";
import { listenWhileLive } from "./listen";
import { readFixMenuItems } from "./menus/fixItems";
import { nouns } from "./nouns";
import { mainAnnouncement, useSessionView } from "./signin/session";
import { RenewingDoor, SignInForm } from "./signin/SignInForm";
import type { Words } from "./signin/words";
import { TipsProvider } from "./standing/tips";
import { WelcomeSheet } from "./standing/welcome";
import { START_FAILURE } from "./StartFailure";
import { useDirectoryRefresh } from "./directory/refresh";
import { CommitWindow } from "./commit/CommitControls";
import { InspectorPaneHolder } from "./names/inspectorPane";
import { JobScreen } from "./folders/JobScreen";
import { ScanWindow } from "./scan/ScanBand";
import { DiagnosticsHost, KeyNotice, useDiagnostics } from "./diagnostics/root";
import { useShowUploadedJob } from "./upload/beside";
import { BoardHolder, useBoard } from "./upload/holder";
import { HeldUploadsBoard } from "./upload/UploadsBoard";
import { UpdateNotices, useUpdateOffer } from "./update/offer";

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

// The job whose screen is open, with its row of the job list.
// An upload sheet asked for with it opens with the screen.
type OpenedJob = { job: number; name: string; row?: JobRow; upload?: number };

// What the screens are drawn from.
type ScreenContext = {
  words: Words | null;
  view: SessionView | null;
  say: Say;
  signIn: (login: string, password: string) => void;
  jobWords: JobWords | null;
  runner: DownloadRunner;
  holdings: HoldingsReader;
  job: OpenedJob | null;
  openJob: (job: OpenedJob | null) => void;
};

const SCREENS: { [K in Stage["stage"]]: (c: ScreenContext) => ReactNode } = {
  failed: () => <p className="lone refused">{START_FAILURE}</p>,
  starting: () => <p className="lone pending">Starting up…</p>,
  waiting: () => null,
  nothing: () => null,
  "sign-in": ({ words, view, say, signIn }) =>
    words && view ? <SignInScreen words={words} view={view} say={say} signIn={signIn} /> : null,
  renewing: ({ words, view }) =>
    words && view?.phase.state === "renewing" ? <RenewingDoor words={words} label={view.phase.detail.label} /> : null,
  jobs: ({ jobWords, say, runner, holdings, job, openJob }) =>
    !jobWords ? null : job ? (
      <JobScreen
        job={job.job}
        name={job.name}
        device={jobWords.device}
        provider={jobWords.provider}
        fileManager={fileManagerWord()}
        separators={separatorsWord()}
        say={say}
        onBack={() => openJob(null)}
        uploadFirst={job.upload}
        facts={{
          row: job.row ?? null,
          holding: holdings.holdings?.jobs.find((h) => h.job === job.job) ?? null,
          download: {
            running: runner.running?.job === job.job ? runner.running.step : null,
            start: () => void runner.start(job.job, job.name),
          },
          onSwitch: (id, name, row) => openJob({ job: id, name, row }),
          holdingsReader: holdings,
          runner,
        }}
        downloaded={{ said: runner.said, dismiss: runner.dismiss }}
      />
    ) : (
      <JobList words={jobWords} say={say} runner={runner} holdings={holdings} onOpen={(id, name, row) => openJob({ job: id, name, row })} />
    ),
};

// The sign-in form, told whether uploads queued under another login wait for it: with nobody
// signed in, any login's queue on this machine counts as another login's.
function SignInScreen(props: Omit<Parameters<typeof SignInForm>[0], "uploadsWaiting">) {
  const waiting = (useBoard()?.reading?.elsewhere?.jobs ?? 0) > 0;
  return <SignInForm {...props} uploadsWaiting={waiting} />;
}

function platformWord(): string {
  try {
    return nouns().platform;
  } catch {
    return "windows";
  }
}

function fileManagerWord(): string {
  try {
    return nouns().fileManager;
  } catch {
    return "Files";
  }
}

function separatorsWord(): string {
  try {
    return nouns().pathSeparators;
  } catch {
    return "/";
  }
}

// The sign-in's words for this window: known once the platform's name is.
export function signInWords(device: string, provider: string | null): Words | null {
  if (provider === null) return null;
  const w = nouns();
  return { device, provider, keychain: w.keychain, keychainCanBeUnlocked: w.keychainCanBeUnlocked };
}

// The main window's root.
export function App({ noun }: { noun: string }) {
  useWindowAppearance();
  const { regions, say } = useWindowAnnouncer();
  const [state, setState] = useState<RootState>({
    failed: false,
    noun,
    provider: null,
    welcome: "unknown",
    session: "unread",
  });

  useEffect(() => {
    let live = true;
    // The platform's name and its web app's menu words are read together; either failing fails the start.
    Promise.all([commands.providerName(), readFixMenuItems()]).then(
      ([provider]) => {
        if (live) setState((s) => ({ ...s, provider }));
      },
      () => {
        if (live) setState((s) => ({ ...s, failed: true }));
      },
    );
    // Whether the welcome is owed: it then shows over an empty stage. A failed ask owes nothing.
    commands.welcomeOwed().then(
      (owed) => {
        if (!live) return;
        setState((s) => ({ ...s, welcome: owed ? "owed" : "done" }));
        if (owed) setWelcoming(true);
      },
      () => {
        if (live) setState((s) => ({ ...s, welcome: "done" }));
      },
    );
    // Show Welcome Again: over whatever screen is showing.
    const unlisten = listenWhileLive(events.showWelcome, () => setWelcoming(true));
    return () => {
      live = false;
      unlisten();
    };
  }, []);

  const [welcoming, setWelcoming] = useState(false);
  const showing = useRef(false);
  showing.current = welcoming;
  // Continue or Escape: the welcome is done for this machine. The dialog's own close, when the
  // sheet is put away, finds it no longer showing.
  const closeWelcome = useCallback(() => {
    if (!showing.current) return;
    showing.current = false;
    setWelcoming(false);
    setState((s) => ({ ...s, welcome: "done" }));
    commands.welcomeContinued().catch(() => {});
  }, []);

  const words = useMemo(() => signInWords(noun, state.provider), [noun, state.provider]);

  const jobWords = useMemo(
    () => (state.provider === null ? null : { device: noun, provider: state.provider }),
    [noun, state.provider],
  );
  const holdings = useHoldings();
  const runner = useDownloadRunner(jobWords, say, holdings.read);
  const [job, openJob] = useState<OpenedJob | null>(null);
  // Signed out, nothing of the job list stays: the next sign-in, perhaps of another login, opens
  // on the list and reads the holdings afresh.
  const { clear: clearHoldings } = holdings;
  const { dismiss } = runner;
  const forgetJobs = useCallback(() => {
    openJob(null);
    clearHoldings();
    dismiss();
  }, [clearHoldings, dismiss]);

  const { view, act } = useSessionView(words, say, mainAnnouncement, forgetJobs);
  useDirectoryRefresh(words !== null, `${(view ? view.phase.state : state.session) === "signed-in"}:${runner.running === null}`);
  // The view the page holds is the one before its own sign-in: that sign-in keeps the form busy
  // until its answer arrives.
  const [signingIn, setSigningIn] = useState(false);
  const signIn = (login: string, password: string) => {
    setSigningIn(true);
    act(() => commands.signIn(login, password)).finally(() => setSigningIn(false));
  };
  const shown = view && signingIn && !view.busy ? { ...view, busy: true } : view;

  // A pressed upload notification opens its job with the job's title focused.
  const [titleAsked, setTitleAsked] = useState(0);
  useShowUploadedJob((id, row) => {
    openJob({ job: id, name: row.lead, row });
    setTitleAsked((n) => n + 1);
  }, state.provider !== null);
  useEffect(() => {
    if (titleAsked === 0) return;
    let frames = 0;
    let handle = 0;
    const look = () => {
      const title = document.querySelector<HTMLElement>(".job-head .job-name") ?? document.querySelector<HTMLElement>(".job-head h1");
      if (title) {
        if (title.tagName === "H1") title.tabIndex = -1;
        title.focus();
      } else if (++frames < 60) handle = requestAnimationFrame(look);
    };
    handle = requestAnimationFrame(look);
    return () => cancelAnimationFrame(handle);
  }, [titleAsked]);
  const diagnostics = useDiagnostics();
  const stage = stageOf({ ...state, failed: state.failed || diagnostics.refused, session: view ? view.phase.state : state.session });
  const noticed = stage.stage === "sign-in" || (stage.stage === "jobs" && job === null);
  const platform = platformWord();
  const update = useUpdateOffer(say, platform);
  const updateScreen = stage.stage === "sign-in" ? "sign-in" : stage.stage !== "jobs" ? null : job === null ? "jobs" : "job";
  return (
    <TipsProvider>
      <ScanWindow device={noun} say={say}>
        <CommitWindow>
          <InspectorPaneHolder>
            <BoardHolder say={say} platform={state.provider ?? ""} signedIn={view?.phase.state === "signed-in"}>
              <WindowFrame
                live={regions}
                held={stage.stage === "waiting"}
                screen={
                  <>
                    {noticed ? <KeyNotice root={diagnostics} device={noun} /> : null}
                    {updateScreen ? (
                      <UpdateNotices screen={updateScreen} root={update} platform={platform} downloading={runner.running != null} />
                    ) : null}
                    {SCREENS[stage.stage]({ words, view: shown, say, signIn, jobWords, runner, holdings, job, openJob })}
                    {stage.stage === "jobs" && state.provider !== null
                      ? intoTitleBar(
                          <HeldUploadsBoard
                            callbacks={{
                              onOpenJob: (id, name) => openJob({ job: id, name }),
                              onUploadAgain: (id, name) => openJob({ job: id, name, upload: Date.now() }),
                            }}
                          />,
                        )
                      : null}
                  </>
                }
                diagnostics={<DiagnosticsHost root={diagnostics} device={noun} say={say} />}
                welcome={
                  state.provider === null ? null : (
                    <WelcomeSheet open={welcoming} provider={state.provider} onClose={closeWelcome} />
                  )
                }
              />
            </BoardHolder>
          </InspectorPaneHolder>
        </CommitWindow>
      </ScanWindow>
    </TipsProvider>
  );
}
