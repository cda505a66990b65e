// Photo sheets made in code: a photo with every field written, and a sheet around a list of them.
import type { PhotoDto, PhotoSheet, PhotoSheetReply, SubjectRefDto } from "../../src/bindings";

export function person(id: number, key: string | null = `subject:${id}`): SubjectRefDto {
  return { ref: "issued", id, key };
}

export function photo(id: string, over: Partial<PhotoDto> = {}): PhotoDto {
  const key = id.replace(/[^a-z0-9]/gi, "").toLowerCase();
  return {
    sourcePaths: [`/shoot/${id}`],
    id,
    tile: `http://pexa-thumb.localhost/7/${key}.tile.jpg`,
    thumbnail: `http://pexa-thumb.localhost/7/${key}.jpg`,
    large: `http://pexa-thumb.localhost/7/${key}.large.jpg`,
    body: "B1",
    model: "Canon EOS R6",
    shotAtMs: Date.UTC(2026, 4, 4, 10, 0, 0),
    correctedAtMs: null,
    offsetMs: null,
    orientation: 1,
    width: 4000,
    height: 3000,
    status: "assigned",
    subjects: [],
    matched: [],
    group: null,
    matchedGroup: null,
    tagged: null,
    tapped: [],
    moved: null,
    tapAtMs: null,
    gapBeforeMs: null,
    gapAfterMs: null,
    device: null,
    phone: null,
    calibration: null,
    foreignScreen: null,
    falls: null,
    nearby: [],
    ...over,
  };
}

// A sheet as the native side answers it: whole, under a digest no other answer has.
let digests = 0;
export function answered<S extends PhotoSheet | object = PhotoSheet>(sheet: S): Omit<PhotoSheetReply, "sheet"> & { sheet: S } {
  return { sheet, digest: `sheet-${++digests}`, parts: [] };
}

export function sheetOf(photos: PhotoDto[], over: Partial<PhotoSheet["photos"]> = {}, namesPulledAtMs: number | null = null): PhotoSheet {
  return {
    state: {
      folder: "/shoot",
      state: { phase: "scanned" },
      bodies: [],
      unreadable: [],
      skippedBackups: 0,
      skippedOther: 0,
      unreadableDirs: 0,
      tilesFromFullDecode: 0,
      kept: true,
      cancelable: false,
      cancelTakesOff: 0,
    } as unknown as PhotoSheet["state"],
    photos: { photos, journals: { journals: "read" }, uncalibrated: [], heldScreens: [], namesPulledAtMs, checking: 0, ...over },
    calibration: { days: [], refused: null, attention: 0 },
    unread: [],
  };
}
