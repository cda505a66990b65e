import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

const commands = vi.hoisted(() => ({
  surveyUpload: vi.fn(),
  uploadJob: vi.fn(),
  stopUploadSurvey: vi.fn(async () => null),
  showHelpArticle: vi.fn(async () => true),
  popupMenu: vi.fn(),
}));
const slotFreed = vi.hoisted(() => ({ handlers: [] as (() => void)[] }));
vi.mock("../../src/bindings", () => ({
  commands,
  events: { scanSlotFreed: "scan-slot-freed" },
  Channel: class<T> {
    onmessage: (v: T) => void;
    constructor(on: (v: T) => void) {
      this.onmessage = on;
    }
  },
}));
vi.mock("../../src/listen", () => ({
  listenWhileLive: (_: unknown, handler: () => void) => {
    slotFreed.handlers.push(handler);
    return () => {
      slotFreed.handlers = slotFreed.handlers.filter((h) => h !== handler);
    };
  },
}));

import type { BoardRow } from "../../src/upload/board";
import type { SurveyProgress, SurveyShown, Surveying, UploadPressed } from "../../src/bindings";
import { UploadSheet } from "../../src/upload/UploadSheet";
import { scheme, survey } from "./uploadFixture";

afterEach(() => {
  vi.clearAllMocks();
  // An answer a test queued and never used must not answer the next test's survey.
  commands.surveyUpload.mockReset();
  slotFreed.handlers = [];
});

const words = { device: "computer", provider: "GotPhoto", deviceName: () => "a phone" };
const none = { name: 0, clock: 0, log: 0 };
const surveyed = (s: SurveyShown = survey()): Surveying => ({ outcome: "surveyed", detail: s });

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((r, j) => {
    resolve = r;
    reject = j;
  });
  return { promise, resolve, reject };
}

function open(board: BoardRow | null = null) {
  const onClose = vi.fn();
  const say = vi.fn();
  const view = render(<UploadSheet job={7} name="Lincoln" words={words} waiting={none} board={board} say={say} onClose={onClose} />);
  return { onClose, say, view };
}

const button = (name: string | RegExp) => screen.getByRole("button", { name }) as HTMLButtonElement;
// Chooses the scheme from the Albums pop-up, as the native menu answers the row of that title.
const choose = async (label: string) => {
  commands.popupMenu.mockImplementationOnce(async (entries: { id: string; title: string }[]) => entries.find((e) => e.title === label)!.id);
  fireEvent.click(screen.getByRole("button", { name: /^Albums / }));
  await act(async () => new Promise((r) => setTimeout(r, 20)));
};

