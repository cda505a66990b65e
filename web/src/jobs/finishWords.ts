// The sentences of ending a job: the confirmation and each conclusion `finish_job` answers.
import type { CloseControlDto, Finished } from "../bindings";
import type { JobWords } from "./words";

export function finishQuestion(control: CloseControlDto, w: JobWords): string {
  return control === "done" ? "Finished with this job?" : `Discard this job from this ${w.device}?`;
}

export function finishBody(colleaguesTaps: boolean, w: JobWords): string {
  const taps = colleaguesTaps ? ` Taps pulled to this ${w.device} go with them.` : "";
  return `Its names come off this ${w.device}.${taps} What you did here stays on this ${w.device}.`;
}

export function finishAnswer(control: CloseControlDto): string {
  return control === "done" ? "Done" : "Discard";
}

// What the final reply says, and whether as a fault; nothing for the reply the loop goes on from.
export function finishedWords(outcome: Finished, control: CloseControlDto, w: JobWords): { text: string; fault: boolean } | null {
  const done = control === "done" ? "Finished." : "Discarded.";
  switch (outcome.outcome) {
    case "removed":
      return { text: `${done} Its names are off this ${w.device}.`, fault: false };
    case "subjects-stay-for-now":
      return { text: `${done} Its names stay on this ${w.device} until the taps you made have uploaded.`, fault: false };
    case "stale":
    case "could-not-end-it":
      return { text: "That job is unchanged. Try again.", fault: true };
    case "ended-but-holding":
      return { text: `Some of its names are still on this ${w.device}. Pexa will try again.`, fault: true };
    case "a-download-is-running":
      return { text: `This ${w.device} is downloading a job. It will take one at a time.`, fault: false };
    case "a-scan-is-running":
      return { text: `This ${w.device} is scanning photos. Pause or cancel the scan before finishing a job.`, fault: false };
    case "an-upload-is-in-progress":
      return { text: "This job is still uploading. Try again once it is done.", fault: false };
    case "the-upload-record-will-not-read":
      return {
        text: "This job's upload record could not be read. Diagnostics has the info to send to the support team.",
        fault: true,
      };
    case "the-upload-left-work":
      return null;
  }
}
