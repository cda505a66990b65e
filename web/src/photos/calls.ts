// The photo commands of hiding and calibration, typed as the page reads their replies. Each goes
// through the bindings once they carry it; until then a call fails, which the page treats as a
// call that failed outright.
import type { PhotoRefDto, UnreadableDto } from "../bindings";
import { laterCommand } from "../later";
import type { HideRefusal, Kept, ScreenDismissed, SetCalibrationPhotos, Tried } from "./words";

export type Hid = { outcome: "done"; detail: { count: number } } | { outcome: "refused"; detail: HideRefusal };
export type HiddenPhotos = { photos: PhotoRefDto[]; unreadable: UnreadableDto[] };

function call<A extends unknown[], R>(name: string): (...args: A) => Promise<R> {
  return (...args: A) => {
    const f = laterCommand<(...a: never[]) => Promise<unknown>>(name) as ((...a: A) => Promise<R>) | undefined;
    return f ? f(...args) : Promise.reject(new Error(`${name} is not in this build`));
  };
}

export const photoCalls = {
  photosOnProvider: call<[job: number, photos: string[]], number>("photosOnProvider"),
  hidePhotos: call<[job: number, photos: string[]], Hid>("hidePhotos"),
  unhidePhotos: call<[job: number, photos: string[]], Hid>("unhidePhotos"),
  hiddenPhotos: call<[job: number], HiddenPhotos>("hiddenPhotos"),
  dismissScreen: call<[job: number, session: string], ScreenDismissed>("dismissScreen"),
  tryPhotoAsCalibration: call<[job: number, photo: string], Tried>("tryPhotoAsCalibration"),
  calibrationCandidates: call<[job: number, body: string, device: string, atMs: number, wholeDay: boolean], PhotoRefDto[]>("calibrationCandidates"),
  setCalibrationPhotos: call<[job: number, body: string, device: string, atMs: number, photos: string[]], SetCalibrationPhotos>("setCalibrationPhotos"),
  readCalibrationByEye: call<[job: number, photo: string, device: string, hhMmSs: string], Kept>("readCalibrationByEye"),
  designateCalibrationPhoto: call<[job: number, photo: string], Kept>("designateCalibrationPhoto"),
  quickLook: call<[job: number, photos: string[], at: string | null, how: "toggle" | "follow" | "close", asked: { page: number; seq: number }], null>("quickLook"),
};

// The page's quick-look calls: one random page number per load, counted from 1.
const lookPage = Math.floor(Math.random() * 0x1_0000_0000);
let lookSeq = 0;
export function closeQuickLook(job: number): void {
  lookSeq += 1;
  void photoCalls.quickLook(job, [], null, "close", { page: lookPage, seq: lookSeq }).catch(() => {});
}

// Delete, or Backspace alone or with the control key; never with Shift or Alt, never repeated.
export function asksToHide(e: { key: string; shiftKey: boolean; altKey: boolean; ctrlKey: boolean; metaKey: boolean; repeat: boolean }): boolean {
  if (e.shiftKey || e.altKey || e.repeat || e.metaKey) return false;
  if (e.key === "Delete") return !e.ctrlKey;
  return e.key === "Backspace";
}
