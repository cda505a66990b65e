// The job screen's upload button: its face follows the job's row of the uploads reading; it opens
// the upload sheet, or the uploads popover at the job's row while the upload is under way, and
// after an upload of the job has finished words itself from the count of changes a survey of its
// own finds.
import { useEffect, useRef, useState } from "react";

import { Channel, commands, type SurveyProgress, type SurveyShown, type Surveying } from "../bindings";
import type { MenuRow } from "../menus/menus";
import { menuUnder } from "../menus/menus";
import { faceAccent, faceLabel, faceOf, facePress, faceSymbol } from "./beside";
import { isActive } from "./boardWords";
import { useBoard, type Board } from "./holder";
import type { UploadRow } from "./shown";
import { ProgressGlyph } from "./UploadsBoard";
import { SystemSymbol } from "../standing/SystemSymbol";

// How long the page rests before it surveys by itself, and between asks while the slot is held.
export const CHANGE_COUNT_WAIT_MS = 1200;

// The upload sheet's surveys tell the button what they found, so that the button counts the
// changes the sheet draws: one reckoning, whichever asked last.
const SURVEYED = "pexa-upload-surveyed";
type Told = { job: number; changes: number | null };
const changesOf = (s: SurveyShown): number | null => s.schemes[s.opensOn]?.changes ?? null;
export function toldSurveyed(job: number, survey: SurveyShown): void {
  window.dispatchEvent(new CustomEvent<Told>(SURVEYED, { detail: { job, changes: changesOf(survey) } }));
}

// The changes of the scheme a survey opens on, asked by the page itself (not stoppable, not
// fresh) once the job's last upload has ended, been stopped or left the queue, and the page has
// rested with its photos read (no read of them out: the end of an upload reads them again); null
// while unread. A new standing or press of the row starts over; photos read again
// (after a move or a scan) are asked about afresh, the last count standing meanwhile, so that the
// button does not fall back to its plain words for the seconds a survey takes. A write or a reset
// of the job (`codesRunning`) changes the very bytes the count is made of: from its press the
// count is unread, a survey still out is not heard, and none is asked until it has run. The
// sheet's survey answering meanwhile words the count, and a survey of the button's own begun
// before that answer is not heard.
export function useChangeCount(
  job: number,
  row: UploadRow | null,
  atRest: boolean,
  photos: number,
  codesRunning = false,
  reading: () => boolean = () => false,
): number | null {
  const [count, setCount] = useState<number | null>(null);
  const told = useRef(0);
  const standing = row?.standing.standing ?? null;
  const finished = standing === "ended" || standing === "discarded" || standing === "interrupted";
  const press = row?.press ?? null;
  useEffect(() => setCount(null), [job, finished, press, standing, codesRunning]);
  useEffect(() => {
    if (!finished || codesRunning) return;
    const heard = (e: Event) => {
      const t = (e as CustomEvent<Told>).detail;
      if (t.job !== job) return;
      told.current++;
      setCount(t.changes);
    };
    window.addEventListener(SURVEYED, heard);
    return () => window.removeEventListener(SURVEYED, heard);
  }, [job, finished, codesRunning]);
  useEffect(() => {
    if (!finished || !atRest || codesRunning) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const ask = async () => {
      // The read's answer changes the photos, and the wait begins again from it.
      if (reading()) return;
      const since = told.current;
      let answer: Surveying | null = null;
      try {
        answer = await commands.surveyUpload(job, false, false, new Channel<SurveyProgress>());
      } catch {
        answer = null;
      }
      if (!live || since !== told.current) return;
      if (answer?.outcome === "not-ready" && answer.detail.why === "slot-held") {
        timer = setTimeout(() => void ask(), CHANGE_COUNT_WAIT_MS);
        return;
      }
      setCount(answer?.outcome === "surveyed" ? changesOf(answer.detail) : null);
    };
    timer = setTimeout(() => void ask(), CHANGE_COUNT_WAIT_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [job, finished, atRest, photos, press, standing, codesRunning, reading]);
  return count;
}

// The upload items of the button's menu: Stop Uploading while the row is active (disabled while
// stopping), or Upload Again… once it ended or was stopped; each followed by a separator.
export function uploadMenuRows(row: UploadRow | null, board: Pick<Board, "stop"> | null, onUploadAgain: () => void): MenuRow[] {
  if (row === null) return [];
  const s = row.standing.standing;
  if (isActive(row.standing))
    return [
      { kind: "item", title: "Stop Uploading", enabled: !row.stopping, choose: () => void board?.stop(row) },
      { kind: "separator" },
    ];
  if (s === "ended" || s === "discarded" || s === "interrupted")
    return [{ kind: "item", title: "Upload Again…", choose: onUploadAgain }, { kind: "separator" }];
  return [];
}

export function UploadButton({
  job,
  provider,
  row,
  held = false,
  atRest,
  photos,
  reading,
  codesRunning = false,
  onOpen,
  onExplain,
  more = [],
  onMenu,
}: {
  job: number;
  provider: string;
  row: UploadRow | null;
  // The job cannot be uploaded now.
  held?: boolean;
  // The page is at rest: its scan band shows no work under way.
  atRest: boolean;
  // Raised whenever the page's photos are read again.
  photos: number;
  // Whether a read of the page's photos is out: they are not read until it is back.
  reading?: () => boolean;
  // A write or a reset of the job runs now.
  codesRunning?: boolean;
  onOpen: () => void;
  onExplain?: () => void;
  // The rows that follow the upload's own in the arrow's menu: the job's write and reset.
  more?: MenuRow[];
  // Told as the arrow's menu opens.
  onMenu?: () => void;
}) {
  const board = useBoard();
  const changes = useChangeCount(job, row, atRest, photos, codesRunning, reading);
  const face = faceOf(row, held, atRest, changes);
  const symbol = faceSymbol(face);
  // Upload Again… of a held job says why, as the button does.
  const menu = [...uploadMenuRows(row, board, held && onExplain ? onExplain : onOpen), ...more];
  const press = () => {
    switch (facePress(face)) {
      case "sheet":
        return onOpen();
      case "explain":
        return onExplain?.();
      case "popover":
        return board?.openAt(job);
    }
  };
  return (
    <>
      <button className={faceAccent(face) ? "primary upload-button" : "secondary upload-button"} onClick={press}>
        {symbol ? (
          <SystemSymbol className="sigil" name={symbol} />
        ) : face.face === "uploading" ? (
          <ProgressGlyph shape={{ shape: "uploading", fraction: face.fraction }} />
        ) : null}
        {faceLabel(face, provider)}
      </button>
      <button
        className="secondary"
        aria-label="More ways to finish this job"
        onClick={(e) => {
          onMenu?.();
          void menuUnder(e.currentTarget, menu);
        }}
      >
        <SystemSymbol className="sigil" name="chevron.down" />
      </button>
    </>
  );
}
