// The uploads reading as the `uploads` command answers it: the queue, one row per job, another
// login's waiting queue and the Diagnostics facts. Every field is present; an absent value is null.

export type FailureShown =
  | { failure: "refused"; status: number }
  | { failure: "not-sent"; refusal: "unreadable" | "code-remains" }
  | { failure: "unreadable" }
  | { failure: "not-filed"; status: number }
  | { failure: "filings-will-not-read" }
  | { failure: "never-answered"; status: number }
  | { failure: "did-not-settle" }
  | { failure: "unplaced" };

export type FailedShown = { frame: string; why: FailureShown; people: string[]; group: boolean };
export type LeftShown = { frame: string; why: FailureShown | null; people: string[]; group: boolean };

export type RemedyShown =
  | { remedy: "free-space"; needed: number; free: number }
  | { remedy: "sign-in-again" }
  | { remedy: "download-again" }
  | { remedy: "try-later" }
  | { remedy: "contact-support" }
  | { remedy: "album-for-everyone"; albums: string[] };

export type WrongShown =
  | { wrong: "filed-under-somebody-else"; filed: string[] | null; wanted: string[] | null }
  | { wrong: "in-another-album"; album: string | null; belongsIn: string | null }
  | { wrong: "no-longer-delivered"; filed: string[] | null; group: boolean }
  | { wrong: "kind-changed"; filed: string[] | null; wanted: string[] | null };

export type FixKindShown =
  | { fix: "move"; from: string | null; to: string | null }
  | { fix: "replace-code"; from: string | null; to: string | null }
  | { fix: "delete"; why: WrongShown }
  | { fix: "maybe-duplicate" };

export type FixShown = { frame: string; photo: string; name: string; fix: FixKindShown; group: boolean; listed: number };

export type FlyingShown = { frame: string; sent: number; size: number; people: string[]; group: boolean };
export type SteadinessShown = "unread" | "steady" | "unsteady";
export type StorageShown = { used: number; allowed: number; unlimited: boolean };

export type UploadingShown = {
  photos: number;
  finished: number;
  failed: FailedShown[];
  flying: FlyingShown[];
  sentBytes: number;
  photoBytes: number;
  filled: number;
  rate: number;
  steadiness: SteadinessShown;
  toSend: number | null;
  storage: StorageShown | null;
  toFix: FixShown[];
  fixed: FixShown[];
};

export type PhotosShown = { uploaded: number; confirmed: number | null };

export type StopCause =
  | { cause: "not-kept" }
  | { cause: "not-this-job" }
  | { cause: "ledger-unreadable" }
  | { cause: "ledger-not-kept"; why: string }
  | { cause: "no-room"; needed: number; free: number }
  | { cause: "job-not-found" }
  | { cause: "album-not-found" }
  | { cause: "into-album-for-everyone"; albums: string[] }
  | { cause: "album-not-made"; error: string }
  | { cause: "album-will-not-list"; album: string }
  | { cause: "passwords-changed"; password: string }
  | { cause: "refused"; error: string }
  | { cause: "faulted"; status: number }
  | { cause: "no-stop" }
  | { cause: "login-refused" }
  | { cause: "unreachable" }
  | { cause: "queue-not-kept"; why: string };

export type RowShown =
  | { standing: "waiting"; place: number; photos: number | null; uploaded: number; bytes: number | null; toFix: FixShown[]; fixed: FixShown[] }
  | ({ standing: "uploading" } & UploadingShown)
  | {
      standing: "ended";
      atMs: number;
      photos: PhotosShown;
      toFix: FixShown[];
      fixed: FixShown[];
      notUploaded: LeftShown[];
      unconfirmed: LeftShown[];
    }
  | {
      standing: "stopped";
      atMs: number;
      photos: PhotosShown;
      remedy: RemedyShown;
      cause: StopCause;
      toFix: FixShown[];
      fixed: FixShown[];
    }
  | { standing: "discarded"; atMs: number; photos: PhotosShown; toFix: FixShown[]; fixed: FixShown[]; failed: LeftShown[] }
  | { standing: "interrupted"; photos: PhotosShown; toFix: FixShown[]; fixed: FixShown[] }
  | { standing: "unreadable" };

export type UploadRow = {
  job: number;
  name: string;
  listed: boolean;
  press: number;
  standing: RowShown;
  stopping: boolean;
  cleared: boolean;
};

export type PauseShown =
  | { pause: "signed-out" }
  | { pause: "renewing" }
  | { pause: "installing" }
  | { pause: "asked-to-wait"; seconds: number }
  | { pause: "not-listed" };

export type QueueStopShown = { stop: "login-refused" } | { stop: "unreachable" } | { stop: "not-kept"; why: string };

export type QueueShown =
  | { state: "idle" }
  | { state: "running"; job: number }
  | { state: "paused"; pause: PauseShown }
  | { state: "stopped"; stop: QueueStopShown };

export type ElsewhereShown = { login: string | null; jobs: number; rows: UploadRow[] };

export type StartedShown = {
  job: number;
  pressMs: number | null;
  beforeMs: number;
  makingMs: number;
  listingMs: number;
  totalMs: number;
};

export type RereadingShown = "refreshed" | "ours-changed" | "others-changed" | "disagreed" | "faulted" | "waited" | "unsettled";
export type RereadShown = { job: number; album: string; atMs: number; how: RereadingShown };

export type UploadsShown = {
  queue: QueueShown;
  rows: UploadRow[];
  elsewhere: ElsewhereShown | null;
  started: StartedShown | null;
  rereads: RereadShown[];
};
