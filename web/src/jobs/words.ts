// The sentences and pieces of text the job list says: the page words every arm itself.
import type {
  DownloadStep,
  Downloaded,
  JobHolding,
  JobRow,
  JobsRefusal,
  Journals,
  MailboxNotOpened,
  NotAsked,
  PullRefusal,
  Reopened,
  RosterRefusal,
} from "../bindings";

export type JobWords = {
  // The word for this machine ("computer").
  device: string;
  // The platform's display name ("GotPhoto").
  provider: string;
};

export type Said = { text: string; fault: boolean };

const DIAGNOSTICS = "Diagnostics has the info to send to the support team.";

// The notice above the list when the last pull came to nothing.
export function listRefusalWords(refusal: JobsRefusal, w: JobWords): string {
  switch (refusal) {
    case "could-not-reach":
      return `Pexa could not reach ${w.provider} just now, so this list may be out of date.`;
    case "would-not-accept-the-login":
      return `${w.provider} would not accept this login, so this list may be out of date. Sign out and in again under Account.`;
    case "nothing-here-mends-it":
      return `${w.provider} answered this ${w.device} in a way Pexa cannot use, so this list may be out of date. ${DIAGNOSTICS}`;
  }
}

export function rosterRefusalWords(refusal: RosterRefusal, w: JobWords): Said {
  switch (refusal) {
    case "could-not-reach":
      return { text: `Pexa could not reach ${w.provider} just now, so this job's names were not downloaded.`, fault: true };
    case "would-not-accept-the-login":
      return {
        text: `${w.provider} would not accept this login, so this job's names were not downloaded. Sign out and in again under Account.`,
        fault: true,
      };
    case "nothing-here-mends-it":
      return {
        text: `${w.provider} answered this ${w.device} in a way Pexa cannot use, so this job's names were not downloaded. ${DIAGNOSTICS}`,
        fault: true,
      };
    case "nobody-on-the-job":
      return { text: `Nobody is on this job yet. Add them in ${w.provider} and download again.`, fault: false };
    case "already-downloading":
      return { text: `This ${w.device} is already downloading another job's names. Try again.`, fault: false };
    case "could-not-be-kept":
      return {
        text: `This ${w.device} could not keep this job's names, so none of them were downloaded. ${DIAGNOSTICS}`,
        fault: true,
      };
    case "could-not-put-the-job-back":
      return { text: `This ${w.device} could not put this job back on the list, so nothing was downloaded. Try again.`, fault: true };
  }
}

export function pullReportWords(refusal: PullRefusal, w: JobWords): Said {
  switch (refusal) {
    case "worth-asking-again":
      return { text: "The camera logs have not all arrived yet. Try again in a moment.", fault: false };
    case "refused-outright":
      return { text: `The camera logs were refused. ${DIAGNOSTICS}`, fault: true };
    case "the-app-must-be-updated":
      return { text: "This version of Pexa is no longer accepted, so the camera logs stopped arriving. Update Pexa.", fault: true };
    case "could-not-be-stored":
      return {
        text: `This ${w.device} could not store everything it fetched, so some of the camera logs are missing. Try again.`,
        fault: true,
      };
  }
}

export function mailboxNotOpenedWords(reason: MailboxNotOpened, w: JobWords): Said {
  switch (reason) {
    case "already-being-read":
      return { text: "This job's camera logs are already being fetched.", fault: false };
    case "could-not-be-read":
      return {
        text: `This ${w.device} could not read what it had already stored for this job, so the camera logs were not fetched. ${DIAGNOSTICS}`,
        fault: true,
      };
    case "could-not-be-stored":
      return {
        text: `This ${w.device} could not store what it fetched, so the camera logs were not fetched. ${DIAGNOSTICS}`,
        fault: true,
      };
  }
}

