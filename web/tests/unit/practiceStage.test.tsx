import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeAll, beforeEach, describe, expect, it } from "vitest";

import { emptyWork, UNPLACED, ZARA } from "../../src/practice/day";
import { PracticeWindow, startPractice } from "../../src/practice/Practice";
import { PROGRESS_KEY } from "../../src/practice/progress";
import { LINUX_NOUNS } from "../browser/launch.mjs";

const lesson = () => screen.getByRole("region", { name: "Lesson" });
const stored = () => JSON.parse(localStorage.getItem(PROGRESS_KEY) ?? "null");

// The lesson picked up at its last step, every photo named: the unplaced one under Zara Ahmed.
function atFinish() {
  const startedAtMs = Date.now() - 60 * 60_000;
  const done = { ...emptyWork(), moves: { [UNPLACED]: ZARA }, movedAt: { [UNPLACED]: startedAtMs + 1 }, confirmed: { [UNPLACED]: true } };
  localStorage.setItem(PROGRESS_KEY, JSON.stringify({ startedAtMs, lesson: { step: "finish", wrong: null }, done }));
}

async function resumed() {
  render(<PracticeWindow platform="GotPhoto" noun="computer" />);
  await act(async () => fireEvent.click(screen.getByRole("button", { name: "Resume" })));
}

const press = (id: string) => act(async () => (window as unknown as { pexaPracticeMenu: (id: string) => void }).pexaPracticeMenu(id));
const inspector = () => document.querySelector(".inspector-pane");
const shownTab = () => document.querySelector('[role="tab"][aria-selected="true"]')?.id ?? null;

const sheet = () => screen.getByRole("dialog", { name: "Upload Willow Creek Elementary to GotPhoto?" });

beforeAll(() => startPractice(JSON.stringify(LINUX_NOUNS)));
beforeEach(() => localStorage.clear());

