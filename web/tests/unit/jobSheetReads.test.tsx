// How often a job's page reads its photo sheet and asks the readiness of its access codes, counted
// at the bridge: a fake native side whose sheet carries the instant of the names it has open,
// which it opens as the names are first read, as the program's does.
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { PhotoDto, PhotoSheet, PhotoSheetReply, Scanned, ScanStateDto, SubjectRowDto, SubjectsView } from "../../src/bindings";

const native = vi.hoisted(() => ({
  // The instant of the names list the native side has open; null before the names are read.
  namesAt: null as number | null,
  // What the next names reading and the next sheet are made of.
  pulledAtMs: 500,
  photos: [] as PhotoDto[],
  state: null as unknown,
}));
const commands = vi.hoisted(() => {
  // Every call a case does not answer stays unanswered.
  const known: Record<string, ReturnType<typeof vi.fn>> = {
    groupBy: vi.fn(async () => null),
    subjects: vi.fn(),
    photoSheet: vi.fn(),
    sourceFolders: vi.fn(async () => ({ status: "ok", data: { roots: [{ path: "/shoot", available: true, files: 3, recovery: 0 }] } })),
    commitPlan: vi.fn(),
    scan: vi.fn(),
    movePhotos: vi.fn(),
    hourCycle: vi.fn(async () => "twenty-four-hour"),
    tileSize: vi.fn(async () => 100),
  };
  return new Proxy(known, { get: (all, name: string) => (all[name] ??= vi.fn(() => new Promise(() => {}))) });
});
const heard = vi.hoisted(() => new Map<string, (e: { payload: unknown }) => void>());
vi.mock("../../src/bindings", () => {
  const handle = (name: string) => ({
    listen: async (h: (e: { payload: unknown }) => void) => {
      heard.set(name, h);
      return () => {};
    },
  });
  return {
    commands,
    events: new Proxy({}, { get: (_, name: string) => handle(name) }),
    windowEvent: handle,
    Channel: class {
      constructor(public onmessage?: (message: unknown) => void) {}
    },
  };
});

import { CommitWindow } from "../../src/commit/CommitControls";
import { JobScreen } from "../../src/folders/JobScreen";
import { ScanWindow } from "../../src/scan/ScanBand";
import { read } from "./commitFixture";
import { view } from "./namesFixture";
import { answered, person, photo, sheetOf } from "./photosFixture";

const row = (key: string, name: string): SubjectRowDto => ({ key, name, sortKey: name, detail: "", taps: 1, latestTapAtMs: null, flags: [], rank: null });
const AT_REST = { phase: "scanned", detail: { photos: 2, bodies: 1, finishedAtMs: Date.now() } };

// The names reading as the native side answers it: it opens the names at the instant pulled.
function names(): SubjectsView {
  native.namesAt = native.pulledAtMs;
  return view({ rows: [row("subject:1", "Ann Lee"), row("subject:2", "Bo Zed")], everyone: 2, pulledAtMs: native.pulledAtMs });
}
// The sheet as the native side reads it at the call, with the names open then.
function sheetNow(): PhotoSheet {
  const made = sheetOf(native.photos, {}, native.namesAt);
  return { ...made, state: { ...made.state, state: native.state } as ScanStateDto };
}

// Each sheet read is answered once the test lets it be, in the order asked.
let answers: (() => void)[] = [];
async function answerSheets() {
  while (answers.length > 0) await act(async () => answers.shift()!());
}

beforeEach(() => {
  vi.stubGlobal("requestAnimationFrame", (f: () => void) => setTimeout(f, 0));
  native.namesAt = null;
  native.pulledAtMs = 500;
  native.photos = [photo("/s/A1.JPG", { subjects: [person(1)] }), photo("/s/A2.JPG", { subjects: [person(2)] })];
  native.state = AT_REST;
  answers = [];
  commands.subjects.mockImplementation(async () => names());
  commands.photoSheet.mockImplementation(() => {
    // The sheet is read as the call begins; its answer waits.
    const sheet = sheetNow();
    return new Promise<PhotoSheetReply>((resolve) => answers.push(() => resolve(answered(sheet))));
  });
  commands.commitPlan.mockImplementation(async () => read({}));
});
afterEach(() => {
  vi.clearAllMocks();
  vi.unstubAllGlobals();
  heard.clear();
});

