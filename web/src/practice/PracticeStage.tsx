// The practice window's stage: the main window's job screen on the made-up job, fed by the page's
// own answers, with the lesson's own upload step in place of the upload sheet and the uploads
// board's rows above the job. Anything that would leave the job says it is not part of practice.
import { useEffect, useState } from "react";

import type { Say } from "../announcer";
import { windowEvent } from "../bindings";
import { CommitWindow } from "../commit/CommitControls";
import { JobScreen } from "../folders/JobScreen";
import { listenWhileLive } from "../listen";
import { ScanWindow } from "../scan/ScanBand";
import { Sheet } from "../sheet";
import type { Survey, uploadsBoard } from "./answers";
import { PRACTICE_JOB, PRACTICE_ROW } from "./day";
import { uploadLabel } from "./lesson";

type Answer = (command: string, args: Record<string, unknown>) => unknown;
type Board = ReturnType<typeof uploadsBoard>;

export function PracticeStage({
  provider,
  noun,
  say,
  notInPractice,
  answer,
}: {
  provider: string;
  noun: string;
  say: Say;
  notInPractice: () => void;
  answer: Answer;
}) {
  const [board, setBoard] = useState<Board>(() => answer("uploads", {}) as Board);
  useEffect(
    () => listenWhileLive(windowEvent<null>("uploads-changed"), () => setBoard(answer("uploads", {}) as Board)),
    [answer],
  );
  return (
    <div className="practice-stage">
      {/* The uploads board's rows stand whole above the job, where the lesson's last step points. */}
      {board.rows.length > 0 && (
        <section className="practice-board" aria-label="Uploads">
          {board.rows.map((row) => (
            <p key={row.job} className="upload-row" data-standing={row.standing.state}>
              {row.name}: {row.standing.uploaded} photos uploaded
            </p>
          ))}
        </section>
      )}
      <ScanWindow device={noun} say={say}>
        <CommitWindow>
          <JobScreen
            job={PRACTICE_JOB}
            name={PRACTICE_ROW.lead}
            device={noun}
            provider={provider}
            fileManager="Files"
            say={say}
            onBack={notInPractice}
            facts={{ row: PRACTICE_ROW, holding: null, download: { running: null, start: notInPractice }, writable: false }}
            upload={<PracticeUpload provider={provider} answer={answer} />}
          />
        </CommitWindow>
      </ScanWindow>
    </div>
  );
}

// The lesson's upload step: the press and its confirmation with the survey's counts. Made from the
// same answers as the screens.
function PracticeUpload({ provider, answer }: { provider: string; answer: Answer }) {
  const [survey, setSurvey] = useState<Survey | null>(null);
  const open = () => {
    const surveyed = answer("survey_upload", { job: PRACTICE_JOB, progress: null }) as { detail: Survey };
    setSurvey(surveyed.detail);
  };
  const confirm = () => {
    answer("upload_job", { job: PRACTICE_JOB });
    setSurvey(null);
  };
  const scheme = survey?.schemes[0];
  return (
    <div className="practice-upload">
      <button type="button" className="primary" onClick={open}>
        {uploadLabel(provider)}
      </button>
      {survey && scheme && (
        <Sheet className="asking" labelledBy="practice-upload-title" onCancel={() => setSurvey(null)}>
          <h2 id="practice-upload-title">{uploadLabel(provider)}</h2>
          <p>
            {survey.photos} photos of {survey.names} people, {scheme.changes} to send.
          </p>
          <div className="buttons">
            <button type="button" className="primary" data-autofocus onClick={confirm}>
              Upload
            </button>
            <button type="button" className="secondary" onClick={() => setSurvey(null)}>
              Cancel
            </button>
          </div>
        </Sheet>
      )}
    </div>
  );
}
