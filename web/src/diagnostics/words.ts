// The Diagnostics sheet's sentences: every value of the readout and of the other cameras'
// reading, worded here as a function of its arms.
import type {
  Diagnostics,
  DirectoryReading,
  KeychainRefusal,
  MailboxNotOpened,
  NotAsked,
  PassStatus,
  PeersReadout,
  ScanCountsDto,
  UpdateChecking,
} from "../bindings";
import { keychainSentence } from "../signin/words";

export type SheetWords = {
  // The word for this machine ("computer").
  device: string;
  // The word for the store that holds the keys, whether it can be unlocked, whether it may ask.
  keychain: string;
  keychainCanBeUnlocked: boolean;
  keychainMayAsk: boolean;
  // "windows" or "mac": picks the menu that holds Check for Updates….
  platform: "windows" | "mac";
};

export type Reading = { value: string; detail: string | null };

const NBSP = "\u00a0";

export function refusalSentence(refusal: KeychainRefusal, w: SheetWords): string {
  return keychainSentence(refusal, {
    device: w.device,
    provider: "",
    keychain: w.keychain,
    keychainCanBeUnlocked: w.keychainCanBeUnlocked,
  });
}

// The one-line summary of the key states at the sheet's foot, and whether it is a fault.
export function keySummary(d: Diagnostics, w: SheetWords): { text: string; fault: boolean } {
  if (d.deviceKey.state === "refused")
    return { text: `This ${w.device} cannot sign in. ${refusalSentence(d.deviceKey.message, w)}`, fault: true };
  // Without a keychain nothing can be kept, a login least of all: that is what stops first, long
  // before there is a job whose names need the roster key.
  if (d.rosterKey.state === "refused" && d.rosterKey.message.fault === "no-keychain")
    return { text: `This ${w.device} cannot sign in. ${refusalSentence(d.rosterKey.message, w)}`, fault: true };
  switch (d.rosterKey.state) {
    case "created":
      return { text: `Roster key: created this launch and filed in the ${w.keychain}.`, fault: false };
    case "preexisting":
      return { text: `Roster key: already in the ${w.keychain}, left untouched.`, fault: false };
    case "refused":
      return { text: `Pexa cannot store this job's names. ${refusalSentence(d.rosterKey.message, w)}`, fault: true };
  }
}

export function updateWords(u: UpdateChecking, w: SheetWords): Reading {
  switch (u.state) {
    case "checks": {
      const menu = w.platform === "windows" ? "Help" : "Pexa";
      return { value: u.endpoint, detail: `checked at launch, and from Check for Updates\u2026 in the ${menu} menu` };
    }
    case "dev-pinned":
      return {
        value: "not checked",
        detail: "this build points at development services, and an update would move it to the production ones",
      };
    case "debug-build":
      return { value: "not checked", detail: "this is a debug build, which is never one somebody was handed" };
    case "no-key":
      return {
        value: "not checked",
        detail: "this build carries no key to verify a download against, so it was not made by the release script",
      };
  }
}

function counted(n: number, one: string, many: string): string {
  return n === 1 ? `1 ${one}` : `${n} ${many}`;
}

export function retentionWords(r: PassStatus | null, w: SheetWords): string {
  if (r === null) return "Still running.";
  if (r.state === "no-key")
    return `No. This ${w.device} could not read the key its names are kept under, so nothing was checked.`;
  const p = r.detail;
  if (p.couldNotBeRead) return `No. This ${w.device} could not read what it is keeping, so nothing was checked.`;
  if (p.peersCouldNotBeRead || p.scansCouldNotBeRead)
    return `No. This ${w.device} could not read everything it is keeping, so not all of it was checked.`;
  const parts = [counted(p.erased, "job's names deleted", "jobs' names deleted")];
  const more: [number, string, string][] = [
    [p.held, "job still holding its own", "jobs still holding their own"],
    [p.peersRemoved, "job's camera logs deleted", "jobs' camera logs deleted"],
    [p.peersHeld, "job's camera logs still here", "jobs' camera logs still here"],
    [p.scansRemoved, "job's previews deleted", "jobs' previews deleted"],
    [p.scansHeld, "job's previews still here", "jobs' previews still here"],
  ];
  for (const [n, one, many] of more) if (n > 0) parts.push(counted(n, one, many));
  return `Yes \u00b7 ${parts.join(" \u00b7 ")}.`;
}

