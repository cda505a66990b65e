// The names page's sentences: notices by what the view came to, the empty state and the count.
import type { JournalsRead, PhotoSheet, SubjectsRefusal } from "../bindings";
import { isolated } from "../outside";

export type Notice = { text: string; fault: boolean };

export function refusalNotice(refusal: SubjectsRefusal, device: string): Notice {
  switch (refusal) {
    case "not-here":
      return { text: `Names are not on this ${device}. Download this job again from the row on the jobs list.`, fault: false };
    case "nobody-on-this-job":
      return { text: "There is nobody on this job's list.", fault: false };
    case "could-not-be-read":
      return {
        text: `This ${device} could not read this job's names. Download the job again from the row on the jobs list.`,
        fault: true,
      };
    case "written-by-a-newer-build":
      return { text: "These names were saved by a newer version of Pexa. Update Pexa to open them.", fault: true };
    case "no-key":
      return {
        text: `This ${device} could not reach the key its names are kept under. The Diagnostics window has the detail.`,
        fault: true,
      };
    case "no-login":
      return { text: "Nobody is signed in.", fault: true };
  }
}

// Whether the photos are filed by their codes alone: the photo sheet found no camera log either,
// and some photo carries an access code that could be read.
export function filedByCodes(sheet: PhotoSheet): boolean {
  if (sheet.photos.journals.journals !== "nothing-here") return false;
  return sheet.photos.photos.some((p) => p.tagged !== null && !(p.tagged.tagged === "unknown" && (p.tagged.why === "not-read" || p.tagged.why === "unreadable")));
}

// `filedByCodes`: the photo sheet has no phone log either while some photo carries a readable code.
export function journalsNotice(journals: JournalsRead, device: string, filedByCodes: boolean): Notice | null {
  switch (journals.state) {
    case "nothing-here":
      return filedByCodes
        ? { text: `The cameras' logs for this job are not on this ${device} yet, so its photos are filed by the access codes in them.`, fault: false }
        : { text: `The cameras' logs for this job are not on this ${device} yet, so nothing here says who was tapped.`, fault: false };
    case "could-not-be-read":
      return { text: `This ${device} could not read the cameras' logs for this job, so nothing here says who was tapped.`, fault: true };
    case "read":
      if (journals.unnamed === 0) return null;
      if (journals.unnamed === 1)
        return {
          text: "One tap names somebody who is not on this list. They were added at a camera and are not in the studio's records yet.",
          fault: false,
        };
      return {
        text: `${journals.unnamed} taps are for names not on this list. They were added at a camera and are not in the studio's records yet.`,
        fault: false,
      };
  }
}

export type Completion = "everyone" | "done" | "not-done";
export type Absence = "everyone" | "present" | "absent";

// The first sentence that applies when nothing is left to draw.
export function emptyState(query: string, marksFiltered: boolean, completion: Completion, absence: Absence): string {
  if (query.trim() !== "") return "Nobody matches what you typed.";
  if (marksFiltered) return "Nobody on this list carries that mark.";
  if (completion === "done") return "Nobody on this list has a tap recorded yet.";
  if (completion === "not-done") return "Everybody on this list has a tap recorded.";
  if (absence === "absent") return "Nobody on this list is marked absent.";
  if (absence === "present") return "Everybody on this list is marked absent.";
  return "Nobody matches what you typed.";
}

// "40 names", or "12 of 40" while fewer are shown; the narrowing's heading first when there is one;
// the photos and cameras after it once a scan of the job has come to rest with photos.
export function countText(shown: number, everyone: number, withinLabel: string, scanned: { photos: number; cameras: number } | null = null): string {
  const n = (x: number) => x.toLocaleString();
  const count = shown === everyone ? `${n(shown)} ${shown === 1 ? "name" : "names"}` : `${n(shown)} of ${n(everyone)}`;
  const parts = [withinLabel === "" ? null : isolated(withinLabel), count];
  if (scanned !== null)
    parts.push(`${n(scanned.photos)} ${scanned.photos === 1 ? "photo" : "photos"}`, `${n(scanned.cameras)} ${scanned.cameras === 1 ? "camera" : "cameras"}`);
  return parts.filter((p) => p !== null).join(" · ");
}
