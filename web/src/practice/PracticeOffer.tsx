// The jobs list's offer of the practice photo day: a tip shown while tips are on and this machine
// has neither opened, finished nor declined practice.
import { useEffect, useRef, useState } from "react";

import { commands, events, type Guide } from "../bindings";
import { listenWhileLive } from "../listen";
import { TipBox, useTips } from "../standing/tips";

export const practiceOfferWords = {
  sentence: "Try a practice photo day with made-up names. It takes a few minutes.",
  open: "Open Practice Photo Day",
};

export const offerShows = (tipsOn: boolean, guide: Guide | null) =>
  tipsOn && guide !== null && !guide.opened && !guide.finished && !guide.declined;

export function PracticeOffer() {
  const tips = useTips();
  const [guide, setGuide] = useState<Guide | null>(null);
  const heard = useRef(false);
  useEffect(() => {
    let live = true;
    commands.guide().then(
      (answer) => {
        if (live && !heard.current) setGuide(answer);
      },
      () => {},
    );
    const unlisten = listenWhileLive(events.guideChanged, ({ payload }) => {
      heard.current = true;
      setGuide(payload.guide);
    });
    return () => {
      live = false;
      unlisten();
    };
  }, []);
  if (!offerShows(tips.on, guide)) return null;
  return (
    <TipBox
      onDismiss={() => {
        commands.declinePractice().catch(() => {});
        // The list keeps its current row itself, so the keyboard goes back to the list.
        document.querySelector<HTMLElement>("main.stage [role='grid']")?.focus();
      }}
    >
      {practiceOfferWords.sentence}{" "}
      <button type="button" className="inline" onClick={() => void commands.openPractice().catch(() => {})}>
        {practiceOfferWords.open}
      </button>
    </TipBox>
  );
}
