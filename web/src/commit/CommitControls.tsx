// The job's write and reset controls: the readiness asked whenever a fresh sheet of a job at rest
// arrives (only the latest answer kept), the question before a commit or a reset, the progress
// line while one runs, and the answer drawn in the job's message line and announced.
import { useCallback, useEffect, useRef, useState } from "react";

import { Channel, commands, type CommitReading, type CommitStep } from "../bindings";
import type { Say } from "../announcer";
import { isActive } from "../upload/boardWords";
import type { UploadRow } from "../upload/shown";
import {
  commitFailed,
  commitMessage,
  commitQuestion,
  disabledReason,
  manualUploadLine,
  overLimitBlock,
  progressLine,
  resetMenuItem,
  resetOffered,
  NOTHING_WAITING,
  resetQuestion,
  restoreFailed,
  restoreMessage,
  writeMenuItem,
  writeOffer,
  type ControlState,
  type Message,
  type Waiting,
  type Words,
} from "./words";

type Asked = "commit" | "reset" | "over-limit" | null;

export function CommitControls({
  job,
  words,
  say,
  scan,
  sheet,
  waiting = NOTHING_WAITING,
  sources,
  upload = null,
  onRescan,
  onCommitted,
  hidden = false,
}: {
  job: number;
  words: Words;
  say: Say;
  // The job's scan state as the job page draws it.
  scan: ControlState["scan"];
  // Changes whenever a fresh photo sheet of the job arrives.
  sheet: number;
  // The photos the job page counts as still waiting, which the announced answer of a write adds.
  waiting?: Waiting;
  // The source paths of the job's photos, for the question's disclosure.
  sources: string[];
  // The job's row of the uploads: while it waits or uploads neither control is offered, and no
  // reason is given.
  upload?: UploadRow | null;
  onRescan: () => void;
  // Hears how many of the job's photos carry a code Pexa wrote, whenever a reading says.
  onCommitted?: (committed: number) => void;
  // Kept on the page but not drawn: a write or an answer in progress outlives it.
  hidden?: boolean;
}) {
  const [reading, setReading] = useState<CommitReading | null>(null);
  const [askFailed, setAskFailed] = useState(false);
  const [running, setRunning] = useState<"commit" | "reset" | null>(null);
  const [step, setStep] = useState<CommitStep | null>(null);
  const [message, setMessage] = useState<Message | null>(null);
  const [asked, setAsked] = useState<Asked>(null);
  const latest = useRef(0);
  // The platform's tool for uploading by hand, asked once; the question names it once known.
  const [tool, setTool] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const name = await commands.manualUploadTool();
        if (live) setTool(name);
      } catch {
        // A failed call leaves the line out.
      }
    })();
    return () => {
      live = false;
    };
  }, []);

  const askReadiness = useCallback(async () => {
    const mine = ++latest.current;
    try {
      const answer = await commands.commitPlan(job);
      if (mine !== latest.current) return;
      setReading(answer);
      setAskFailed(false);
      onCommitted?.(answer.committed);
    } catch {
      if (mine !== latest.current) return;
      setAskFailed(true);
    }
  }, [job, onCommitted]);

  // The scan state as of the latest render, for asks that follow a run.
  const atRest = useRef(scan === "scanned");
  atRest.current = scan === "scanned";
  // The waiting counts as of the latest render, for the answer of a write that ran meanwhile.
  const waitingNow = useRef(waiting);
  waitingNow.current = waiting;

  useEffect(() => {
    // A new sheet or scan state makes any reading still on its way stale.
    latest.current++;
    setReading(null);
    setMessage(null);
    if (scan === "scanned") void askReadiness();
  }, [askReadiness, scan, sheet]);

  const answer = useCallback(
    (m: Message) => {
      setMessage(m);
      say(m.announced, m.warning);
    },
    [say],
  );

  const run = useCallback(
    async (kind: "commit" | "reset") => {
      if (running !== null) return;
      setAsked(null);
      setRunning(kind);
      setStep(null);
      setMessage(null);
      const progress = new Channel<CommitStep>((s) => setStep(s));
      try {
        if (kind === "commit") answer(commitMessage(await commands.commitJob(job, progress), words, waitingNow.current));
        else answer(restoreMessage(await commands.restoreJob(job, progress), words));
      } catch {
        const text = kind === "commit" ? commitFailed(words) : restoreFailed(words);
        answer({ drawn: text, announced: text, warning: true, details: [], rescan: false });
      } finally {
        setRunning(null);
        if (atRest.current) void askReadiness();
      }
    },
    [answer, askReadiness, job, running, words],
  );

  const uploading = upload !== null && isActive(upload.standing);
  const offer = writeOffer(reading);
  const writable = !uploading && running === null && scan === "scanned" && !askFailed && offer !== null;
  const reason = writable || uploading ? null : disabledReason(reading, { askFailed, otherRunning: null, scan }, words);
  const resettable = !uploading && running === null && !askFailed && resetOffered(reading, scan);
  const question = reading && asked === "commit" ? commitQuestion(reading, words) : null;
  const reset = reading && asked === "reset" ? resetQuestion(reading.committed) : null;
  const over = reading?.reading.status === "read" ? reading.reading.detail.overCodeLimit : null;
  const block = over ? overLimitBlock(over) : null;

  return (
    <section className="commit-controls" aria-label="Access codes" hidden={hidden}>
      <button
        className="secondary"
        disabled={!writable}
        onClick={() => setAsked(offer === "over-limit" ? "over-limit" : "commit")}
      >
        {writeMenuItem}
      </button>
      {reason !== null && <p className="reason">{reason}</p>}
      <button className="secondary" disabled={!resettable} onClick={() => setAsked("reset")}>
        {resetMenuItem}
      </button>
      {running !== null && (
        <p className="message progress" role="status">
          {progressLine(step)}
        </p>
      )}
      {running === null && message !== null && (
        <div className={message.warning ? "message fault" : "message notice"}>
          <p>{message.drawn}</p>
          {message.details.length > 0 && (
            <details>
              <summary>Show Details</summary>
              <ul>
                {message.details.map((d) => (
                  <li key={d}>{d}</li>
                ))}
              </ul>
            </details>
          )}
          {message.rescan && (
            <button
              onClick={() => {
                setMessage(null);
                onRescan();
              }}
            >
              Rescan
            </button>
          )}
          <button aria-label="Dismiss" onClick={() => setMessage(null)}>
            <span className="sigil" data-symbol="xmark" aria-hidden="true" />
          </button>
        </div>
      )}
      {(question || asked === "over-limit") && (
        <div role="dialog" aria-label={question ? question.question : block?.title} className="sheet">
          {question && <p>{question.question}</p>}
          {question && <p>{question.below}</p>}
          {question && tool !== null && <p>{manualUploadLine(tool)}</p>}
          {question && sources.length > 0 && (
            <details>
              <summary>Source paths</summary>
              <ul>
                {sources.map((s) => (
                  <li key={s}>{s}</li>
                ))}
              </ul>
            </details>
          )}
          {block && (
            <div className="over-limit">
              <h3>{block.title}</h3>
              {block.sentences.map((s) => (
                <p key={s}>{s}</p>
              ))}
              <ul tabIndex={0}>
                {block.lines.map((l) => (
                  <li key={l}>{l}</li>
                ))}
              </ul>
            </div>
          )}
          <button onClick={() => setAsked(null)}>{question ? "Cancel" : "OK"}</button>
          {question && (
            <button className="primary" onClick={() => void run("commit")}>
              {question.confirm}
            </button>
          )}
        </div>
      )}
      {reset && (
        <div role="dialog" aria-label={reset.question} className="sheet">
          <p>{reset.question}</p>
          <p>{reset.below}</p>
          <button onClick={() => setAsked(null)}>Cancel</button>
          <button className="primary" onClick={() => void run("reset")}>
            {reset.confirm}
          </button>
        </div>
      )}
    </section>
  );
}
