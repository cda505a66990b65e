// Every sentence the photos of a job page show or speak: refusals of moves, undos, hides and
// calibration inputs, the filing of a photo, the not-matched pile's lines, a drag's words, and
// how far a camera's clock runs from a phone's screen.
import type {
  ChosenPhoto,
  Designated,
  FrameStatusDto,
  HideRefusal,
  InputRefusal,
  MoveRefusal,
  PhotoDto,
  PhotoGroupReadingDto,
  ReadByEye,
  ScreenDismissed,
  SetCalibrationPhotos,
  Tried,
  UndoRefusal,
  UnreadJournalDto,
} from "../bindings";
import { isolated } from "../outside";

export type Notice = { text: string; fault: boolean };

const SCANNING = "This job's photos are being scanned. Wait for the scan, or pause it.";
// The arms every photo act words alike.
const COMMON = {
  "no-login": "Nobody is signed in.",
  "no-folder": "This job has no folder.",
  "a-scan-is-running": SCANNING,
};
const UNREAD_PHOTOS = "This job's photos could not be read.";

// The last part of a photo id, by the platform's separators.
export function fileName(id: string, separators = "/"): string {
  let at = -1;
  for (const s of separators) at = Math.max(at, id.lastIndexOf(s));
  return id.slice(at + 1);
}

// {name} is the pressed name, or null where the move was not a press on somebody.
export function moveRefusalWords(r: MoveRefusal, device: string, name: string | null): string {
  switch (r.refusal) {
    case "changed":
      return `That photo is no longer under ${name === null ? "that name" : isolated(name)}, so it was not confirmed.`;
    case "no-login":
    case "no-folder":
    case "a-scan-is-running":
      return COMMON[r.refusal];
    case "no-such-photo":
      return `${isolated(r.photo)} is not in the folder any more, so nothing was moved.`;
    case "nobody-there":
      return "That name has nobody to file a photo under yet. They have not been tapped.";
    case "could-not-be-read":
      return UNREAD_PHOTOS;
    case "could-not-be-kept":
      return `This ${device} could not keep the move: ${isolated(r.why)}. The Diagnostics window has the detail.`;
    case "no-key":
      return `This ${device} could not reach the key its names are kept under, so nothing was moved. The Diagnostics window has the detail.`;
    case "group-gone":
      return "That group is not on this job's names now. Choose another from Move to…";
    case "codes-not-read":
      return r.codes.unresolved > 0
        ? `This job's access codes are not on this ${device} yet, so nothing was moved. Download the job again while connected.`
        : "Scan the photos again to read their access codes, then move them.";
  }
}

export function undoRefusalWords(r: UndoRefusal, device: string): string {
  switch (r.refusal) {
    case "no-login":
    case "no-folder":
    case "a-scan-is-running":
      return COMMON[r.refusal];
    case "could-not-be-read":
      return UNREAD_PHOTOS;
    case "could-not-be-kept":
      return `This ${device} could not keep the undo: ${isolated(r.why)}. The Diagnostics window has the detail.`;
    case "superseded":
    case "took-the-name-off":
      return "This photo was changed after that press, so it was left as it is.";
  }
}

export function inputRefusalWords(r: InputRefusal, device: string): string {
  switch (r.refusal) {
    case "no-login":
    case "no-folder":
    case "a-scan-is-running":
      return COMMON[r.refusal];
    case "no-such-photo":
      return "That photo is not in the folder any more.";
    case "could-not-be-read":
      return "That photo could not be read.";
    case "could-not-be-kept":
      return `This ${device} could not keep that: ${isolated(r.why)}. The Diagnostics window has the detail.`;
    case "zone-unknown":
      return "That phone's time zone is not known, so a typed time cannot be placed on its clock.";
    case "not-a-time":
      return "That is not a time. Type it as hours, minutes and seconds.";
    case "not-a-phone-on-this-job":
      return "That phone is not on this job.";
  }
}

export function hideRefusalWords(r: HideRefusal, device: string, unhide: boolean): string {
  switch (r.refusal) {
    case "no-login":
    case "no-folder":
      return COMMON[r.refusal];
    case "no-such-photo":
      return unhide
        ? `${isolated(r.photo)} is not hidden any more, so nothing was unhidden.`
        : `${isolated(r.photo)} is not in this job any more, so nothing was hidden.`;
    case "could-not-be-read":
      return UNREAD_PHOTOS;
    case "could-not-be-kept":
      return `This ${device} could not keep what was ${unhide ? "unhidden" : "hidden"}: ${isolated(r.why)}. The Diagnostics window has the detail.`;
    case "slot-held":
      return r.by === "this-scan"
        ? SCANNING
        : r.by === "this-codes"
          ? "Pexa is writing codes into this job's photos. Try again once that is done."
          : "Pexa is busy with another job's photos. Try again once that is done.";
    case "uploading":
      return "This job's photos are being uploaded. Try again once that is done.";
  }
}