describe("the upload sheet's survey", () => {
  it("checks with a sweeping bar, fills it, ignores a step back, then draws the summary", async () => {
    const answer = deferred<Surveying>();
    let channel: { onmessage: (p: SurveyProgress) => void } | null = null;
    commands.surveyUpload.mockImplementation((_j, _a, _f, c) => {
      channel = c;
      return answer.promise;
    });
    open();
    expect(commands.surveyUpload).toHaveBeenCalledWith(7, true, false, expect.anything());
    expect(screen.getByRole("heading").textContent).toBe("Upload Lincoln to GotPhoto?");
    expect(screen.getByRole("status").textContent).toBe("Checking GotPhoto for existing albums and photos…");
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBeNull();
    act(() => channel!.onmessage({ done: 500, of: 1000 }));
    act(() => channel!.onmessage({ done: 300, of: 1000 }));
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("0.5");
    await act(async () => answer.resolve(surveyed()));
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(screen.getByText("3 photos to upload · 1.3 GB")).toBeTruthy();
    expect(button("Upload")).toBeTruthy();
    expect(screen.getByText(/Uses 1.3 GB of 8 GB free/)).toBeTruthy();
  });

  it("opens a scheme's albums, people and tiles", async () => {
    commands.surveyUpload.mockResolvedValue(surveyed());
    open();
    await screen.findByText("3 photos to upload · 1.3 GB");
    await choose("By group");
    expect(screen.getByText("2 photos to upload · 0.8 GB")).toBeTruthy();
    expect(screen.getByText("New albums (1)")).toBeTruthy();
    expect(screen.getByText("Existing albums (1)")).toBeTruthy();
    expect(screen.getByText("1 of 2 photos already here")).toBeTruthy();
    fireEvent.click(screen.getByText("4A"));
    const names = screen.getAllByRole("row").map((r) => r.querySelector(".label")?.textContent).filter(Boolean);
    expect(names).toEqual(["4B", "4A", "Ada", "Bea"]);
    expect(screen.getByText("Already here")).toBeTruthy();
    fireEvent.click(screen.getByText("Ada"));
    const img = screen.getByText("ada.jpg").parentElement!.querySelector("img")!;
    expect(img.getAttribute("src")).toBe("pexa-thumb://localhost/7/aa.tile.jpg");
    const grid = screen.getByRole("treegrid");
    fireEvent.keyDown(grid, { key: "Home" });
    expect(document.getElementById(grid.getAttribute("aria-activedescendant")!)!.textContent).toContain("4B");
  });

  it("reads again afresh on Refresh, keeping the chosen scheme", async () => {
    commands.surveyUpload.mockResolvedValue(surveyed());
    open();
    await screen.findByText("3 photos to upload · 1.3 GB");
    await choose("By group");
    fireEvent.click(button("Refresh from GotPhoto"));
    expect(commands.surveyUpload).toHaveBeenLastCalledWith(7, true, true, expect.anything());
    await waitFor(() => expect(button("Refresh from GotPhoto").disabled).toBe(false));
    expect(screen.getByText("2 photos to upload · 0.8 GB")).toBeTruthy();
  });

  it("starts a survey that answered stopped again, and shows a rejected one as a fault", async () => {
    commands.surveyUpload.mockResolvedValueOnce({ outcome: "stopped" }).mockRejectedValueOnce("bridge gone");
    open();
    await screen.findByText(/Pexa could not prepare this upload/);
    expect(commands.surveyUpload).toHaveBeenCalledTimes(2);
  });

  it("stops the survey on Cancel and draws nothing it answers later", async () => {
    const answer = deferred<Surveying>();
    commands.surveyUpload.mockReturnValue(answer.promise);
    const { onClose } = open();
    fireEvent.click(button("Cancel"));
    expect(commands.stopUploadSurvey).toHaveBeenCalledWith(7);
    expect(onClose).toHaveBeenCalled();
    await act(async () => answer.resolve({ outcome: "stopped" }));
    expect(commands.surveyUpload).toHaveBeenCalledTimes(1);
  });

  it("with no photos draws the title and its note, and Enter closes it", async () => {
    commands.surveyUpload.mockResolvedValue(surveyed(survey({ photos: 0, names: 0, ahead: { jobs: 2, bytes: 0 } })));
    const { onClose } = open();
    await screen.findByText("There are no photos to upload yet.");
    expect(screen.queryByRole("button", { name: "Upload" })).toBeNull();
    expect(screen.queryByRole("treegrid")).toBeNull();
    expect(screen.queryByText("Starts after 2 other jobs.")).toBeNull();
    fireEvent.keyDown(button("Refresh from GotPhoto"), { key: "Enter" });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(screen.getByText("There are no photos to upload yet."), { key: "Enter" });
    expect(onClose).toHaveBeenCalled();
  });

  it("reads again once the slot is let go after a slot-held answer", async () => {
    commands.surveyUpload.mockResolvedValueOnce({ outcome: "not-ready", detail: { why: "slot-held", by: "this-scan" } });
    commands.surveyUpload.mockResolvedValueOnce(surveyed());
    open();
    await screen.findByText("Pexa is still scanning this job's photos. Upload once the scan is done.");
    act(() => slotFreed.handlers.forEach((h) => h()));
    await screen.findByText("3 photos to upload · 1.3 GB");
  });

  it("opens the help article from the note on big albums", async () => {
    const big = survey();
    big.schemes[0].albums[0].individual = 301;
    commands.surveyUpload.mockResolvedValue(surveyed(big));
    open();
    fireEvent.click(await screen.findByRole("button", { name: "Learn More" }));
    expect(commands.showHelpArticle).toHaveBeenCalledWith("album-photo-limit");
  });
});

