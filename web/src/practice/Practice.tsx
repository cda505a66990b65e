import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";

import { useAnnouncer, LiveRegions } from "../announcer";
import { useWindowAppearance } from "../appearance";
import { answerInPage, PRACTICE_EXIT, PRACTICE_FINISHED, type MenuEntry } from "../bindings";
import { TitleBar, TitleBarHost } from "../frame";
import { storeNouns } from "../nouns";
import { TipsProvider } from "../standing/tips";
import { practiceAnswers } from "./answers";
import { PracticeDay, UNPLACED, type PracticeWork } from "./day";
import { COUNTED, FRESH_LESSON, lessonText, nextLesson, practiceWords, STEPS, type LessonState, type Seen } from "./lesson";
import { PracticeMenu, type MenuAsk } from "./PracticeMenu";
import { offeredForResume, pageStorage, readProgress, storeProgress, type Progress } from "./progress";
import { PracticeStage } from "./PracticeStage";

// The practice photo day's script, loaded by the practice window only.

// What the page's answers and the lesson window share: the day the answers are made from, and
// the window's hands while it is shown.
type Hands = {
  changed: () => void;
  seen: (seen: Seen) => void;
  menu: (entries: MenuEntry[], x: number, y: number) => Promise<string | null>;
};
const practice: {
  day: PracticeDay;
  hands: Hands | null;
  raise: (name: string, payload: unknown) => void;
} = {
  day: freshDay(Date.now()),
  hands: null,
  raise: () => {},
};

function freshDay(startedAtMs: number, work?: PracticeWork): PracticeDay {
  return new PracticeDay(startedAtMs, new Date(startedAtMs).getTimezoneOffset(), work);
}

type PracticeGlobals = { pexaPracticeColors?: unknown; __PEXA_PRACTICE_SYMBOLS__?: Parameters<typeof practiceAnswers>[1]["globals"]["symbols"] };

// Stores the platform's words handed over in the window's address, then answers every call of
// the window's screens inside the page, before any screen mounts.
export function startPractice(words: string | null): void {
  if (words === null) throw new Error("the platform's words were not handed over whole");
  let parsed: unknown;
  try {
    parsed = JSON.parse(words);
  } catch {
    throw new Error("the platform's words were not handed over whole");
  }
  storeNouns(parsed);
  practice.day = freshDay(Date.now());
  const globals = globalThis as PracticeGlobals;
  let entry: ReturnType<typeof answerInPage> | null = null;
  const answer = practiceAnswers(() => practice.day, {
    raise: (name, payload) => entry?.event(name, payload),
    channel: (id, message) => entry?.channel(id, message),
    changed: () => practice.hands?.changed(),
    seen: (seen) => practice.hands?.seen(seen),
    menu: (entries, x, y) => practice.hands?.menu(entries, x, y) ?? Promise.resolve(null),
    now: () => Date.now(),
    later: (run, ms) => void setTimeout(run, ms),
    globals: { colors: globals.pexaPracticeColors ?? null, symbols: globals.__PEXA_PRACTICE_SYMBOLS__ },
  });
  entry = answerInPage(answer);
  practice.raise = (name, payload) => entry?.event(name, payload);
}

// Sends the window to one of its two sentinel addresses; the window's hook keeps it where it is.
function sendTo(address: string) {
  try {
    window.location.href = address;
  } catch {
    // Outside the application there is nowhere to send it.
  }
}

// Whether the page runs inside the application's window shell, where the sentinels mean something.
const inShell = () => typeof location !== "undefined" && location.protocol === "pexa:";

type Started = { day: PracticeDay; generation: number };