export const hideWords = {
  label: (n: number) => (n === 1 ? "Hide Photo" : `Hide ${n} Photos`),
  question: (n: number) => (n === 1 ? "Hide this photo?" : `Hide ${n} photos?`),
  body: (n: number) =>
    n === 1
      ? "Pexa hides it from view. It is not matched, uploaded, or edited until you unhide it. The original file is not touched."
      : "Pexa hides them from view. They are not matched, uploaded, or edited until you unhide them. The original files are not touched.",
  provider: (asked: number, onProvider: number, provider: string): string | null =>
    onProvider <= 0
      ? null
      : asked === 1
        ? `It stays on ${provider}.`
        : onProvider === 1
          ? `1 of them stays on ${provider}.`
          : `${onProvider} of them stay on ${provider}.`,
  hid: (n: number) => (n === 1 ? "Hid 1 photo." : `Hid ${n} photos.`),
  unhid: (n: number) => (n === 1 ? "Unhid 1 photo." : `Unhid ${n} photos.`),
  unhide: (n: number) => (n === 1 ? "Unhide" : `Unhide ${n} Photos`),
  unreadable: (n: number) => (n === 1 ? "1 hidden photo could not be read." : `${n} hidden photos could not be read.`),
};

export function unreadWords(journal: UnreadJournalDto): string {
  const what = journal === "decisions" ? "moves" : journal === "calibration" ? "clock readings" : "phone screens";
  return `This job's record of ${what} could not be read, so it is left out. The Diagnostics window has the detail.`;
}

// A group's label: its dimension, a colon and its value, each isolated from the other.
export function groupLabel(g: Pick<PhotoGroupReadingDto & { reading: "resolved" }, "dimension" | "value">): string {
  return `${isolated(g.dimension)}: ${isolated(g.value)}`;
}

// What a group card says under its label: nothing for a job-wide scope.
export function groupScopeText(g: PhotoGroupReadingDto & { reading: "resolved" }): string | null {
  if (g.scope.kind === "named") return isolated(g.scope.value);
  if (g.scope.kind === "unassigned") return g.scopeField === null ? null : `No ${isolated(g.scopeField)}`;
  return null;
}

const STATUS_TEXT: Record<FrameStatusDto, string> = {
  assigned: "Not matched",
  boundary: "Not matched",
  tagged: "Not matched",
  undecided: "Not matched: too close to a tap to tell",
  "tag-disagrees": "Not matched: its tap and its access code disagree",
  "unknown-tag": "Not matched: no one on this job has its access code",
  "before-first-tap": "Not matched: taken before the first tap",
  uncalibrated: "Not matched until this camera's clock is calibrated",
  "voided-subject": "Not matched: its tap was undone",
  "unresolved-subject": "Not matched: its tap has conflicting edits",
  "missing-taps": "Not matched: some taps have not arrived yet",
  "calibration-frame": "Calibration photo",
  "awaiting-phone-log": "Not matched: the log of the phone this camera photographed has not arrived",
};

// Why a photo stands where it does, where no person holds it; null where somebody does.
export function filingWords(p: Pick<PhotoDto, "status" | "subjects" | "group" | "moved" | "tagged">): string | null {
  if (p.group !== null) {
    if (p.group.reading === "resolved") {
      const scope = groupScopeText(p.group);
      return `Assigned to ${groupLabel(p.group)}${scope === null ? "" : ` · ${scope}`}`;
    }
    if (p.group.reading === "not-read") return "Assigned to Group photo";
    return "Not matched: this group is not on this job's names now";
  }
  if (p.subjects.length > 0) return null;
  if (p.moved !== null) return p.moved.fromGroup !== null ? "Group removed" : "Name removed";
  if (p.status === null) return "Not matched yet";
  // A code no reader could walk is said as the not-matched pile says it, not as a code no one has.
  if (p.status === "unknown-tag" && p.tagged?.tagged === "unknown" && p.tagged.why === "unreadable")
    return "Not matched: its access code could not be read";
  return STATUS_TEXT[p.status];
}

// Offsets and durations in tenths of a second, rounded on the signed value.
function tenthsOf(ms: number): number {
  return Math.round(ms / 100);
}

function secondsText(tenths: number): string {
  return tenths % 10 === 0 ? String(tenths / 10) : (tenths / 10).toFixed(1);
}

// "5.5 s", "1 min 5.5 s": the amount without its sign.
export function durationWords(ms: number): string {
  const t = Math.abs(tenthsOf(ms));
  const m = Math.floor(t / 600);
  const rest = secondsText(t - m * 600);
  return m === 0 ? `${rest}\u00a0s` : `${m}\u00a0min ${rest}\u00a0s`;
}

// "+5.5 s", "−5.5 s", "0.0 s".
export function offsetWords(ms: number): string {
  const t = tenthsOf(ms);
  if (t === 0) return "0.0\u00a0s";
  return `${t > 0 ? "+" : "\u2212"}${(Math.abs(t) / 10).toFixed(1)}\u00a0s`;
}

