import type { CheckOutcome, InstallRefusal, UpdateStep } from "../bindings";

// What the application root offers of an update: nothing, what a check told, an install under way
// (with its latest step, none at first), or an install that was refused.
export type UpdateOffer =
  | { offer: "nothing" }
  | { offer: "told"; outcome: CheckOutcome }
  | { offer: "installing"; version: string; step: UpdateStep | null }
  | { offer: "refused"; version: string; refusal: InstallRefusal["refusal"] };

export type Spoken = { text: string; fault: boolean };

// The menu the checks are pressed from: "Help" where the page's platform is "windows".
export function menuWord(platform: string): string {
  return platform === "windows" ? "Help" : "Pexa";
}

export function checkedSentence(outcome: CheckOutcome, platform: string): string {
  switch (outcome.outcome) {
    case "available":
      return `Pexa ${outcome.version} is available. Installing it downloads the new version, then quits and reopens Pexa.`;
    case "up-to-date":
      return "Pexa is up to date.";
    case "could-not-check":
      return `Could not check for a newer version of Pexa. Try again from the ${menuWord(platform)} menu once you are online.`;
  }
}

export function refusalSentence(refusal: InstallRefusal["refusal"], platform: string): Spoken {
  switch (refusal) {
    case "nothing-to-install":
      return {
        text: `There is nothing to install. Check for a newer version again from the ${menuWord(platform)} menu.`,
        fault: true,
      };
    case "a-scan-is-running":
      return {
        text: "Pexa is busy with photos: scanning, writing codes, uploading, or finishing a job. Install once that is done.",
        fault: false,
      };
    case "could-not-download":
      return {
        text: "The new version could not be downloaded, so nothing has changed. Check your connection and try again.",
        fault: true,
      };
    case "could-not-install":
      // Linux has no Applications folder to drag Pexa into: a fresh copy installed over this one is the way round.
      return {
        text: "The new version was downloaded but could not be put in place. Try again; if it keeps failing, download Pexa again and install it over this one.",
        fault: true,
      };
  }
}

// Decimal megabytes with one decimal and a no-break space: "12.3 MB".
export function megabytes(bytes: number): string {
  return `${(bytes / 1_000_000).toFixed(1)}\u00a0MB`;
}

export function progressSentence(version: string, step: UpdateStep | null): string {
  if (step === null) return `Downloading Pexa ${version}…`;
  if (step.step === "installing") return `Installing Pexa ${version}… Pexa will quit and reopen in a moment.`;
  return step.total === null
    ? `Downloading Pexa ${version}… ${megabytes(step.downloaded)} so far`
    : `Downloading Pexa ${version}… ${megabytes(step.downloaded)} of ${megabytes(step.total)}`;
}

export const ROSTER_RUNNING = "It can be installed once the job being downloaded has finished.";