function page() {
  render(
    <ScanWindow device="computer" say={vi.fn()}>
      <CommitWindow>
        <JobScreen job={7} name="Spring" device="computer" provider="GotPhoto" fileManager="Files" say={vi.fn()} onBack={vi.fn()} />
      </CommitWindow>
    </ScanWindow>,
  );
}
const tile = (id: string) => screen.getByRole("button", { name: new RegExp(`^\u2068${id}\u2069, `) });
const cardOf = (key: string) => document.querySelector(`li[data-key="${key}"]`) as HTMLElement;
// Lets every call answered at once come back and the page draw it.
const settle = () => act(async () => new Promise((r) => setTimeout(r, 20)));

async function opened() {
  page();
  await waitFor(() => expect(commands.photoSheet).toHaveBeenCalled());
  await answerSheets();
  await settle();
  await answerSheets();
  await waitFor(() => expect(tile("A1.JPG")).toBeTruthy());
}

// The next sheet read, held until the function this answers is called, then answered or failed as `how` says.
function nextSheet(how: string) {
  let fail: () => void = () => {};
  commands.photoSheet.mockImplementationOnce(() => {
    const sheet = sheetNow();
    return new Promise<PhotoSheetReply>((resolve, reject) => {
      answers.push(() => resolve(answered(sheet)));
      fail = () => reject(new Error("photo_sheet: unreadable reply"));
    });
  });
  return async () => {
    if (how === "answered") await answerSheets();
    else {
      answers = [];
      await act(async () => fail());
    }
  };
}