export function cameraRunsWords(ms: number): string {
  const t = tenthsOf(ms);
  if (t === 0) return "Camera's clock agrees with the screen";
  return `Camera ${durationWords(ms)} ${t < 0 ? "fast" : "slow"}`;
}

const lowerFirst = (s: string) => s.charAt(0).toLowerCase() + s.slice(1);

export function triedWords(t: Tried, file: string, device: string): Notice {
  const name = isolated(file);
  switch (t.outcome) {
    case "decoded":
      return t.detail.offsetMs === null
        ? { text: `${name} read: a screen of a phone whose log has not arrived.`, fault: false }
        : { text: `${name} read: ${lowerFirst(cameraRunsWords(t.detail.offsetMs))}.`, fault: false };
    case "still-undecoded":
      return { text: `${name} would not read; type the time off the screen.`, fault: false };
    case "refused":
      return { text: inputRefusalWords(t.detail, device), fault: true };
  }
}

export function readByEyeWords(k: ReadByEye, file: string, device: string): Notice {
  if (k.outcome === "refused") return { text: inputRefusalWords(k.detail, device), fault: true };
  return { text: `${isolated(file)} kept: ${lowerFirst(cameraRunsWords(k.detail.offsetMs))}.`, fault: false };
}

export function designatedWords(k: Designated, file: string, device: string): Notice {
  if (k.outcome === "refused") return { text: inputRefusalWords(k.detail, device), fault: true };
  return { text: `${isolated(file)} kept as a photo of the screen.`, fault: false };
}

export const dismissWords = {
  kept: "Screen dismissed. The photos it held back are filed by their access codes.",
  holdsNothing: "That screen holds back no photos now, so nothing changed.",
  unread: "Screen dismissed. The photos it held back show once this page reads them again.",
  failed: "The screen was not dismissed. Try again.",
};

export function dismissedWords(d: ScreenDismissed, device: string): Notice {
  if (d.outcome === "refused") return { text: inputRefusalWords(d.detail, device), fault: true };
  return { text: d.outcome === "kept" ? dismissWords.kept : dismissWords.holdsNothing, fault: false };
}

// One name; two or three joined with ", " and " and "; more as a count. Each name is isolated.
function nameList(files: string[]): string {
  const names = files.map(isolated);
  if (names.length === 1) return names[0];
  if (names.length > 3) return `${names.length} photos`;
  return `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]}`;
}

export function setPhotosWords(s: SetCalibrationPhotos, device: string, separators = "/"): Notice {
  if (s.outcome === "refused") return { text: inputRefusalWords(s.detail, device), fault: true };
  const of = (kind: ChosenPhoto["outcome"]) =>
    s.detail.outcomes.filter((o) => o.outcome.outcome === kind).map((o) => fileName(o.photo, separators));
  const parts: string[] = [];
  const decoded = of("decoded");
  const designated = of("designated");
  const excluded = of("excluded");
  if (decoded.length > 0) parts.push(`${nameList(decoded)} read`);
  if (designated.length > 0)
    parts.push(`${nameList(designated)} ${designated.length === 1 ? "kept as a photo of the screen" : "kept as photos of the screen"}`);
  if (excluded.length > 0) parts.push(`${nameList(excluded)} set aside`);
  const refused = s.detail.outcomes.find((o) => o.outcome.outcome === "refused")?.outcome;
  const said = parts.length > 0 ? `${parts.join(", ")}.` : "";
  if (refused === undefined || refused.outcome !== "refused") return { text: said || "Nothing changed.", fault: false };
  const why = inputRefusalWords(refused.detail, device);
  return { text: said === "" ? why : `${said} ${why}`, fault: true };
}

const photosWord = (n: number) => (n === 1 ? "the photo" : `the ${n} photos`);

// What a drag and a move say.
export const moveWords = {
  pickedUp: (n: number) => (n === 1 ? "Picked up 1 photo." : `Picked up ${n} photos.`),
  overNothing: "Not over a name.",
  overPile: (n: number) => `Over Not matched. Drop to move ${photosWord(n)} there.`,
  overGroup: (label: string, n: number) => `Over ${isolated(label)}. Drop to move ${photosWord(n)} to the group.`,
  overPerson: (name: string, n: number) => `Over ${isolated(name)}. Drop to move ${photosWord(n)} to them.`,
  putBack: "Put back.",
  moved: (n: number, name: string) => (n === 1 ? `Moved the photo to ${isolated(name)}.` : `Moved ${n} photos to ${isolated(name)}.`),
  removed: (n: number, groups: boolean) =>
    groups
      ? n === 1
        ? "Removed the group from the photo."
        : `Removed the groups from ${n} photos.`
      : n === 1
        ? "Removed the name from the photo."
        : `Removed the names from ${n} photos.`,
  showAll: (n: number) => `Show all ${n} photos`,
  showFewer: "Show Fewer",
  moveToName: (name: string) => `Move to ${isolated(name)}`,
  moveTo: "Move to…",
  removeName: (groups: boolean) => (groups ? "Remove Group" : "Remove Name"),
};