describe("the upload sheet's press", () => {
  async function ready(s: SurveyShown = survey(), board: BoardRow | null = null) {
    commands.surveyUpload.mockResolvedValue(surveyed(s));
    const opened = open(board);
    await screen.findByRole("button", { name: "Refresh from GotPhoto", hidden: false });
    await waitFor(() => expect(button("Refresh from GotPhoto").disabled).toBe(false));
    return opened;
  }

  it("sends the chosen scheme's fields and print, and shows itself busy while the press is out and once queued", async () => {
    const { onClose } = await ready();
    await choose("By group");
    const answer = deferred<UploadPressed>();
    commands.uploadJob.mockReturnValue(answer.promise);
    fireEvent.click(button("Upload"));
    expect(commands.uploadJob).toHaveBeenCalledWith(7, ["Group"], "print-Group");
    expect(button("Upload").getAttribute("aria-busy")).toBe("true");
    fireEvent.click(button("Upload"));
    fireEvent.click(button("Cancel"));
    fireEvent(document.querySelector("dialog")!, new Event("cancel", { cancelable: true }));
    fireEvent.keyDown(screen.getByText("2 photos to upload · 0.8 GB"), { key: "Enter" });
    expect(commands.uploadJob).toHaveBeenCalledTimes(1);
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => answer.resolve({ outcome: "queued", detail: { press: 2 } }));
    expect(button("Upload").getAttribute("aria-busy")).toBe("true");
    fireEvent.click(button("Cancel"));
    expect(onClose).not.toHaveBeenCalled();
  });

  // The board before the press, then the rows it shows after it: the sheet closes at the first
  // row that carries the press, and not before.
  it.each<[string, BoardRow | null, (BoardRow | null)[]]>([
    ["the job's first upload: no row until the board reads the press", null, [null, { press: 2, standing: "active", left: false }]],
    ["an upload again: the last press's row until the board reads the new one", { press: 1, standing: "ended", left: true },
      [{ press: 1, standing: "ended", left: true }, { press: 2, standing: "active", left: false }]],
    ["a row already past the press closes it", null, [{ press: 3, standing: "active", left: false }]],
  ])("stays open until the board shows the job's row carrying the press: %s", async (_, before, after) => {
    const { onClose, view, say } = await ready(survey(), before);
    commands.uploadJob.mockResolvedValue({ outcome: "queued", detail: { press: 2 } });
    fireEvent.click(button("Upload"));
    await waitFor(() => expect(commands.uploadJob).toHaveBeenCalled());
    await act(async () => {});
    const closed = after.map((board) => {
      view.rerender(<UploadSheet job={7} name="Lincoln" words={words} waiting={none} board={board} say={say} onClose={onClose} />);
      return onClose.mock.calls.length > 0;
    });
    expect(closed).toEqual(after.map((_, i) => i === after.length - 1));
  });

  it("reads again on the pressed scheme when the job changed", async () => {
    await ready(survey({ opensOn: 0 }));
    await choose("By group");
    commands.uploadJob.mockResolvedValue({ outcome: "refused", detail: { why: "changed" } });
    fireEvent.click(button("Upload"));
    await screen.findByText("This job changed while you were looking. Check it again before uploading.");
    expect(commands.surveyUpload).toHaveBeenLastCalledWith(7, true, false, expect.anything());
    await waitFor(() => expect(commands.surveyUpload).toHaveBeenCalledTimes(2));
    await screen.findByText("2 photos to upload · 0.8 GB");
  });

  it.each([
    [{ outcome: "refused", detail: { why: "try-later" } }, "GotPhoto could not accept this job right now. Close this and try again later."],
    [null, "Pexa could not prepare this upload. Close this and try again, and if it keeps happening, Diagnostics has the info to send to the support team."],
  ])("draws a refusal's sentence and offers no act until it reads again", async (answer, sentence) => {
    const { say } = await ready();
    if (answer) commands.uploadJob.mockResolvedValue(answer);
    else commands.uploadJob.mockRejectedValue("gone");
    fireEvent.click(button("Upload"));
    await screen.findByText(sentence);
    expect(say).toHaveBeenCalledWith(sentence, true);
    expect(screen.queryByRole("button", { name: "Upload" })).toBeNull();
    fireEvent.click(button("Refresh from GotPhoto"));
    await screen.findByRole("button", { name: "Upload" });
  });

  it("shows a slot-held press as not ready, and reads again on the chosen scheme once the slot is let go", async () => {
    await ready();
    await choose("By group");
    commands.uploadJob.mockResolvedValue({ outcome: "refused", detail: { why: "slot-held", by: "other" } });
    fireEvent.click(button("Upload"));
    await screen.findByText("Pexa is busy with another job's photos. Upload once that is done.");
    expect(screen.queryByText(/to upload ·/)).toBeNull();
    expect(slotFreed.handlers.length).toBe(1);
    act(() => slotFreed.handlers.forEach((h) => h()));
    await screen.findByText("2 photos to upload · 0.8 GB");
  });

  it("asks first when the job is selling", async () => {
    await ready(survey({ selling: true, ahead: { jobs: 1, bytes: 0 } }));
    expect(screen.getByText("This job is selling, so any changes are immediately visible to customers.")).toBeTruthy();
    expect(screen.getByText("Starts after 1 other job.")).toBeTruthy();
    commands.uploadJob.mockResolvedValue({ outcome: "queued", detail: { press: 1 } });
    fireEvent.click(button("Add to Queue…"));
    expect(commands.uploadJob).not.toHaveBeenCalled();
    expect(screen.getByText("Upload to a job customers can already see?")).toBeTruthy();
    expect(screen.getByText("A photo filed under the wrong name is shown to that customer straight away.")).toBeTruthy();
    const dialog = screen.getByRole("alertdialog");
    fireEvent.click(dialog.querySelector("button.primary")!);
    expect(commands.uploadJob).toHaveBeenCalledWith(7, [], "print-");
  });

  it("Escape answers the selling question as its Cancel does, and only then the sheet", async () => {
    const { onClose } = await ready(survey({ selling: true }));
    fireEvent.click(button("Upload…"));
    expect(screen.getByRole("alertdialog")).toBeTruthy();
    const sheet = document.querySelector("dialog.upload-sheet")!;
    fireEvent(sheet, new Event("cancel", { cancelable: true }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    expect(commands.uploadJob).not.toHaveBeenCalled();
    fireEvent(sheet, new Event("cancel", { cancelable: true }));
    expect(onClose).toHaveBeenCalled();
  });

  it("offers no act when nothing changed, unless the last upload left something", async () => {
    const settled = survey();
    settled.schemes[0] = scheme([], { changes: 0, already: 3 });
    await ready(settled, null);
    await screen.findByText("Everything is already in GotPhoto.");
    expect(screen.queryByRole("button", { name: "Upload" })).toBeNull();
  });
});