// The lesson window: the lesson's panel beside the main window's job screen on the made-up day.
export function PracticeWindow({ platform, noun }: { platform: string; noun: string }) {
  useWindowAppearance();
  const words = useMemo(() => practiceWords(platform, noun), [platform, noun]);
  const storage = pageStorage();
  const [stored] = useState<Progress | null>(() => readProgress(storage));
  const [asking, setAsking] = useState(() => offeredForResume(stored));
  // The day made when the answers were installed, until a resume or a start over makes another.
  const [started, setStarted] = useState<Started>(() => ({ day: practice.day, generation: 0 }));
  const [lesson, setLesson] = useState<LessonState>(FRESH_LESSON);
  const [changes, setChanges] = useState(0);
  const [menu, setMenu] = useState<MenuAsk | null>(null);
  const screen = useAnnouncer();
  const lessonSaid = useAnnouncer();
  const says = useRef<HTMLParagraphElement>(null);
  const focusSays = useRef(false);

  const begin = useCallback((day: PracticeDay, state: LessonState) => {
    practice.day = day;
    setStarted((s) => ({ day, generation: s.generation + 1 }));
    setLesson(state);
    setAsking(false);
    focusSays.current = true;
  }, []);
  const resume = () => stored && begin(freshDay(stored.startedAtMs, stored.done), stored.lesson);
  const startOver = () => begin(freshDay(Date.now()), FRESH_LESSON);

  const see = useCallback((seen: Seen) => setLesson((s) => nextLesson(s, seen)), []);
  useEffect(() => {
    practice.hands = {
      changed: () => {
        setChanges((n) => n + 1);
        setTimeout(() => practice.raise("photos-reread", null), 0);
      },
      seen: see,
      menu: (entries, x, y) => new Promise((resolve) => setMenu({ entries, x, y, answer: (id) => (setMenu(null), resolve(id)) })),
    };
    return () => {
      practice.hands = null;
    };
  }, [see]);

  // The progress, kept on every change while no resume question shows.
  useEffect(() => {
    if (asking) return;
    storeProgress(storage, { startedAtMs: started.day.startedAtMs, lesson, done: started.day.work });
  }, [asking, storage, started, lesson, changes]);

  // The shown text is said; Continue and Resume put the focus on it.
  const text = lessonText(words, lesson);
  useEffect(() => {
    if (asking) return;
    lessonSaid.say(text);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [asking, text]);
  useLayoutEffect(() => {
    if (focusSays.current && says.current) {
      focusSays.current = false;
      says.current.focus();
    }
  });

  // Entering match opens the inspector on its first tab; entering finish closes it.
  const stage = useRef<HTMLDivElement>(null);
  const inspectorShown = (open: boolean) => {
    const root = stage.current;
    if (!root) return;
    const shown = root.querySelector(".inspector-pane") !== null;
    if (shown !== open) practice.raise("toggle-inspector", null);
    if (open) requestAnimationFrame(() => root.querySelector<HTMLElement>("#inspector-tab-subject")?.click());
  };
  // The photo is compared with everybody's: a search left from finding Noah would hide them. The
  // field is cleared as typing would clear it, so that the screen asks for every name again.
  const everyoneListed = () => {
    const field = stage.current?.querySelector<HTMLInputElement>("#find-a-subject");
    if (!field || field.value === "") return;
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(field, "");
    field.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const entered = useRef(lesson.step);
  useEffect(() => {
    if (entered.current === lesson.step) return;
    entered.current = lesson.step;
    if (lesson.step === "match") inspectorShown(true);
    if (lesson.step === "move") everyoneListed();
    if (lesson.step === "finish") inspectorShown(false);
    if (lesson.step === "done" && inShell()) sendTo(PRACTICE_FINISHED);
  }, [lesson.step]);

  // The person whose selection the lesson last took in. It is drawn in the same update as the
  // lesson's answer to that selection, so the page shows when a pick that moves nothing was weighed.
  const [seenSelected, setSeenSelected] = useState<string | null>(null);

  // What the job screen marks: a person selected, the unplaced photo picked with its tab open.
  useEffect(() => {
    const root = stage.current;
    if (!root || asking) return;
    const check = () => {
      const selected = root.querySelector<HTMLElement>('[data-key][aria-selected="true"]');
      if (selected?.dataset.key) {
        see({ seen: "selected", key: selected.dataset.key });
        setSeenSelected(selected.dataset.key);
      }
      const tab = root.querySelector('#inspector-tab-photo[aria-selected="true"]');
      const picked = root.querySelector(`[data-photo="${UNPLACED}"][aria-pressed="true"]`);
      if (tab && picked) see({ seen: "picked" });
    };
    const watch = new MutationObserver(check);
    watch.observe(root, { subtree: true, childList: true, attributes: true, attributeFilter: ["aria-selected", "aria-pressed"] });
    return () => watch.disconnect();
  }, [asking, see, started.generation]);

  const notInPractice = useCallback(() => screen.say(words.notInPractice), [screen, words]);

  // The presses forwarded from the menus, and the window's own shortcuts.
  const pressed = useCallback(
    (item: string) => {
      switch (item) {
        case "search":
          return practice.raise("search", null);
        case "open-job":
          return notInPractice();
        case "inspector":
          return practice.raise("toggle-inspector", null);
        case "zoom-in":
        case "zoom-out":
          return practice.raise("tile-zoom", { larger: item === "zoom-in" });
        case "quick-look":
          return practice.raise("quick-look", null);
      }
    },
    [notInPractice],
  );
  useEffect(() => {
    const w = window as { pexaPracticeMenu?: (id: string) => void };
    w.pexaPracticeMenu = pressed;
    const keys = (e: KeyboardEvent) => {
      if (e.defaultPrevented || !e.ctrlKey || e.altKey || e.metaKey) return;
      const item = ({ f: "search", l: "open-job", i: "inspector" } as Record<string, string>)[e.key.toLowerCase()];
      if (!item) return;
      e.preventDefault();
      pressed(item);
    };
    window.addEventListener("keydown", keys);
    return () => {
      window.removeEventListener("keydown", keys);
      if (w.pexaPracticeMenu === pressed) delete w.pexaPracticeMenu;
    };
  }, [pressed]);

  const exit = () => sendTo(PRACTICE_EXIT);
  const n = STEPS.indexOf(lesson.step) + 1;
  const L = words.labels;
  const button = (label: string, act: () => void, primary = false): ReactNode => (
    <button type="button" className={primary ? "primary" : "secondary"} onClick={act}>
      {label}
    </button>
  );

  return (
    <TipsProvider>
      <div className="practice">
        <section className="practice-lesson" aria-labelledby="practice-title">
          <header>
            <h1 id="practice-title">{words.title}</h1>
            <p>{words.standing}</p>
          </header>
          <section aria-label={L.lesson} className="practice-step">
            {asking ? (
              <>
                <p>{words.resume}</p>
                <button type="button" className="primary" autoFocus onClick={resume}>
                  {L.resume}
                </button>
                {button(L.startOver, startOver)}
              </>
            ) : (
              <>
                {lesson.step !== "done" && <p className="practice-count">{words.step(n, COUNTED)}</p>}
                <p
                  ref={says}
                  tabIndex={-1}
                  className={lesson.wrong !== null ? "practice-says wrong" : "practice-says"}
                  data-seen={seenSelected ?? undefined}
                >
                  {text}
                </p>
                {(lesson.step === "intro" || lesson.step === "keys") &&
                  button(L.continue, () => {
                    focusSays.current = true;
                    see({ seen: "continued" });
                  }, true)}
                {lesson.step === "done" && button(L.exit, exit, true)}
              </>
            )}
          </section>
          <footer className="practice-foot">
            {!asking && lesson.step !== "intro" && button(L.startOver, startOver)}
            {lesson.step !== "done" && button(L.exit, exit)}
          </footer>
        </section>
        <TitleBarHost>
          <div className="window">
            <TitleBar />
            <main className="stage" ref={stage}>
              {asking ? null : (
                <PracticeStage
                  key={started.generation}
                  provider={platform}
                  noun={noun}
                  say={screen.say}
                  notInPractice={notInPractice}
                />
              )}
            </main>
          </div>
        </TitleBarHost>
        {menu && <PracticeMenu ask={menu} />}
        <LiveRegions spoken={screen.spoken} />
        <div className="live" role="status" aria-live="polite">
          {lessonSaid.spoken ? <span key={lessonSaid.spoken.stamp}>{lessonSaid.spoken.text}</span> : null}
        </div>
      </div>
    </TipsProvider>
  );
}
