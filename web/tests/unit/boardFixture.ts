// Uploads readings built in code for the board's tests.
import type {
  FailedShown,
  FixKindShown,
  FixShown,
  LeftShown,
  PhotosShown,
  QueueShown,
  RowShown,
  UploadingShown,
  UploadRow,
  UploadsShown,
} from "../../src/upload/shown";

export function photosOf(uploaded: number, confirmed: number | null): PhotosShown {
  return { uploaded, confirmed };
}

export function fix(frame: string, listed: number, kind: FixKindShown = { fix: "maybe-duplicate" }, group = false): FixShown {
  return { frame, photo: `p-${frame}`, name: `${frame}.jpg`, fix: kind, group, listed };
}

export function failed(frame: string): FailedShown {
  return { frame, why: { failure: "refused", status: 500 }, people: [], group: false };
}

export function left(frame: string, why: LeftShown["why"] = null): LeftShown {
  return { frame, why, people: ["Ann"], group: false };
}

export function waitingStanding(over: Partial<Extract<RowShown, { standing: "waiting" }>> = {}): RowShown {
  return { standing: "waiting", place: 0, photos: 10, uploaded: 0, bytes: null, toFix: [], fixed: [], ...over };
}

export function uploadingStanding(over: Partial<UploadingShown> = {}): RowShown {
  return {
    standing: "uploading",
    photos: 100,
    finished: 0,
    failed: [],
    flying: [],
    sentBytes: 0,
    photoBytes: 0,
    filled: 0,
    rate: 0,
    steadiness: "unread",
    toSend: null,
    storage: null,
    toFix: [],
    fixed: [],
    ...over,
  };
}

export function endedStanding(over: Partial<Extract<RowShown, { standing: "ended" }>> = {}): RowShown {
  return { standing: "ended", atMs: 0, photos: photosOf(10, 10), toFix: [], fixed: [], notUploaded: [], unconfirmed: [], ...over };
}

export function boardRow(job: number, name: string, standing: RowShown, over: Partial<UploadRow> = {}): UploadRow {
  return { job, name, listed: true, press: 1, standing, stopping: false, cleared: false, ...over };
}

export function reading(rows: UploadRow[], over: Partial<UploadsShown> = {}, queue: QueueShown = { state: "idle" }): UploadsShown {
  return { queue, rows, elsewhere: null, started: null, rereads: [], ...over };
}
