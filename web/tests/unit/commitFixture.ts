// A commit reading of a small job, for the commit screens' tests.
import type { CommitReading, CommitReadinessDto } from "../../src/bindings";

export const codes = { notRead: 0, unresolved: 0, stale: 0, unreadable: 0 };
export const readiness = (r: Partial<CommitReadinessDto>): CommitReadinessDto => ({
  frames: 3,
  deliveries: 3,
  subjects: 3,
  codeFrames: 3,
  overCodeLimit: null,
  adjudicated: 0,
  devices: 1,
  blockers: [],
  notJpeg: [],
  informational: 0,
  committed: 0,
  toWrite: 3,
  toReset: 0,
  codes,
  ...r,
});
export const read = (r: Partial<CommitReadinessDto>, committed = 0): CommitReading => ({
  committed,
  reading: { status: "read", detail: readiness(r) },
});
