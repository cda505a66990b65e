// The job's write and reset: the two rows they offer the upload control's menu, the readiness
// asked whenever a fresh sheet of a job at rest arrives (only the latest answer kept), the question
// before a commit or a reset, the progress line while one runs, and the answer drawn in the job's
// message line and announced. The window keeps the one commit or put-back that runs and its answer,
// so that they stay with the job and folder they were pressed for whichever job is shown.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";

import { Channel, commands, type CommitBlockerDto, type CommitReading, type CommitStep } from "../bindings";
import type { Say } from "../announcer";
import { Held, useHeld } from "../held";
import type { MenuRow } from "../menus/menus";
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
import { whenIdle } from "../idle";
import { Sheet } from "../sheet";
import { SystemSymbol } from "../standing/SystemSymbol";

type Asked = "commit" | "reset" | "over-limit" | null;
type Kind = "commit" | "reset";

// Whose a run or an answer is: the job and the folder its scan state recorded at the press.
type Owner = { job: number; folder: string | null };
function owns<T extends Owner>(o: T | null, job: number, folder: string | null): o is T {
  return o !== null && o.job === job && o.folder === folder;
}

// The step a run last reached, drawn by its progress line alone: a write sends a step a photo, and
// the job page around the line stays as it is while the count moves. Steps that arrive within one
// frame are drawn once, with the last of them.
type Steps = Held<CommitStep | null>;

function useStepsOfRuns(): { steps: Steps; hear: (step: CommitStep) => void; clear: () => void } {
  const [runs] = useState(() => {
    const steps = new Held<CommitStep | null>(null);
    let latest: CommitStep | null = null;
    let frame: number | null = null;
    const draw = () => {
      frame = null;
      steps.set(latest);
    };
    return {
      steps,
      hear: (step: CommitStep) => {
        latest = step;
        frame ??= requestAnimationFrame(draw);
      },
      // A run begins or ends: the step of the one before is neither kept nor drawn late.
      clear: () => {
        if (frame !== null) cancelAnimationFrame(frame);
        frame = null;
        latest = null;
        steps.set(null);
      },
    };
  });
  return runs;
}

type WindowCommit = {
  running: (Owner & { kind: Kind }) | null;
  steps: Steps;
  said: (Owner & { message: Message }) | null;
  // Runs `act` unless a commit or put-back already runs in this window; `failed` is said when the
  // call fails without an answer.
  run: (owner: Owner, kind: Kind, act: (progress: Channel<CommitStep>) => Promise<Message>, failed: string, say: Say) => Promise<void>;
  dismiss: () => void;
  // Hears the job of every run that ends.
  ended: (heard: (job: number) => void) => () => void;
};

const WindowCommitContext = createContext<WindowCommit | null>(null);

// The window's commit and put-back: one at a time, its progress and its answer kept here rather
// than by a job page, so that switching jobs or leaving the page neither loses them nor draws them
// on another job.
export function CommitWindow({ children }: { children: ReactNode }) {
  const [running, setRunning] = useState<WindowCommit["running"]>(null);
  const [said, setSaid] = useState<WindowCommit["said"]>(null);
  const busy = useRef(false);
  const hearers = useRef(new Set<(job: number) => void>());
  const { steps, hear, clear } = useStepsOfRuns();

  const run = useCallback<WindowCommit["run"]>(async (owner, kind, act, failed, say) => {
    if (busy.current) return;
    busy.current = true;
    setSaid(null);
    clear();
    setRunning({ ...owner, kind });
    const progress = new Channel<CommitStep>(hear);
    let message: Message;
    try {
      message = await act(progress);
    } catch {
      message = { drawn: failed, announced: failed, warning: true, details: [], rescan: false };
    }
    setSaid({ ...owner, message });
    say(message.announced, message.warning);
    setRunning(null);
    clear();
    busy.current = false;
    for (const heard of [...hearers.current]) heard(owner.job);
  }, [clear, hear]);
  const dismiss = useCallback(() => setSaid(null), []);
  const ended = useCallback((heard: (job: number) => void) => {
    hearers.current.add(heard);
    return () => void hearers.current.delete(heard);
  }, []);
  const value = useMemo(() => ({ running, steps, said, run, dismiss, ended }), [running, steps, said, run, dismiss, ended]);
  return <WindowCommitContext.Provider value={value}>{children}</WindowCommitContext.Provider>;
}

// The answer of the window's last write or reset as far as it is this job's and folder's, and the
// way to take it down.
export function useCommitAnswer(job: number, folder: string | null): { message: Message | null; dismiss: () => void } {
  const win = useContext(WindowCommitContext);
  const message = win !== null && owns(win.said, job, folder) ? win.said.message : null;
  return { message, dismiss: win?.dismiss ?? (() => {}) };
}

// Whether a write or a reset of the job runs in this window now.
export function useCodesRunning(job: number): boolean {
  const win = useContext(WindowCommitContext);
  return win?.running?.job === job;
}

