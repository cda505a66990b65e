// A small upload survey, for the upload sheet's tests: two schemes over three people.
import type { AlbumShown, FrameShown, PersonShown, SchemeShown, SurveyShown } from "../../src/bindings";

export const frame = (name: string, state: FrameShown["state"] = "new"): FrameShown => ({ frame: name, state });

export const person = (key: string, name: string, frames: FrameShown[], p: Partial<PersonShown> = {}): PersonShown => ({
  key,
  name,
  frames,
  new: frames.filter((f) => f.state === "new").length,
  updated: frames.filter((f) => f.state === "updated" || f.state === "updated-elsewhere").length,
  elsewhere: null,
  ...p,
});

export const album = (name: string, a: Partial<AlbumShown> = {}): AlbumShown => ({
  name,
  existing: false,
  forEveryone: false,
  photos: 0,
  individual: 0,
  new: 0,
  updated: 0,
  here: 0,
  elsewhere: 0,
  people: [],
  groupPhotos: null,
  ...a,
});

export const scheme = (fields: string[], s: Partial<SchemeShown> = {}): SchemeShown => ({
  fields,
  albums: [],
  toSend: 0,
  toUpload: 0,
  toUpdate: 0,
  toDelete: 0,
  intoEveryone: [],
  already: 0,
  fits: true,
  changes: 0,
  print: `print-${fields.join(",")}`,
  ...s,
});

const ada = person("s1", "Ada", [frame("4A/ada.jpg")]);
const bea = person("s2", "Bea", [frame("4A/bea.jpg", "here")]);
const cal = person("s3", "Cal", [frame("4B/cal.jpg")]);

// One album of three photos, or by group: 4A existing with Bea's photo already there, 4B new.
export const survey = (s: Partial<SurveyShown> = {}): SurveyShown => ({
  photos: 3,
  names: 3,
  schemes: [
    scheme([], {
      albums: [album("Lincoln", { photos: 3, individual: 3, new: 3, people: [ada, bea, cal] })],
      toSend: 1_250_000_000,
      toUpload: 3,
      fits: true,
      changes: 3,
    }),
    scheme(["Group"], {
      albums: [
        album("4A", { existing: true, photos: 2, individual: 2, new: 1, here: 1, people: [bea, ada] }),
        album("4B", { photos: 1, individual: 1, new: 1, people: [cal] }),
      ],
      toSend: 800_000_000,
      toUpload: 2,
      already: 1,
      fits: true,
      changes: 2,
    }),
  ],
  opensOn: 0,
  uploadedUnder: null,
  raws: [],
  storage: { used: 2_000_000_000, allowed: 10_000_000_000, free: 8_000_000_000, unlimited: false },
  tiles: [
    { frame: "4A/ada.jpg", tile: "pexa-thumb://localhost/7/aa.tile.jpg" },
    { frame: "4A/bea.jpg", tile: "pexa-thumb://localhost/7/bb.tile.jpg" },
  ],
  selling: false,
  ahead: null,
  ...s,
});
