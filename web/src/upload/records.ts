// Stand-in shapes of the survey's records until the generated bindings carry them.
import type { NotReady, SurveyProgress } from "./sheetWords";

export type { NotReady, SurveyProgress };
export type PhotoShown = "new" | "updated" | "here" | "elsewhere" | "updated-elsewhere";
export type FrameShown = { frame: string; state: PhotoShown };
export type PersonShown = { key: string; name: string; frames: FrameShown[]; new: number; updated: number; elsewhere: string | null };
export type GroupPhotosShown = { frames: FrameShown[]; new: number; updated: number; elsewhere: string | null };
export type AlbumShown = {
  name: string;
  existing: boolean;
  forEveryone: boolean;
  photos: number;
  individual: number;
  new: number;
  updated: number;
  here: number;
  elsewhere: number;
  people: PersonShown[];
  groupPhotos: GroupPhotosShown | null;
};
export type SchemeShown = {
  fields: string[];
  albums: AlbumShown[];
  toSend: number;
  toUpload: number;
  toUpdate: number;
  toDelete: number;
  intoEveryone: string[];
  already: number;
  fits: boolean;
  changes: number;
  print: string;
};
export type RoomShown = { used: number; allowed: number; free: number; unlimited: boolean };
export type TileShown = { frame: string; tile: string };
export type AheadShown = { jobs: number; bytes: number };
export type SurveyShown = {
  photos: number;
  names: number;
  schemes: SchemeShown[];
  opensOn: number;
  uploadedUnder: number | null;
  raws: string[];
  storage: RoomShown;
  tiles: TileShown[];
  selling: boolean;
  ahead: AheadShown | null;
};
export type Surveying = { outcome: "surveyed"; detail: SurveyShown } | { outcome: "not-ready"; detail: NotReady } | { outcome: "stopped" };
export type UploadPressed = { outcome: "queued"; detail: { press: number } } | { outcome: "refused"; detail: NotReady };
