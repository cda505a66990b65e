// A job's page reads its photo sheet through one reader: the page's scan rows and the names list's
// photos draw from the same reads, and no read starts while another is unanswered.
import { act, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import type { PhotoSheet, PhotoSheetReply } from "../../src/bindings";

const commands = vi.hoisted(() => ({ sourceFolders: vi.fn(), photoSheet: vi.fn() }));
// Every handler the page listens to a native event with, by the event's name.
const heard = vi.hoisted(() => new Map<string, Set<() => void>>());
vi.mock("../../src/bindings", () => ({
  commands,
  events: { photosReread: { name: "photos-reread" }, scanSlotFreed: {} },
  windowEvent: (name: string) => ({ name }),
}));
vi.mock("../../src/listen", () => ({
  listenWhileLive: (source: { name?: string }, handler: () => void) => {
    const name = source.name ?? "";
    const set = heard.get(name) ?? new Set();
    set.add(handler);
    heard.set(name, set);
    return () => void set.delete(handler);
  },
}));
// The names list stands in with its photos alone: the sheet they draw from, read as the list does,
// and its names reading, which comes back as it is drawn.
vi.mock("../../src/names/NamesList", async () => {
  const { useEffect } = await import("react");
  const { usePhotoSheet } = await import("../../src/photos/sheet");
  type Given = { job: number; photoRows: React.ReactNode; photoSheet: Parameters<typeof usePhotoSheet>[2]; onNamesRead?: (job: number) => void };
  const facts = { downloading: false, uploading: false, namesPulledAtMs: null };
  return {
    NamesList: ({ job, photoRows, photoSheet, onNamesRead }: Given) => {
      useEffect(() => onNamesRead?.(job), [job, onNamesRead]);
      const door = usePhotoSheet(job, facts, photoSheet);
      return (
        <div>
          <p aria-label="Photos drawn">{door.sheet?.photos.photos.map((p) => p.id).join(" ")}</p>
          <aside aria-label="Inspector">{photoRows}</aside>
        </div>
      );
    },
  };
});

import { CommitWindow } from "../../src/commit/CommitControls";
import { JobScreen } from "../../src/folders/JobScreen";
import { ScanWindow } from "../../src/scan/ScanBand";
import { answered, photo, sheetOf } from "./photosFixture";

afterEach(() => {
  vi.clearAllMocks();
  heard.clear();
});

const sheetAt = (id: string, state: PhotoSheet["state"]["state"]): PhotoSheet => {
  const made = sheetOf([photo(id)]);
  return { ...made, state: { ...made.state, state } };
};

describe("the job page's photo sheet", () => {
  it("is read once at opening and once for a re-read event, one read at a time, and both sides draw each answer", async () => {
    commands.sourceFolders.mockResolvedValue({ status: "ok", data: { roots: [{ path: "/shoot", available: true, files: 1, recovery: 0 }] } });
    const pending: ((sheet: PhotoSheet) => void)[] = [];
    let unanswered = 0;
    let most = 0;
    commands.photoSheet.mockImplementation(
      () =>
        new Promise<PhotoSheetReply>((resolve) => {
          most = Math.max(most, ++unanswered);
          pending.push((sheet) => {
            unanswered -= 1;
            resolve(answered(sheet));
          });
        }),
    );
    render(
      <ScanWindow device="computer" say={vi.fn()}>
        <CommitWindow>
          <JobScreen job={7} name="Spring" device="computer" provider={null} fileManager="Files" say={vi.fn()} onBack={vi.fn()} />
        </CommitWindow>
      </ScanWindow>,
    );
    await act(async () => {});
    expect(commands.photoSheet).toHaveBeenCalledTimes(1);

    // The re-read event comes while the opening read is still unanswered: its read waits for it.
    act(() => heard.get("photos-reread")?.forEach((h) => h()));
    expect(commands.photoSheet).toHaveBeenCalledTimes(1);
    await act(async () => pending[0](sheetAt("first", { phase: "bound" })));
    expect(screen.getByLabelText("Photos drawn").textContent).toBe("first");
    expect(within(screen.getByRole("region", { name: "Photos" })).getByRole("button", { name: "Scan" })).toBeTruthy();
    expect(commands.photoSheet).toHaveBeenCalledTimes(2);

    await act(async () => pending[1](sheetAt("second", { phase: "scanned", detail: { photos: 1, bodies: 1, finishedAtMs: Date.now() } })));
    expect(screen.getByLabelText("Photos drawn").textContent).toBe("second");
    expect(within(screen.getByRole("region", { name: "Photos" })).getByText("1 · scanned just now")).toBeTruthy();
    expect(commands.photoSheet).toHaveBeenCalledTimes(2);
    expect(most).toBe(1);
  });
});
