import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

// The stage is the main window's job screen, tested on its own; here it only says it is drawn.
vi.mock("../../src/practice/PracticeStage", () => ({
  PracticeStage: () => <div className="job-screen" />,
}));

import { emptyWork } from "../../src/practice/day";
import { PracticeWindow, startPractice } from "../../src/practice/Practice";
import { PROGRESS_KEY } from "../../src/practice/progress";
import { LINUX_NOUNS } from "../browser/launch.mjs";

const stored = () => JSON.parse(localStorage.getItem(PROGRESS_KEY) ?? "null");
const lesson = () => screen.getByRole("region", { name: "Lesson" });

beforeAll(() => startPractice(JSON.stringify(LINUX_NOUNS)));
beforeEach(() => localStorage.clear());

describe("the lesson window", () => {
  it("starts a fresh lesson at the intro, and Continue moves to match with the text in focus", async () => {
    render(<PracticeWindow platform="GotPhoto" noun="computer" />);
    expect(lesson().textContent).toContain("Practice · Step 1 of 8");
    expect(lesson().textContent).toContain("On this computer, Pexa reads those taps");
    expect(screen.queryByRole("button", { name: "Start Over" })).toBeNull();
    expect(stored().lesson).toEqual({ step: "intro", wrong: null });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Continue" })));
    expect(lesson().textContent).toContain("Practice · Step 2 of 8");
    expect(document.activeElement?.className).toBe("practice-says");
    expect(stored().lesson.step).toBe("match");
    expect(screen.getByRole("button", { name: "Start Over" })).toBeTruthy();
  });

  it("offers a stored lesson for picking up, with an empty stage until it is answered", async () => {
    const startedAtMs = Date.UTC(2026, 0, 5, 9, 0, 0);
    localStorage.setItem(PROGRESS_KEY, JSON.stringify({ startedAtMs, lesson: { step: "undo", wrong: "subject:108" }, done: emptyWork() }));
    render(<PracticeWindow platform="GotPhoto" noun="computer" />);
    expect(lesson().textContent).toContain("Pick up where you left off?");
    expect(document.querySelector(".job-screen")).toBeNull();
    expect(screen.getAllByRole("button", { name: "Start Over" }).length).toBe(1);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Resume" })));
    expect(lesson().textContent).toContain("That moved it to Kai Nakamura. To take the name off instead, choose Remove Name.");
    expect(document.querySelector(".practice-says.wrong")).not.toBeNull();
    expect(document.querySelector(".job-screen")).not.toBeNull();
    expect(stored().startedAtMs).toBe(startedAtMs);
  });

  it("starts over from the question, and a stored done is not offered", async () => {
    localStorage.setItem(PROGRESS_KEY, JSON.stringify({ startedAtMs: 1, lesson: { step: "keys", wrong: null }, done: emptyWork() }));
    const first = render(<PracticeWindow platform="GotPhoto" noun="computer" />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Start Over" })));
    expect(lesson().textContent).toContain("Practice · Step 1 of 8");
    expect(stored().startedAtMs).not.toBe(1);
    first.unmount();

    localStorage.setItem(PROGRESS_KEY, JSON.stringify({ startedAtMs: 1, lesson: { step: "done", wrong: null }, done: emptyWork() }));
    render(<PracticeWindow platform="GotPhoto" noun="computer" />);
    expect(screen.queryByText("Pick up where you left off?")).toBeNull();
    expect(lesson().textContent).toContain("Practice · Step 1 of 8");
  });

  it("answers the forwarded menu presses while it is shown", async () => {
    const shown = render(<PracticeWindow platform="GotPhoto" noun="computer" />);
    const press = (window as { pexaPracticeMenu?: (id: string) => void }).pexaPracticeMenu;
    expect(press).toBeTypeOf("function");
    await act(async () => press!("open-job"));
    expect(screen.getAllByRole("status").some((s) => s.textContent === "This screen is not part of practice.")).toBe(true);
    shown.unmount();
    expect((window as { pexaPracticeMenu?: unknown }).pexaPracticeMenu).toBeUndefined();
  });
});
