import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";

import { commands, events, type Kept, type Tip } from "../bindings";
import { listenWhileLive } from "../listen";
import { SystemSymbol } from "./SystemSymbol";

// What the tips provider offers every screen of the main window.
export type Tips = {
  on: boolean;
  shows: (tip: Tip) => boolean;
  retire: (tip: Tip) => void;
  drawn: (tip: Tip) => void;
  seen: (tip: Tip) => boolean;
};

const OFF: Tips = { on: false, shows: () => false, retire: () => {}, drawn: () => {}, seen: () => false };
const TipsContext = createContext<Tips>(OFF);

export function useTips(): Tips {
  return useContext(TipsContext);
}

// Holds the tips setting for the page's life: the first answer of `tips` unless an event or a
// retirement came first, then every "tips-changed".
export function TipsProvider({ children }: { children: ReactNode }) {
  const [kept, setKept] = useState<Kept | null>(null);
  const changes = useRef(0);
  const drawnSet = useRef(new Set<Tip>());

  useEffect(() => {
    let live = true;
    const noted = changes.current;
    commands.tips().then(
      (answer) => {
        if (live && changes.current === noted) setKept(answer);
      },
      () => {},
    );
    const unlisten = listenWhileLive(events.tipsChanged, ({ payload }) => {
      changes.current += 1;
      setKept(payload.kept);
    });
    return () => {
      live = false;
      unlisten();
    };
  }, []);

  const retire = useCallback((tip: Tip) => {
    changes.current += 1;
    setKept((k) => (k && !k.retired.includes(tip) ? { ...k, retired: [...k.retired, tip] } : k));
    commands.retireTip(tip).catch(() => {});
  }, []);

  const tips = useMemo<Tips>(() => {
    const on = kept !== null && !kept.hidden;
    return {
      on,
      shows: (tip) => on && !kept!.retired.includes(tip),
      retire,
      drawn: (tip) => {
        drawnSet.current.add(tip);
      },
      seen: (tip) => drawnSet.current.has(tip),
    };
  }, [kept, retire]);
  return <TipsContext.Provider value={tips}>{children}</TipsContext.Provider>;
}

// The six facts of an open job a tip is chosen from.
export type TipFacts = {
  noFolder: boolean;
  waiting: number;
  moves: string;
  matched: boolean;
  selected: boolean;
  queued: boolean;
};

// What the job screen remembers of the moment "attention" and "correction" were first chosen.
export type Suppressions = { attentionAt: number | null; correctionAt: string | null };

export const NO_SUPPRESSIONS: Suppressions = { attentionAt: null, correctionAt: null };

function attentionPassed(facts: TipFacts, s: Suppressions): boolean {
  return s.attentionAt !== null && facts.waiting < s.attentionAt;
}

function correctionPassed(facts: TipFacts, s: Suppressions): boolean {
  return s.correctionAt !== null && facts.moves !== s.correctionAt;
}

// The one tip to show, the first rule that applies.
export function chooseTip(facts: TipFacts, shows: (tip: Tip) => boolean, s: Suppressions): Tip | null {
  if (facts.noFolder) return shows("folder") ? "folder" : null;
  if (facts.waiting > 0 && shows("attention") && !attentionPassed(facts, s)) return "attention";
  if (facts.moves !== "" && shows("correction") && !correctionPassed(facts, s)) return "correction";
  if (facts.matched && !facts.selected && shows("matched")) return "matched";
  if (facts.matched && facts.waiting === 0 && !facts.queued && shows("finish")) return "finish";
  return null;
}

// Whether the operator has done what the tip points at.
export function tipDone(tip: Tip, facts: TipFacts, s: Suppressions): boolean {
  switch (tip) {
    case "folder":
      return !facts.noFolder;
    case "attention":
      return attentionPassed(facts, s);
    case "correction":
      return correctionPassed(facts, s);
    case "matched":
      return facts.selected;
    case "finish":
      return facts.queued;
  }
}

// A job screen's tip: chosen from the facts, with the two suppressions held for the screen's
// life, and every drawn tip whose moment has been acted on retired. No facts yet, no tip.
export function useJobTip(facts: TipFacts | null): Tip | null {
  const tips = useTips();
  const suppressions = useRef<Suppressions>({ ...NO_SUPPRESSIONS });
  const tip = facts === null ? null : chooseTip(facts, tips.shows, suppressions.current);
  if (tip === "attention" && suppressions.current.attentionAt === null) suppressions.current.attentionAt = facts!.waiting;
  if (tip === "correction" && suppressions.current.correctionAt === null) suppressions.current.correctionAt = facts!.moves;
  useEffect(() => {
    if (facts === null) return;
    for (const each of ["folder", "attention", "correction", "matched", "finish"] as const) {
      if (tipDone(each, facts, suppressions.current) && tips.seen(each) && tips.shows(each)) tips.retire(each);
    }
  });
  return tip;
}

// The screens' own words that the sentences take.
export type TipWords = { moveTo: string; removeName: string; notMatched: string; uploadLabel: string };

export function tipSentence(tip: Tip, waiting: number, w: TipWords): string {
  switch (tip) {
    case "folder":
      return "Your original photos stay as they are while you review. Pexa does not move them.";
    case "attention":
      return waiting === 1
        ? `This photo needs your judgment. Double-click it to see why, then give it a name with ${w.moveTo}, or drag it onto a name.`
        : `These photos need your judgment. Double-click one to see why, then give it a name with ${w.moveTo}, or drag it onto a name.`;
    case "correction":
      return `Gave a photo the wrong name? ${w.moveTo} moves it again, and ${w.removeName} puts it back under ${w.notMatched}.`;
    case "matched":
      return "Each name holds the photos taken after its tap on the phone. Pick a name to see its photos and taps.";
    case "finish":
      return `When every photo has a name, ${w.uploadLabel} puts each one in its person's gallery.`;
  }
}

const NAMES_ROW = "main.stage [role='grid'] [tabindex='0'], main.stage [role='row'][tabindex='0']";

// One tip's box: the sentence and a dismiss button that retires the tip and hands the focus
// back to the names list's current row.
export function TipBox({ tip, children, onDismiss }: { tip?: Tip; children: ReactNode; onDismiss?: () => void }) {
  const tips = useTips();
  useEffect(() => {
    if (tip) tips.drawn(tip);
  }, [tip, tips]);
  return (
    <aside className="tip" aria-label="Tip">
      <p>{children}</p>
      <button
        type="button"
        className="iconbtn quiet"
        aria-label="Dismiss Tip"
        title="Dismiss Tip"
        onClick={() => {
          if (tip) tips.retire(tip);
          onDismiss?.();
          document.querySelector<HTMLElement>(NAMES_ROW)?.focus();
        }}
      >
        <SystemSymbol name="xmark" />
      </button>
    </aside>
  );
}