// The question's disclosure of the job's source paths. A day's job has tens of thousands, so the
// list is made only while the disclosure is open: closed, the question holds none of them.
function SourcePaths({ sources }: { sources: string[] }) {
  const [open, setOpen] = useState(false);
  return (
    <details onToggle={(e) => setOpen(e.currentTarget.open)}>
      <summary>Source paths</summary>
      {open && (
        <ul>
          {sources.map((s) => (
            <li key={s}>{s}</li>
          ))}
        </ul>
      )}
    </details>
  );
}

// The progress line of the window's run: the only part of the page a step draws anew.
function ProgressLine({ steps }: { steps: Steps }) {
  const step = useHeld(steps);
  return (
    <p className="message progress" role="status">
      {progressLine(step)}
    </p>
  );
}

export function CommitControls({
  job,
  words,
  say,
  scan,
  folder = null,
  sheet,
  photosOut = () => false,
  photosBack = sheet,
  waiting = NOTHING_WAITING,
  retry = 0,
  sources,
  upload = null,
  onRescan,
  onCommitted,
  hidden = false,
  onBlockers,
  onRows,
}: {
  job: number;
  words: Words;
  say: Say;
  // The job's scan state as the job page draws it.
  scan: ControlState["scan"];
  // The folder the job's scan state records: a run and its answer belong to it.
  folder?: string | null;
  // Changes whenever a fresh photo sheet of the job arrives.
  sheet: number;
  // Whether a read of the job's photos is out; and the generation of the last read answered or
  // failed, which changes as each read comes back.
  photosOut?: () => boolean;
  photosBack?: number;
  // The photos the job page counts as still waiting, which the announced answer of a write adds.
  waiting?: Waiting;
  // Raised when the operator opens a menu of the job's: a readiness ask that failed is asked again.
  retry?: number;
  // The source paths of the job's photos, for the question's disclosure; asked only while the
  // question stands.
  sources: () => string[];
  // The job's row of the uploads: while it waits or uploads neither control is offered, and no
  // reason is given.
  upload?: UploadRow | null;
  onRescan: () => void;
  // Hears how many of the job's photos carry a code Pexa wrote, whenever a reading says.
  onCommitted?: (committed: number) => void;
  // Kept on the page but not drawn: a write or an answer in progress outlives it.
  hidden?: boolean;
  // Hears the blockers of the job's current reading: none while it is being checked or refused.
  onBlockers?: (blockers: CommitBlockerDto[]) => void;
  // Hears the write and reset rows of the job's upload menu whenever they change: dimmed while not
  // offered, the write's with the reason it is not as its subtitle.
  onRows?: (rows: MenuRow[]) => void;
}) {
  const win = useContext(WindowCommitContext);
  if (win === null) throw new Error("a job page's commit controls are drawn inside a window's commit");
  const [reading, setReading] = useState<CommitReading | null>(null);
  const [askFailed, setAskFailed] = useState(false);
  const [asked, setAsked] = useState<Asked>(null);
  // The reading a standing question is drawn from: a fresh sheet drops the controls' reading until
  // the readiness answers again, but a question the operator has in front of them stays, with the
  // counts of the latest reading there was.
  const [askedOn, setAskedOn] = useState<CommitReading | null>(null);
  useEffect(() => {
    if (reading !== null) setAskedOn(reading);
  }, [reading]);
  // A question belongs to the job it was asked for.
  useEffect(() => setAsked(null), [job]);
  // The window's run and answer as far as they are this job's and folder's.
  const ours = owns(win.running, job, folder) ? win.running : null;
  const otherRunning = win.running !== null && win.running.job !== job ? win.running.kind : null;
  const message = owns(win.said, job, folder) ? win.said.message : null;
  const { run: runInWindow, dismiss, ended } = win;
  // A scan of the job takes down the answer: it told of the photos as they stood, and the scan
  // may bring others (a late card's, carrying no codes yet).
  const answered = message !== null;
  useEffect(() => {
    if (scan === "scanning" && answered) dismiss();
  }, [scan, answered, dismiss]);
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

  // The scan state as of the latest render, for asks that follow a run, and whether the last ask
  // failed, for a retry.
  const atRest = useRef(scan === "scanned");
  atRest.current = scan === "scanned";
  // The waiting counts as of the latest render, for the answer of a write that ran meanwhile.
  const waitingNow = useRef(waiting);
  waitingNow.current = waiting;
  const failedAsk = useRef(askFailed);
  failedAsk.current = askFailed;

  // A run's end with a read of the photos out is asked for once that read is back: the sheet it
  // brings asks, and an answer made before it would belong to the older sheet.
  const owed = useRef(false);
  useEffect(() => {
    // A new sheet or scan state makes any reading still on its way stale.
    latest.current++;
    owed.current = false;
    setReading(null);
    if (scan !== "scanned") return;
    // Asked once the page has drawn that sheet, where the engine says when it is idle: at a
    // season's photos the reading is half a second of the machine's work, and asked while the page
    // draws it holds back the pictures the host serves.
    const cancel = whenIdle(() => void askReadiness());
    return () => void cancel();
  }, [askReadiness, scan, sheet]);
  useEffect(() => {
    if (!owed.current) return;
    owed.current = false;
    if (atRest.current) void askReadiness();
  }, [photosBack, askReadiness]);

  useEffect(() => {
    onBlockers?.(reading?.reading.status === "read" ? reading.reading.detail.blockers : []);
  }, [onBlockers, reading]);

  const retried = useRef(retry);
  useEffect(() => {
    if (retry === retried.current) return;
    retried.current = retry;
    if (failedAsk.current && atRest.current) void askReadiness();
  }, [retry, askReadiness]);

  // After this job's run the readiness is asked again; a run that ends while another job is shown
  // is asked for when the job is shown again.
  useEffect(
    () =>
      ended((j) => {
        if (j !== job || !atRest.current) return;
        if (photosOut()) owed.current = true;
        else void askReadiness();
      }),
    [ended, job, askReadiness, photosOut],
  );

  const run = useCallback(
    (kind: Kind) => {
      setAsked(null);
      const act =
        kind === "commit"
          ? async (progress: Channel<CommitStep>) => commitMessage(await commands.commitJob(job, progress), words, waitingNow.current)
          : async (progress: Channel<CommitStep>) => restoreMessage(await commands.restoreJob(job, progress), words);
      void runInWindow({ job, folder }, kind, act, kind === "commit" ? commitFailed(words) : restoreFailed(words), say);
    },
    [folder, job, runInWindow, say, words],
  );

  const uploading = upload !== null && isActive(upload.standing);
  const offer = writeOffer(reading);
  const idle = win.running === null;
  const writable = !uploading && idle && scan === "scanned" && !askFailed && offer !== null;
  const reason = writable || uploading ? null : disabledReason(reading, { askFailed, otherRunning, scan }, words);
  const resettable = !uploading && idle && !askFailed && resetOffered(reading, scan);
  const standing = asked === null ? null : (reading ?? askedOn);
  const question = standing && asked === "commit" ? commitQuestion(standing, words) : null;
  const reset = standing && asked === "reset" ? resetQuestion(standing.committed) : null;
  const over = standing?.reading.status === "read" ? standing.reading.detail.overCodeLimit : null;
  const block = over ? overLimitBlock(over) : null;

  useEffect(() => {
    onRows?.([
      {
        kind: "item",
        title: writeMenuItem,
        enabled: writable,
        ...(reason !== null && { subtitle: reason }),
        choose: () => setAsked(offer === "over-limit" ? "over-limit" : "commit"),
      },
      { kind: "item", title: resetMenuItem, enabled: resettable, choose: () => setAsked("reset") },
    ]);
  }, [offer, onRows, reason, resettable, writable]);

  return (
    <section className="commit-controls" aria-label="Access codes" hidden={hidden}>
      {ours !== null && <ProgressLine steps={win.steps} />}
      {ours === null && message !== null && (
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
                dismiss();
                onRescan();
              }}
            >
              Rescan
            </button>
          )}
          <button aria-label="Dismiss" onClick={dismiss}>
            <SystemSymbol className="sigil" name="xmark" />
          </button>
        </div>
      )}
      {(question || asked === "over-limit") && (
        <Sheet className="commit-question" labelledBy="commit-question" onCancel={() => setAsked(null)}>
          <div className="sheet-body">
            <h2 id="commit-question">{question ? question.question : block?.title}</h2>
            {question && (
              <div className="sheet-says">
                <p>{question.below}</p>
                {tool !== null && <p>{manualUploadLine(tool)}</p>}
              </div>
            )}
            {question && sources().length > 0 && <SourcePaths sources={sources()} />}
            {block && (
              <div className="over-limit">
                {question && <h3>{block.title}</h3>}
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
            <div className="ways">
              <button className="secondary" data-autofocus={question ? undefined : true} onClick={() => setAsked(null)}>
                {question ? "Cancel" : "OK"}
              </button>
              {question && (
                <button className="primary" data-autofocus onClick={() => run("commit")}>
                  {question.confirm}
                </button>
              )}
            </div>
          </div>
        </Sheet>
      )}
      {reset && (
        <Sheet className="asking" labelledBy="reset-question" describedBy="reset-question-body" onCancel={() => setAsked(null)}>
          <div className="sheet-body">
            <h2 id="reset-question">{reset.question}</h2>
            <div className="sheet-says" id="reset-question-body">
              <p>{reset.below}</p>
            </div>
            <div className="ways">
              <button className="secondary" onClick={() => setAsked(null)}>
                Cancel
              </button>
              <button className="primary" data-autofocus onClick={() => run("reset")}>
                {reset.confirm}
              </button>
            </div>
          </div>
        </Sheet>
      )}
    </section>
  );
}