export function notAskedWords(reason: NotAsked, w: JobWords): Said {
  switch (reason) {
    case "the-roster-would-not-open":
      return {
        text: `This ${w.device} could not read the job back, so the camera logs were not fetched. ${DIAGNOSTICS}`,
        fault: true,
      };
    case "the-roster-is-no-longer-there":
      return { text: "The job left the list while it was downloading, so the camera logs were not fetched.", fault: false };
    case "the-roster-could-not-be-trusted":
      return {
        text: `What this ${w.device} had stored for this job could not be trusted, so the camera logs were not fetched. Download the job again.`,
        fault: true,
      };
    case "the-roster-names-no-studio":
      return {
        text: "The camera logs were not fetched, because this login reaches more than one studio. Sign in with a login that reaches one.",
        fault: false,
      };
    case "this-machine-has-no-key":
      return {
        text: `This ${w.device} is not set up, so the camera logs were not fetched. Quit Pexa and open it again to set it up.`,
        fault: true,
      };
    case "the-key-could-not-be-read":
      return {
        text: `This ${w.device} could not read what it signs with, so the camera logs were not fetched. ${DIAGNOSTICS}`,
        fault: true,
      };
    case "the-credentials-would-not-go-in-a-header":
      return {
        text: `This ${w.device} could not put its set-up into a request, so the camera logs were not fetched. ${DIAGNOSTICS}`,
        fault: true,
      };
    case "the-app-is-too-old":
      return {
        text: `This ${w.device} is too old to read what it was sent, so the camera logs were not fetched. Update Pexa.`,
        fault: true,
      };
  }
}

export function journalWords(journals: Journals, w: JobWords): Said | null {
  switch (journals.outcome) {
    case "read":
      return journals.detail.refusal === null ? null : pullReportWords(journals.detail.refusal, w);
    case "not-opened":
      return mailboxNotOpenedWords(journals.detail, w);
    case "not-asked":
      return notAskedWords(journals.detail, w);
  }
}

// What a download came to, in words; nothing for a login that changed underneath it.
export function downloadWords(outcome: Downloaded, w: JobWords): Said | null {
  switch (outcome.outcome) {
    case "somebody-elses-now":
      return null;
    case "refused":
      return rosterRefusalWords(outcome.detail, w);
    case "kept": {
      const kept = outcome.detail;
      const parts = [`This job's names are on this ${w.device}.`];
      const journal = journalWords(kept.journals, w);
      if (journal) parts.push(journal.text);
      if (!kept.codes) parts.push("Its access codes could not be fetched; they will be asked for again when its photos are written.");
      if (kept.noLongerMatching === 1) parts.push("1 photo's access code no longer matches a name on this job.");
      else if (kept.noLongerMatching > 1)
        parts.push(`${kept.noLongerMatching} photos' access codes no longer match a name on this job.`);
      return { text: parts.join(" "), fault: journal?.fault ?? false };
    }
  }
}

export function namedDownloadWords(lead: string, said: Said): Said {
  return lead === "" ? said : { text: `${lead}. ${said.text}`, fault: said.fault };
}

export function downloadIsClean(outcome: Downloaded, w: JobWords): boolean {
  if (outcome.outcome !== "kept") return false;
  const kept = outcome.detail;
  return journalWords(kept.journals, w) === null && kept.codes && kept.noLongerMatching === 0;
}

export function downloadStepWords(step: DownloadStep): string {
  switch (step.step) {
    case "subjects":
    case "codes":
      return "Downloading…";
    case "journals":
      return "Fetching camera logs…";
  }
}

export function reopenWords(outcome: Reopened, w: JobWords): Said {
  return outcome === "put-back"
    ? { text: "The job is back on the list as one you can shoot again.", fault: false }
    : { text: `This ${w.device} could not put that job back.`, fault: true };
}

