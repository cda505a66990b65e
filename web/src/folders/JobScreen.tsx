// A job's screen as far as its folders go: the drop target over the window, the empty job's drop
// well, the folder row with its Photo Folders sheet, and the job's notice dock. Binding starts
// no scan yet: the scan band takes the bound state once scanning is in this build.
import { useCallback, useEffect, useState } from "react";

import { commands, windowEvent, type Bound, type ScanStateDto } from "../bindings";
import type { Say } from "../announcer";
import { listenWhileLive } from "../listen";
import { NamesList } from "../names/NamesList";
import { FoldersSheet } from "./FoldersSheet";
import { useLeftQuestion } from "./LeftQuestion";
import { dropLead, folderWords as W, refusalWords } from "./words";

type Drag = { type: "enter" | "drop" | "leave"; paths?: string[] };
type Notice = { text: string; fault: boolean };

export function JobScreen({
  job,
  name,
  device,
  provider,
  fileManager,
  say,
  onBack,
  facts,
}: {
  job: number;
  name: string;
  device: string;
  provider: string | null;
  fileManager: string;
  say: Say;
  onBack: () => void;
  // What the job list knows of the job: its row, its holding and its download.
  facts?: Pick<Parameters<typeof NamesList>[0], "row" | "holding" | "download" | "onSwitch">;
}) {
  // Whether the job has a folder: unknown until its folders are first read.
  const [folder, setFolder] = useState<boolean | null>(null);
  const [standing, setStanding] = useState<ScanStateDto | null>(null);
  const [dragging, setDragging] = useState<string[] | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [sheet, setSheet] = useState(false);
  const { ask, sheet: question } = useLeftQuestion(provider);

  const readFolder = useCallback(async () => {
    try {
      const answer = await commands.sourceFolders(job);
      setFolder(answer.status === "ok");
    } catch {
      setFolder(false);
    }
  }, [job]);
  useEffect(() => {
    void readFolder();
  }, [readFolder]);

  // A bound answer's standing state, or the refusal's words as the job's fault notice.
  const settle = useCallback(
    (answer: Bound) => {
      if (answer.outcome === "bound") {
        setStanding(answer.detail);
        setFolder(true);
        return;
      }
      const words = refusalWords(answer.detail, device);
      if (words === null) return;
      setNotice({ text: words, fault: true });
      say(words, true);
    },
    [device, say],
  );

  // Asks about an ended upload's leftovers while the answer says it left work, binding again
  // with what was said; declined, nothing more happens.
  const questionLoop = useCallback(
    async (first: Bound, again: (warned: { toFix: number; failed: number }) => Promise<Bound>) => {
      let answer = first;
      while (answer.outcome === "refused" && answer.detail.refusal === "the-upload-left-work") {
        const left = answer.detail.detail.left;
        if (!(await ask(left, "change-folder"))) return;
        answer = await again(left);
      }
      settle(answer);
    },
    [ask, settle],
  );

  const bind = useCallback(
    async (paths: string[]) => {
      try {
        const first = await commands.bindFolder(job, paths, null);
        await questionLoop(first, (warned) => commands.bindFolder(job, paths, warned));
      } catch {
        // A call that failed says nothing.
      }
    },
    [job, questionLoop],
  );

  const choose = useCallback(async () => {
    try {
      const chosen = await commands.chooseFolder(job, null);
      if (chosen.outcome === "dismissed") return;
      if (chosen.outcome === "refused" && chosen.detail.refusal === "the-upload-left-work") {
        const { left, folder: picked } = chosen.detail.detail;
        if (!(await ask(left, "change-folder"))) return;
        const first = await commands.bindFolder(job, [picked], left);
        await questionLoop(first, (warned) => commands.bindFolder(job, [picked], warned));
        return;
      }
      settle(chosen);
    } catch {
      // A call that failed says nothing.
    }
  }, [ask, job, questionLoop, settle]);

  useEffect(
    () =>
      listenWhileLive(windowEvent<Drag>("pexa-drag"), ({ payload }) => {
        if (payload.type === "enter") setDragging(payload.paths ?? []);
        else setDragging(null);
        if (payload.type === "drop") void bind(payload.paths ?? []);
      }),
    [bind],
  );

  return (
    <div className="job-screen">
      <NamesList job={job} name={name} device={device} say={say} onBack={onBack} provider={provider} {...facts} />
      {folder === false && (
        <section className="dropwell" aria-label={W.wellTitle}>
          <h2>{W.wellTitle}</h2>
          <p>{W.wellBody}</p>
          <button onClick={() => void choose()}>{W.choose}</button>
        </section>
      )}
      {folder === true && (
        <section className="inspector" aria-label="Folder">
          {standing && <p className="folder-path">{standing.folder}</p>}
          <button className="secondary" onClick={() => setSheet(true)}>
            {W.folders}
          </button>
          <button className="secondary" onClick={() => void choose()}>
            {W.add}
          </button>
        </section>
      )}
      <div className="notice-dock">
        {notice && (
          <p className={notice.fault ? "message fault" : "message notice"}>
            <span className="sigil" data-symbol={notice.fault ? "exclamationmark.triangle.fill" : "info.circle"} aria-hidden="true" />
            {notice.text}
            <button aria-label="Dismiss" onClick={() => setNotice(null)}>
              <span className="sigil" data-symbol="xmark" aria-hidden="true" />
            </button>
          </p>
        )}
      </div>
      {dragging !== null && (
        <div className="drop-overlay">
          <div className="drop-card">
            <p className="drop-lead">{dropLead(dragging)}</p>
            <p className="drop-hint">{W.dropHint}</p>
          </div>
        </div>
      )}
      {sheet && (
        <FoldersSheet
          job={job}
          fileManager={fileManager}
          onClose={() => {
            setSheet(false);
            void readFolder();
          }}
          onAdd={() => {
            setSheet(false);
            void choose();
          }}
        />
      )}
      {question}
    </div>
  );
}
