// What the upload sheet and the job's upload button need of the uploads board, in one place:
// the job's row of the main window's uploads reading, cleared or not.
import { isActive, leftCount, toFixOf } from "./boardWords";
import { rowOf, useBoard, useReadingOf } from "./holder";
import type { UploadRow } from "./shown";

// The job's row on the board, as far as the sheet reads it.
export type BoardRow = {
  // The press number the row carries.
  press: number;
  // Where the job's last upload stands.
  standing: "active" | "ended" | "discarded" | "interrupted";
  // The last upload left something: photos to fix, not uploaded, unconfirmed or failed.
  left: boolean;
};

// The sheet's view of a row; a stopped or unreadable row, off the queue unfinished, reads as
// interrupted.
export function boardRowOf(row: UploadRow | null): BoardRow | null {
  if (row === null) return null;
  const s = row.standing;
  const left = toFixOf(s).length > 0 || leftCount(s) > 0 || (s.standing === "discarded" && s.failed.length > 0);
  const standing = isActive(s)
    ? "active"
    : s.standing === "ended" || s.standing === "discarded"
      ? s.standing
      : "interrupted";
  return { press: row.press, standing, left };
}

// The job's row of the main window's reading, or null where there is none.
export function useUploadRow(job: number): UploadRow | null {
  return rowOf(useBoard()?.reading ?? null, job);
}

// Whether the job has a row on the board, and whether its upload is queued or under way: drawn
// again only when that changes, not at every reading.
export function useUploadStanding(job: number): "none" | "active" | "listed" {
  return useReadingOf((reading) => {
    const row = rowOf(reading, job);
    return row === null ? "none" : isActive(row.standing) ? "active" : "listed";
  });
}