// "just now", or the locale's numeric relative phrase in days, hours or minutes.
export function relativeTime(instantMs: number, nowMs: number, locale?: string): string {
  const s = Math.round((nowMs - instantMs) / 1000);
  if (s < 60) return "just now";
  const phrase = new Intl.RelativeTimeFormat(locale, { numeric: "always" });
  if (s >= 86400) return phrase.format(-Math.floor(s / 86400), "day");
  if (s >= 3600) return phrase.format(-Math.floor(s / 3600), "hour");
  return phrase.format(-Math.floor(s / 60), "minute");
}

export function colleaguesWords(c: DirectoryReading | null, nowMs: number, locale?: string): Reading {
  if (c === null) return { value: "None yet. Other people's taps show as someone else", detail: "asked for whenever this app is opened" };
  const names = c.people === 1 ? "1 name" : `${c.people} names`;
  const former = c.former > 0 ? `, ${c.former} no longer here` : "";
  const until = new Date(c.expiresAtMs).toLocaleDateString(locale);
  return { value: names + former, detail: `read ${relativeTime(c.issuedAtMs, nowMs, locale)}, good until ${until}` };
}

// A review time: seconds below a minute, minutes below an hour, then hours and minutes.
export function reviewTime(ms: number): string {
  const n = Math.round(ms / 1000);
  if (n < 60) return `${n}${NBSP}s`;
  const m = Math.round(ms / 60000);
  if (m < 60) return `${m}${NBSP}min`;
  const h = Math.floor(m / 60);
  const rest = m - 60 * h;
  return rest === 0 ? `${h}${NBSP}h` : `${h}${NBSP}h ${rest}${NBSP}min`;
}

// A count as the user's locale groups its digits.
const grouped = (n: number, locale?: string) => n.toLocaleString(locale);

export function scanCountWords(c: ScanCountsDto, locale?: string): Reading & { label: string } {
  const count = (n: number, one: string, many: string) =>
    n === 1 ? `1 ${one}` : n === 0 ? `no ${many}` : `${grouped(n, locale)} ${many}`;
  const parts = [
    count(c.photos, "photo", "photos"),
    `${c.unreadable === 0 ? "none" : grouped(c.unreadable, locale)} unreadable`,
    count(c.skippedBackups, "_original backup skipped", "_original backups skipped"),
    count(c.skippedOther, "other file skipped", "other files skipped"),
    count(c.unreadableDirs, "folder that could not be listed", "folders that could not be listed"),
    count(c.tilesFromFullDecode, "tile read from the whole file", "tiles read from the whole file"),
  ];
  if (c.reviewMs !== null) parts.push(`looked over for ${reviewTime(c.reviewMs)} before the first commit`);
  return { label: `Job ${c.job}`, value: parts.join(" \u00b7 "), detail: null };
}

// ---- Reading other cameras ----

export type PeersState = { state: "pending" } | { state: "refused" } | { state: "read"; readout: PeersReadout };

export type Row = { label: string; value: string; spokenLabel?: string; spokenValue?: string };

export function holdingRows(p: PeersState, locale?: string): Row[] {
  if (p.state === "pending") return [{ label: "Files from other cameras", value: "Still reading." }];
  if (p.state === "refused") return [{ label: "Files from other cameras", value: "Could not be asked for" }];
  const held = p.readout.held;
  switch (held.state) {
    case "this-machine-has-no-key":
      return [{ label: "Files from other cameras", value: "Not set up" }];
    case "could-not-be-read":
      return [{ label: "Files from other cameras", value: "Could not be read" }];
    case "counted": {
      const c = held.detail;
      return [
        { label: "Jobs held", value: c.jobs === 0 ? "None" : grouped(c.jobs, locale) },
        { label: "Files from other cameras", value: c.peers === 0 ? "None yet" : grouped(c.peers, locale) },
        { label: "Files stopped", value: c.frozen === 0 ? "None" : grouped(c.frozen, locale) },
        { label: "Saved progress", value: c.stateWasLost ? "Partly unreadable" : "Whole" },
      ];
    }
  }
}

function notOpenedWords(why: MailboxNotOpened, w: SheetWords): string {
  switch (why) {
    case "already-being-read":
      return "This job's files were already being fetched";
    case "could-not-be-read":
      return `This ${w.device} could not read what it had already stored for this job`;
    case "could-not-be-stored":
      return `This ${w.device} could not store what it fetched`;
  }
}

