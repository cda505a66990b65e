// The practice window's stage: the main window's job screen on the made-up job with its upload
// sheet and the uploads board in the title bar, all fed by the page's own answers. Anything that
// would leave the job says it is not part of practice.
import type { Say } from "../announcer";
import { CommitWindow } from "../commit/CommitControls";
import { JobScreen } from "../folders/JobScreen";
import { intoTitleBar } from "../frame";
import { ScanWindow } from "../scan/ScanBand";
import { BoardHolder } from "../upload/holder";
import { HeldUploadsBoard } from "../upload/UploadsBoard";
import { PRACTICE_JOB, PRACTICE_ROW } from "./day";

export function PracticeStage({
  provider,
  noun,
  say,
  notInPractice,
}: {
  provider: string;
  noun: string;
  say: Say;
  notInPractice: () => void;
}) {
  return (
    <div className="practice-stage">
      <ScanWindow device={noun} say={say}>
        <CommitWindow>
          <BoardHolder say={say} platform={provider} signedIn={true}>
            <JobScreen
              job={PRACTICE_JOB}
              name={PRACTICE_ROW.lead}
              device={noun}
              provider={provider}
              fileManager="Files"
              say={say}
              onBack={notInPractice}
              facts={{ row: PRACTICE_ROW, holding: null, download: { running: null, start: notInPractice }, writable: false }}
            />
            {intoTitleBar(
              <HeldUploadsBoard
                callbacks={{
                  // The board holds only the practice job, which is the one open.
                  onOpenJob: (job) => {
                    if (job !== PRACTICE_JOB) notInPractice();
                  },
                  onUploadAgain: notInPractice,
                }}
              />,
            )}
          </BoardHolder>
        </CommitWindow>
      </ScanWindow>
    </div>
  );
}