describe("the job page's reads of its sheet", () => {
  it("opens with one sheet read, made once the names are read, and one readiness ask", async () => {
    await opened();
    await settle();
    expect(commands.photoSheet).toHaveBeenCalledTimes(1);
    expect(commands.commitPlan).toHaveBeenCalledTimes(1);
    expect(within(cardOf("subject:1")).getByRole("button", { name: /A1\.JPG/ })).toBeTruthy();
  });

  it.each(["answered", "failed"])("reads the job's folders once its opening sheet is back (%s), and once only", async (how) => {
    const back = nextSheet(how);
    page();
    await waitFor(() => expect(commands.photoSheet).toHaveBeenCalledTimes(1));
    await settle();
    expect(commands.sourceFolders).not.toHaveBeenCalled();
    await back();
    await settle();
    expect(commands.sourceFolders).toHaveBeenCalledTimes(1);
    if (how === "answered") {
      fireEvent.click(screen.getByRole("tab", { name: "Job" }));
      expect(within(screen.getByRole("region", { name: "Photos" })).getByText("/shoot")).toBeTruthy();
    }
    await answerSheets();
    await settle();
    expect(commands.sourceFolders).toHaveBeenCalledTimes(1);
  });

  it("waits for names that come late, and reads again only for names that change after its read began", async () => {
    let late: () => void = () => {};
    commands.subjects.mockImplementationOnce(() => new Promise<SubjectsView>((resolve) => (late = () => resolve(names()))));
    page();
    await settle();
    expect(commands.photoSheet).not.toHaveBeenCalled();
    await act(async () => late());
    await waitFor(() => expect(commands.photoSheet).toHaveBeenCalledTimes(1));

    // A roster pulled while the sheet is read: the names asked again carry a later instant.
    native.pulledAtMs = 900;
    fireEvent.change(screen.getByLabelText("Find a name"), { target: { value: "a" } });
    await waitFor(() => expect(commands.subjects).toHaveBeenCalledTimes(2));
    await settle();
    await answerSheets();
    await settle();
    await answerSheets();
    await settle();
    expect(commands.photoSheet).toHaveBeenCalledTimes(2);
  });

  it("reads the sheet once when a scan ends, and draws the finished scan", async () => {
    native.state = { phase: "bound" };
    let finish: (s: Scanned) => void = () => {};
    commands.scan.mockImplementation(() => new Promise<Scanned>((resolve) => (finish = resolve)));
    await opened();
    fireEvent.click(within(screen.getByRole("region", { name: "Not scanned yet" })).getByRole("button", { name: "Scan" }));
    await waitFor(() => expect(commands.scan).toHaveBeenCalledTimes(1));
    expect(commands.commitPlan).not.toHaveBeenCalled();

    native.state = { phase: "scanned", detail: { photos: 2, bodies: 1, finishedAtMs: Date.now() } };
    await act(async () => finish({ outcome: "finished", detail: { photos: 2, bodies: [{ body: "B1", model: "Canon EOS R6", photos: 2 }], unreadable: 0, recovered: [], missing: [], sharing: [] } }));
    await answerSheets();
    await settle();
    await answerSheets();
    await settle();
    expect(commands.photoSheet).toHaveBeenCalledTimes(2);
    expect(screen.queryByRole("region", { name: "Scan" })).toBeNull();
    fireEvent.click(screen.getByRole("tab", { name: "Job" }));
    expect(within(screen.getByRole("region", { name: "Photos" })).getByText("2 · scanned just now")).toBeTruthy();
    expect(commands.commitPlan).toHaveBeenCalledTimes(1);
  });

  it.each(["answered", "failed"])("reads the job's folders after a scan once the sheet read for its end is back (%s)", async (how) => {
    native.state = { phase: "bound" };
    let finish: (s: Scanned) => void = () => {};
    commands.scan.mockImplementation(() => new Promise<Scanned>((resolve) => (finish = resolve)));
    await opened();
    await settle();
    expect(commands.sourceFolders).toHaveBeenCalledTimes(1);
    fireEvent.click(within(screen.getByRole("region", { name: "Not scanned yet" })).getByRole("button", { name: "Scan" }));
    await waitFor(() => expect(commands.scan).toHaveBeenCalledTimes(1));
    const before = commands.sourceFolders.mock.calls.length;

    const back = nextSheet(how);
    native.state = AT_REST;
    await act(async () => finish({ outcome: "finished", detail: { photos: 2, bodies: [{ body: "B1", model: "Canon EOS R6", photos: 2 }], unreadable: 0, recovered: [], missing: [], sharing: [] } }));
    await waitFor(() => expect(commands.photoSheet).toHaveBeenCalledTimes(2));
    await settle();
    expect(commands.sourceFolders).toHaveBeenCalledTimes(before);
    await back();
    await settle();
    expect(commands.sourceFolders).toHaveBeenCalledTimes(before + 1);
    await answerSheets();
    await settle();
    expect(commands.sourceFolders).toHaveBeenCalledTimes(before + 1);
  });

  it("where the engine tells when it is idle, reads the folders after a scan once the page is idle after the sheet", async () => {
    const idle: (() => void)[] = [];
    vi.stubGlobal("requestIdleCallback", (f: () => void) => idle.push(f));
    vi.stubGlobal("cancelIdleCallback", () => {});
    native.state = { phase: "bound" };
    let finish: (s: Scanned) => void = () => {};
    commands.scan.mockImplementation(() => new Promise<Scanned>((resolve) => (finish = resolve)));
    await opened();
    await settle();
    fireEvent.click(within(screen.getByRole("region", { name: "Not scanned yet" })).getByRole("button", { name: "Scan" }));
    await waitFor(() => expect(commands.scan).toHaveBeenCalledTimes(1));
    const before = commands.sourceFolders.mock.calls.length;
    native.state = AT_REST;
    await act(async () => finish({ outcome: "finished", detail: { photos: 2, bodies: [{ body: "B1", model: "Canon EOS R6", photos: 2 }], unreadable: 0, recovered: [], missing: [], sharing: [] } }));
    await answerSheets();
    await settle();
    expect(commands.sourceFolders).toHaveBeenCalledTimes(before);
    expect(idle.length).toBeGreaterThan(0);
    await act(async () => idle.splice(0).forEach((f) => f()));
    await settle();
    expect(commands.sourceFolders).toHaveBeenCalledTimes(before + 1);
  });
});