// "just now" under a minute, else the largest whole unit of days, hours or minutes that fits.
export function whenWords(atMs: number, nowMs: number, locale?: string): string {
  const seconds = Math.floor((nowMs - atMs) / 1000);
  if (seconds < 60) return "just now";
  const format = new Intl.RelativeTimeFormat(locale, { numeric: "always" });
  if (seconds >= 86_400) return format.format(-Math.floor(seconds / 86_400), "day");
  if (seconds >= 3_600) return format.format(-Math.floor(seconds / 3_600), "hour");
  return format.format(-Math.floor(seconds / 60), "minute");
}

// The line under a row that says what this machine holds of the job.
export function standingLine(
  holding: JobHolding | undefined,
  couldNotBeRead: boolean,
  w: JobWords,
  nowMs: number,
): { text: string; due: boolean } | null {
  const state = holding?.state ?? "unknown";
  switch (state) {
    case "absent":
    case "closed-and-empty":
      return null;
    case "held":
      return {
        text:
          holding?.pulledAtMs == null
            ? `On this ${w.device}`
            : `On this ${w.device} · pulled ${whenWords(holding.pulledAtMs, nowMs)}`,
        due: false,
      };
    case "held-and-closed": {
      const names = `names still on this ${w.device}`;
      if (holding?.closedBy == null || holding.closedAtMs == null) return { text: `Names still on this ${w.device}`, due: true };
      if (holding.closedBy === "done") return { text: `Finished ${whenWords(holding.closedAtMs, nowMs)} · ${names}`, due: true };
      return { text: `Waiting to be discarded · ${names}`, due: true };
    }
    case "unknown":
      return couldNotBeRead ? null : { text: `This ${w.device} could not read its names just now`, due: false };
  }
}

// The page's local date, "YYYY-MM-DD".
export function todayText(now: Date): string {
  const pad = (n: number, width: number) => String(n).padStart(width, "0");
  return `${pad(now.getFullYear(), 4)}-${pad(now.getMonth() + 1, 2)}-${pad(now.getDate(), 2)}`;
}

export type Section = { heading: string | null; rows: JobRow[] };

const HEADINGS = ["Today", "This week", "Later", "No date yet", "Past"] as const;

function headingOf(row: JobRow): (typeof HEADINGS)[number] {
  if (row.band === "past") return "Past";
  if (row.day === null) return "No date yet";
  const ago = row.day.daysAgo ?? 0;
  if (ago === 0) return "Today";
  if (ago >= -7 && ago <= 5) return "This week";
  if (ago < -7) return "Later";
  return "Past";
}

// The rows in their sections, empty sections left out; one section without a heading when today
// could not be read.
export function sectionsOf(rows: JobRow[]): Section[] {
  if (rows.some((r) => r.day !== null && r.day.daysAgo === null)) return rows.length ? [{ heading: null, rows }] : [];
  return HEADINGS.map((heading) => ({ heading, rows: rows.filter((r) => headingOf(r) === heading) })).filter(
    (s) => s.rows.length > 0,
  );
}

export type Filter = "all" | "not-downloaded" | "on-this-device" | "finished";

export function filterLabel(filter: Filter, w: JobWords): string {
  switch (filter) {
    case "all":
      return "All";
    case "not-downloaded":
      return "Not downloaded";
    case "on-this-device":
      return `On this ${w.device}`;
    case "finished":
      return "Finished";
  }
}

export function keptBy(filter: Filter, holding: JobHolding | undefined): boolean {
  if (filter === "all") return true;
  const state = holding?.state;
  switch (filter) {
    case "not-downloaded":
      return state === "absent" || state === "closed-and-empty";
    case "on-this-device":
      return state === "held" || state === "held-and-closed";
    case "finished":
      return state === "held-and-closed" || state === "closed-and-empty";
  }
}

// The relative day word for yesterday, today and tomorrow.
export function dayTag(daysAgo: number | null, locale?: string): string | null {
  if (daysAgo === null || daysAgo < -1 || daysAgo > 1) return null;
  return new Intl.RelativeTimeFormat(locale, { numeric: "auto" }).format(-daysAgo, "day");
}