describe("the practice job's upload", () => {
  it("goes through the job screen's own sheet and board: the press, 600 ms, one ended row, and the lesson done", async () => {
    atFinish();
    await resumed();
    const button = await screen.findByRole("button", { name: "Upload to GotPhoto…" });
    await act(async () => fireEvent.click(button));
    // The sheet draws the lesson's survey: thirteen new photos in one new album of Grade 1.
    await waitFor(() => expect(within(sheet()).getByText("13 photos to upload · 0.1 GB")).toBeTruthy());
    expect(within(sheet()).getByRole("columnheader", { name: "New albums (1)" })).toBeTruthy();
    expect(within(sheet()).getByText("Grade 1")).toBeTruthy();
    expect(within(sheet()).getByRole("button", { name: "Albums By group" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Uploads, done" })).toBeNull();

    const pressed = Date.now();
    await act(async () => fireEvent.click(within(sheet()).getByRole("button", { name: "Upload" })));
    expect(lesson().textContent).toContain("Practice · Step 8 of 8");
    const control = await screen.findByRole("button", { name: "Uploads, done" }, { timeout: 3000 });
    expect(Date.now() - pressed).toBeGreaterThanOrEqual(590);
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Upload Willow Creek Elementary to GotPhoto?" })).toBeNull());
    await waitFor(() => expect(lesson().textContent).toContain("That is the practice photo day."));
    expect(stored()).toMatchObject({ lesson: { step: "done" }, done: { pressed: 1 } });
    // Done: no count line, Exit Practice in the step itself, only Start Over at the foot.
    expect(lesson().querySelector(".practice-count")).toBeNull();
    expect(within(lesson()).getByRole("button", { name: "Exit Practice" }).className).toBe("primary");
    const foot = document.querySelector(".practice-foot") as HTMLElement;
    expect(within(foot).getAllByRole("button").map((b) => b.textContent)).toEqual(["Start Over"]);

    // The board's one row: the job, ended, its thirteen photos uploaded.
    await act(async () => fireEvent.click(control));
    const rows = within(screen.getByRole("tree", { name: "Uploads" })).getAllByRole("treeitem");
    expect(rows.length).toBe(1);
    expect(rows[0].textContent).toContain("Willow Creek Elementary");
    expect(rows[0].textContent).toContain("Uploaded and filed · 13 photos");
  });

  it("surveys a second press with the photos sent before already here, in an existing album", async () => {
    atFinish();
    const progress = stored();
    progress.done.pressed = 1;
    progress.done.sent = Object.fromEntries(
      ["2001", "2002", "2003", "2004", "2005", "2006", "2007", "2008", "2009", "2010", "2011", "2012"].map((n, i) => [
        `IMG_${n}.JPG`,
        `subject:${[105, 104, 107, 108, 104, 109][Math.floor(i / 2)]}`,
      ]),
    );
    progress.done.sent[UNPLACED] = ZARA;
    localStorage.setItem(PROGRESS_KEY, JSON.stringify(progress));
    await resumed();
    await screen.findByRole("button", { name: "Uploads, done" });
    const button = await screen.findByRole("button", { name: /^(Upload to GotPhoto…|Uploaded)$/ });
    await act(async () => fireEvent.click(button));
    await waitFor(() => expect(within(sheet()).getByText("13 already in GotPhoto")).toBeTruthy());
    expect(within(sheet()).getByRole("columnheader", { name: "Existing albums (1)" })).toBeTruthy();
    expect(within(sheet()).getByText("All 13 photos already here")).toBeTruthy();
    expect(within(sheet()).getByText("Everything is already in GotPhoto.")).toBeTruthy();
  });
});

describe("the practice job's inspector", () => {
  it("starts on its subject tab; the inspector press closes it and opens it on the tab it last showed; match opens it on its subject tab", async () => {
    render(<PracticeWindow platform="GotPhoto" noun="computer" />);
    await waitFor(() => expect(shownTab()).toBe("inspector-tab-subject"));
    await act(async () => fireEvent.click(document.getElementById("inspector-tab-photo")!));
    await press("inspector");
    await waitFor(() => expect(inspector()).toBeNull());
    await press("inspector");
    await waitFor(() => expect(shownTab()).toBe("inspector-tab-photo"));
    await press("inspector");
    await waitFor(() => expect(inspector()).toBeNull());
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Continue" })));
    await waitFor(() => expect(shownTab()).toBe("inspector-tab-subject"));
  });

  it("closes as the lesson enters its last step", async () => {
    atFinish();
    const progress = stored();
    progress.lesson.step = "keys";
    localStorage.setItem(PROGRESS_KEY, JSON.stringify(progress));
    await resumed();
    await waitFor(() => expect(inspector()).not.toBeNull());
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Continue" })));
    expect(lesson().textContent).toContain("Practice · Step 8 of 8");
    await waitFor(() => expect(inspector()).toBeNull());
  });
});

describe("the practice job screen's ways out and keys", () => {
  it("says that the job list is not part of practice where the job screen would close", async () => {
    render(<PracticeWindow platform="GotPhoto" noun="computer" />);
    await screen.findByRole("searchbox", { name: "Find a name" });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Jobs" })));
    await waitFor(() => expect(screen.getAllByRole("status").map((s) => s.textContent)).toContain("This screen is not part of practice."));
  });

  it("zooms the job screen's tiles in and out on the forwarded zoom presses", async () => {
    render(<PracticeWindow platform="GotPhoto" noun="computer" />);
    await screen.findByRole("searchbox", { name: "Find a name" });
    const size = () => Number(document.querySelector<HTMLInputElement>('input[type="range"]')?.value);
    await waitFor(() => expect(size()).toBe(100));
    await press("zoom-in");
    await waitFor(() => expect(size()).toBeGreaterThan(100));
    await press("zoom-out");
    await waitFor(() => expect(size()).toBe(100));
  });

  // Ctrl+I is the window's own inspector key; with Alt, or once handled, it is not.
  it.each([
    ["Ctrl+Alt+I", { altKey: true }, false, true],
    ["Ctrl+I already handled", {}, true, true],
    ["Ctrl+Shift+I", { shiftKey: true }, false, false],
  ])("%s", async (_, keys, handled, stays) => {
    render(<PracticeWindow platform="GotPhoto" noun="computer" />);
    await waitFor(() => expect(inspector()).not.toBeNull());
    const key = new KeyboardEvent("keydown", { key: "i", ctrlKey: true, cancelable: true, ...keys });
    if (handled) key.preventDefault();
    await act(async () => window.dispatchEvent(key));
    if (stays) expect(inspector()).not.toBeNull();
    else await waitFor(() => expect(inspector()).toBeNull());
  });
});
