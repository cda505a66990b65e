import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const commands = vi.hoisted(() => ({ surveyUpload: vi.fn() }));
vi.mock("../../src/bindings", () => ({
  commands,
  Channel: class {
    onmessage = () => {};
  },
}));

import type { BoardRow } from "../../src/upload/board";
import { CHANGE_COUNT_WAIT_MS, UploadButton, uploadButtonLabel } from "../../src/upload/UploadButton";
import { scheme, survey } from "./uploadFixture";

const ended: BoardRow = { press: 1, standing: "ended", left: false };

describe("the upload button's words", () => {
  it.each([
    [null, 4, "Upload to GotPhoto…"],
    [ended, null, "Upload to GotPhoto…"],
    [ended, 0, "Uploaded"],
    [ended, 1, "Upload 1 Change…"],
    [ended, 12, "Upload 12 Changes…"],
    [{ ...ended, standing: "discarded" as const }, 0, "Upload to GotPhoto…"],
    [{ ...ended, standing: "interrupted" as const }, 3, "Upload 3 Changes…"],
    [{ ...ended, standing: "active" as const }, 3, "Upload to GotPhoto…"],
  ])("row %j with %s changes reads %s", (row, changes, label) => expect(uploadButtonLabel(row, changes, "GotPhoto")).toBe(label));
});

describe("the change count", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    vi.clearAllMocks();
  });

  const draw = (row: BoardRow | null, atRest = true) =>
    render(<UploadButton job={7} provider="GotPhoto" row={row} atRest={atRest} photos={1} onOpen={() => {}} />);

  it("is asked of an unasked survey after the page rests, again while the slot is held", async () => {
    const counted = survey({ opensOn: 1 });
    counted.schemes[1] = scheme(["Group"], { changes: 4 });
    commands.surveyUpload
      .mockResolvedValueOnce({ outcome: "not-ready", detail: { why: "slot-held", by: "this-scan" } })
      .mockResolvedValueOnce({ outcome: "surveyed", detail: counted });
    draw(ended);
    await act(async () => vi.advanceTimersByTime(CHANGE_COUNT_WAIT_MS - 1));
    expect(commands.surveyUpload).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(commands.surveyUpload).toHaveBeenCalledWith(7, false, false, expect.anything());
    await act(async () => vi.advanceTimersByTime(CHANGE_COUNT_WAIT_MS));
    expect(commands.surveyUpload).toHaveBeenCalledTimes(2);
    expect(screen.getByRole("button").textContent).toBe("Upload 4 Changes…");
  });

  it("is not asked without a finished upload or while the page is busy, and a failure reads as unread", async () => {
    draw(null);
    draw({ ...ended, standing: "active" });
    draw(ended, false);
    await act(async () => vi.advanceTimersByTime(5 * CHANGE_COUNT_WAIT_MS));
    expect(commands.surveyUpload).not.toHaveBeenCalled();
    commands.surveyUpload.mockRejectedValue("gone");
    const view = draw(ended);
    await act(async () => vi.advanceTimersByTime(CHANGE_COUNT_WAIT_MS));
    expect(view.container.querySelector("button")!.textContent).toBe("Upload to GotPhoto…");
  });
});
