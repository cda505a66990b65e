// Ending a job from the Job menu: the confirmation sheet, then `finish_job`, asking again through
// the upload-left question for as long as the reply says the upload left more than was warned of.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";

import type { Say } from "../announcer";
import { commands, type CloseControlDto, type UploadLeftDto } from "../bindings";
import { useLeftQuestion } from "../folders/LeftQuestion";
import { Sheet } from "../sheet";
import { finishAnswer, finishBody, finishedWords, finishQuestion } from "./finishWords";
import type { JobWords } from "./words";

type Asking = { job: number; control: CloseControlDto; colleaguesTaps: boolean };

export function useFinish(
  words: JobWords,
  say: Say,
  reread: () => Promise<unknown>,
): { finish: (job: number, control: CloseControlDto, colleaguesTaps: boolean) => void; sheets: ReactNode } {
  const [asking, setAsking] = useState<Asking | null>(null);
  const left = useLeftQuestion(words.provider);

  const run = useCallback(
    async (job: number, control: CloseControlDto) => {
      let warned: UploadLeftDto | null = null;
      for (;;) {
        let outcome;
        try {
          outcome = await commands.finishJob(job, control, warned);
        } catch {
          return;
        }
        if (outcome.outcome === "the-upload-left-work") {
          const detail = outcome.detail;
          if (!(await left.ask(detail, "finish", control))) return;
          warned = detail;
          continue;
        }
        const said = finishedWords(outcome, control, words);
        if (said) say(said.text, said.fault);
        await reread();
        return;
      }
    },
    [left, reread, say, words],
  );

  const finish = useCallback((job: number, control: CloseControlDto, colleaguesTaps: boolean) => {
    setAsking((standing) => standing ?? { job, control, colleaguesTaps });
  }, []);

  const answer = (yes: boolean) => {
    const standing = asking;
    setAsking(null);
    if (yes && standing) void run(standing.job, standing.control);
  };

  const confirm = asking ? <FinishQuestion asking={asking} words={words} answer={answer} /> : null;
  return {
    finish,
    sheets: (
      <>
        {confirm}
        {left.sheet}
      </>
    ),
  };
}

// The confirmation; Cancel has the focus once the sheet is shown (the dialog itself would put it
// on the first button).
function FinishQuestion({ asking, words, answer }: { asking: Asking; words: JobWords; answer: (yes: boolean) => void }) {
  const cancel = useRef<HTMLButtonElement>(null);
  useEffect(() => cancel.current?.focus(), []);
  return (
    <Sheet className="asking" labelledBy="finish-heading" onCancel={() => answer(false)}>
      <div className="sheet-body" aria-describedby="finish-body">
        <h2 id="finish-heading">{finishQuestion(asking.control, words)}</h2>
        <div className="sheet-says" id="finish-body">
          <p>{finishBody(asking.colleaguesTaps, words)}</p>
        </div>
        <div className="ways">
          <button className="destructive" onClick={() => answer(true)}>
            {finishAnswer(asking.control)}
          </button>
          <button ref={cancel} className="secondary" onClick={() => answer(false)}>
            Cancel
          </button>
        </div>
      </div>
    </Sheet>
  );
}