function notAskedWords(why: NotAsked, w: SheetWords): string {
  switch (why) {
    case "the-roster-would-not-open":
      return "This job's names could not be read back";
    case "the-roster-is-no-longer-there":
      return "The job left the list while it was downloading";
    case "the-roster-could-not-be-trusted":
      return "What was stored for this job could not be trusted";
    case "the-roster-names-no-studio":
      return "This job's names name no studio to address its mailbox with";
    case "this-machine-has-no-key":
      return `This ${w.device} is not set up`;
    case "the-key-could-not-be-read":
      return `This ${w.device} could not read what it signs with`;
    case "the-credentials-would-not-go-in-a-header":
      return `This ${w.device} could not put its set-up into a request`;
    case "the-app-is-too-old":
      return "Pexa is too old to read what it was sent";
  }
}

// A number as a screen reader should say an id: its digits one by one.
export const spacedDigits = (n: number) => String(n).split("").join(" ");

const NO_MAILBOX = "No mailbox opened since Pexa started";

export function mailboxRow(r: PeersReadout, w: SheetWords, nowMs: number, locale?: string): Row {
  const label = "Mailbox that would not open";
  const u = r.unopenable;
  switch (u.state) {
    case "no-pass-since-launch":
      return { label, value: NO_MAILBOX };
    case "every-one-opened":
      return { label, value: "None since Pexa started" };
    case "would-not-open": {
      const d = u.detail;
      const why = d.why.outcome === "not-opened" ? notOpenedWords(d.why.detail, w) : notAskedWords(d.why.detail, w);
      const when = relativeTime(d.observedAtMs, nowMs, locale);
      return {
        label,
        value: `${why} \u00b7 job ${d.job} \u00b7 ${when}`,
        spokenValue: `${why} \u00b7 job ${spacedDigits(d.job)} \u00b7 ${when}`,
      };
    }
  }
}

export function passRows(r: PeersReadout, w: SheetWords, nowMs: number, locale?: string): Row[] {
  const last = r.lastPass;
  if (last === null)
    return [
      { label: "Waiting on a batch", value: "None" },
      mailboxRow(r, w, nowMs, locale),
      { label: "Resumed", value: NO_MAILBOX },
      { label: "Page ceiling", value: NO_MAILBOX },
      { label: "Oldest reading", value: "Not since Pexa started" },
    ];
  const stranded: Row[] =
    last.stranded.length === 0
      ? [{ label: "Waiting on a batch", value: "None" }]
      : last.stranded.map((s) => ({
          label: `Job ${s.job}, waiting for batch ${s.batchIndex}`,
          value: s.deviceId,
          spokenLabel: `Job ${spacedDigits(s.job)}, waiting for batch ${spacedDigits(s.batchIndex)}`,
          spokenValue: s.deviceId.split("").join(" "),
        }));
  return [
    ...stranded,
    mailboxRow(r, w, nowMs, locale),
    { label: "Resumed", value: last.resumedWhole ? "Where it left off" : "Started over, reading everything again" },
    { label: "Page ceiling", value: last.endedAtThePageCeiling ? "Reached, with a mailbox still answering" : "Not reached" },
    { label: "Oldest reading", value: relativeTime(last.observedAtMs, nowMs, locale) },
  ];
}

export function peersFootnote(w: SheetWords): string {
  return (
    `What this ${w.device} has pulled back from the other cameras on the same jobs. A stopped file is one this ` +
    `${w.device} set aside because a batch did not fit what it already held; a waiting one is short a batch that ` +
    "has not been handed over yet. Neither loses a record, and neither says anything on its own: a file that has " +
    "stopped growing looks exactly like a camera that has stopped shooting."
  );
}

export function refreshWords(p: PeersState, w: SheetWords, locale?: string): { text: string; fault: boolean } {
  if (p.state === "pending") return { text: "Reading.", fault: false };
  if (p.state === "refused") return { text: `This ${w.device} could not be asked. Try again.`, fault: false };
  const held = p.readout.held;
  switch (held.state) {
    case "this-machine-has-no-key":
      return { text: `Read again. This ${w.device} is not set up, so it is holding nothing.`, fault: false };
    case "could-not-be-read":
      return { text: `Read again. What this ${w.device} holds could not be read.`, fault: false };
    case "counted": {
      const peers = held.detail.peers === 0 ? "No" : grouped(held.detail.peers, locale);
      const frozen = held.detail.frozen === 0 ? "none" : grouped(held.detail.frozen, locale);
      return { text: `Read again. ${peers} files from other cameras, ${frozen} stopped.`, fault: false };
    }
  }
}

export const READOUT_REFUSED = "Pexa could not put this readout together. Quitting and opening it again is worth trying first.";

export function waitingWords(w: SheetWords): string {
  return `Waiting for the ${w.keychain}.` + (w.keychainMayAsk ? " It may be asking you for permission behind this window." : "");
}
