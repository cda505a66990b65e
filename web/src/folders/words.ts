// Every sentence of the folder screens, as functions of what the native side answered.
import type { BindRefusal, UploadLeftDto } from "../bindings";

export type FolderWordsContext = { device: string; provider: string | null; fileManager: string };

// The words of a refusal to bind, or null where a question is asked instead.
export function refusalWords(r: BindRefusal, device: string): string | null {
  switch (r.refusal) {
    case "no-login":
      return "Nobody is signed in.";
    case "several-dropped":
      return "Drop the folders the photos were exported to.";
    case "not-a-folder":
      return "That is not a folder. Drop the folder the photos were exported to.";
    case "could-not-be-read":
      return "That folder could not be read.";
    case "a-scan-is-running":
      return "This job's photos are being scanned. Pause or cancel the scan before changing its folder.";
    case "photos-still-carry-codes":
      return "The photos in this folder still carry access codes. Reset them before changing the folder.";
    case "an-upload-is-in-progress":
      return "This job is still uploading. Try again once it is done.";
    case "the-upload-record-will-not-read":
      return "This job's upload record could not be read. Diagnostics has the info to send to the support team.";
    case "the-upload-left-work":
      return null;
    case "bound-to-another-job":
      return "Another job already uses that folder or an overlapping folder.";
    case "no-names-for-this-job":
      return `This job's names are not on this ${device} yet, so there is nobody to match photos to. Download the job first.`;
    case "could-not-be-kept":
      return `This ${device} could not keep the folder: ${r.detail.why}. The Diagnostics window has the detail.`;
  }
}

export type Door = "change-folder" | "cancel-scan" | "finish";

export function leftQuestion(door: Door): string {
  return door === "finish" ? "Stop showing the photos to fix?" : "Lose the list of photos to fix?";
}

export function leftButtons(door: Door, control?: "remove-from-device" | "done"): { answer: string; cancel: string } {
  switch (door) {
    case "change-folder":
      return { answer: "Change Folder", cancel: "Cancel" };
    case "cancel-scan":
      return { answer: "Cancel Scan", cancel: "Keep Scanning" };
    case "finish":
      return { answer: control === "remove-from-device" ? "Discard" : "Done", cancel: "Cancel" };
  }
}

const photos = (n: number) => (n === 1 ? "1 photo" : `${n} photos`);

// The dialog's paragraph; empty while the platform's name is not known.
export function leftBody(left: UploadLeftDto, provider: string | null, door: Door): string {
  if (provider === null) return "";
  const t = left.toFix;
  const f = left.failed;
  const need = t === 1 ? "needs" : "need";
  const first =
    f === 0
      ? `${photos(t)} still ${need} fixing in ${provider}.`
      : t === 0
        ? `${photos(f)} did not upload.`
        : `${photos(t)} still ${need} fixing in ${provider} and ${f} did not upload.`;
  const verb = door === "finish" ? "stops showing you" : "cannot show you";
  return `${first} After this, Pexa ${verb} ${t + f === 1 ? "which one" : "which ones"}.`;
}

// The removal's sentence about the work a folder holds; empty when it holds none.
export function workSentence(files: number, recovery: number): string {
  const parts: string[] = [];
  if (files === 1) parts.push("Pexa stops writing codes to and uploading from its 1 file.");
  else if (files > 1) parts.push(`Pexa stops writing codes to and uploading from its ${files} files.`);
  if (recovery === 1) parts.push("Reset cannot reach the 1 file Pexa wrote codes to here until you add the folder again.");
  else if (recovery > 1)
    parts.push(`Reset cannot reach the ${recovery} files Pexa wrote codes to here until you add the folder again.`);
  return parts.join(" ");
}

// A path as the page shows it: where a backslash separates, the verbatim prefix of a share or a
// drive path is dropped (a share keeps its two leading backslashes); every other path unchanged.
export function displayPath(path: string, separators = "/"): string {
  if (!separators.includes("\\")) return path;
  if (/^\\\\\?\\UNC\\./i.test(path)) return `\\\\${path.slice(8)}`;
  if (/^\\\\\?\\[A-Za-z]:(\\|$)/.test(path)) return path.slice(4);
  return path;
}

// The last component of a path, trailing separators trimmed; the whole path when that is empty.
export function pathName(path: string, separators = "/"): string {
  let end = path.length;
  while (end > 0 && separators.includes(path[end - 1]!)) end--;
  let start = end;
  while (start > 0 && !separators.includes(path[start - 1]!)) start--;
  const name = path.slice(start, end);
  return name === "" ? path : name;
}

export function dropLead(paths: string[], separators = "/"): string {
  return paths.length === 1 ? `Drop to use “${pathName(paths[0]!, separators)}” for this job` : "Drop a folder";
}

export const folderWords = {
  dropHint: "Photos stay in the folder. Nothing is moved or copied.",
  wellTitle: "No photos yet",
  wellBody:
    "Choose the folders this job's photos were exported to, or drop them on this window. Pexa reads them where they are. Nothing is moved or copied.",
  choose: "Choose Folder…",
  add: "Add Folder…",
  folders: "Folders…",
  title: "Photo Folders",
  subtitle: "Photos from these folders appear together in this job.",
  unavailable: "Unavailable. Reconnect the drive to use this folder.",
  open: (fileManager: string) => `Open in ${fileManager}`,
  remove: "Remove Folder",
  changed: "This copy changed outside Pexa. It stays on hold until you review it.",
  review: "Review as New Photo",
  changedAlt: "Changed photo awaiting review",
  identical: "Identical copies appear once. Writing codes updates every copy in these folders.",
  holdNote: "Leave it on hold by closing this sheet. Reviewing it as new puts it under Not matched, ready for you to choose its name.",
  done: "Done",
  removeQuestion: "Remove this folder from the job?",
  removeBody:
    "The folder and its files stay untouched. Photos with no other attached copy leave the job. Pexa keeps their history so adding the folder again can reconnect your work.",
  cancel: "Cancel",
};
