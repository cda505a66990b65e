// The job screen's upload button: opens the upload sheet, and after an upload of the job has
// finished words itself from the count of changes a survey of its own finds.
import { useEffect, useState } from "react";

import { Channel, commands, type SurveyProgress, type Surveying } from "../bindings";
import type { BoardRow } from "./board";

// How long the page rests before it surveys by itself, and between asks while the slot is held.
export const CHANGE_COUNT_WAIT_MS = 1200;

// The button's words: the change count where the job's last upload finished, else the plain offer.
export function uploadButtonLabel(row: BoardRow | null, changes: number | null, provider: string): string {
  const plain = `Upload to ${provider}…`;
  if (row === null || row.standing === "active" || changes === null) return plain;
  if (changes === 0) return row.standing === "ended" ? "Uploaded" : plain;
  return changes === 1 ? "Upload 1 Change…" : `Upload ${changes} Changes…`;
}

// The changes of the scheme a survey opens on, asked by the page itself (not stoppable, not
// fresh) once the job's last upload has finished and the page has rested; null while unread.
export function useChangeCount(job: number, row: BoardRow | null, atRest: boolean, photos: number): number | null {
  const [count, setCount] = useState<number | null>(null);
  const finished = row !== null && row.standing !== "active";
  const press = row?.press ?? null;
  const standing = row?.standing ?? null;
  useEffect(() => {
    setCount(null);
    if (!finished || !atRest) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const ask = async () => {
      let answer: Surveying | null = null;
      try {
        answer = await commands.surveyUpload(job, false, false, new Channel<SurveyProgress>());
      } catch {
        answer = null;
      }
      if (!live) return;
      if (answer?.outcome === "not-ready" && answer.detail.why === "slot-held") {
        timer = setTimeout(() => void ask(), CHANGE_COUNT_WAIT_MS);
        return;
      }
      setCount(answer?.outcome === "surveyed" ? (answer.detail.schemes[answer.detail.opensOn]?.changes ?? null) : null);
    };
    timer = setTimeout(() => void ask(), CHANGE_COUNT_WAIT_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [job, finished, atRest, photos, press, standing]);
  return count;
}

export function UploadButton({
  job,
  provider,
  row,
  atRest,
  photos,
  onOpen,
}: {
  job: number;
  provider: string;
  row: BoardRow | null;
  // The page is at rest with its photos read.
  atRest: boolean;
  // Raised whenever the page's photos are read again.
  photos: number;
  onOpen: () => void;
}) {
  const changes = useChangeCount(job, row, atRest, photos);
  const label = uploadButtonLabel(row, changes, provider);
  const accent = (atRest && label !== "Uploaded") || (changes ?? 0) > 0;
  return (
    <button className={accent ? "primary upload-button" : "secondary upload-button"} onClick={onOpen}>
      <span className="sigil" data-symbol={label === "Uploaded" ? "checkmark.circle" : "arrow.up.circle"} aria-hidden="true" />
      {label}
    </button>
  );
}
