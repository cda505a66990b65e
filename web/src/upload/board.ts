// What the upload sheet and the job's upload button need of the uploads board, in one place.
// The board is not drawn in this build, so it answers "no board": no row for any job.

// The job's row on the board, as far as the sheet and the button read it.
export type BoardRow = {
  // The press number the row carries.
  press: number;
  // Where the job's last upload stands.
  standing: "active" | "ended" | "discarded" | "interrupted";
  // The last upload left something: photos to fix, not uploaded, unconfirmed or failed.
  left: boolean;
};

export function useBoardRow(_job: number): BoardRow | null {
  return null;
}
