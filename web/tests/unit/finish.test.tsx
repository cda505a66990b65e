import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

const commands = vi.hoisted(() => ({ finishJob: vi.fn() }));
vi.mock("../../src/bindings", () => ({ commands }));

import type { CloseControlDto, Finished } from "../../src/bindings";
import { useFinish } from "../../src/jobs/finish";
import { finishBody, finishedWords, finishQuestion } from "../../src/jobs/finishWords";

const W = { device: "computer", provider: "GotPhoto" };

afterEach(() => vi.clearAllMocks());

describe("finish words", () => {
  it("asks in the words of the row's act", () => {
    expect(finishQuestion("done", W)).toBe("Finished with this job?");
    expect(finishQuestion("remove-from-device", W)).toBe("Discard this job from this computer?");
    expect(finishBody(false, W)).toBe("Its names come off this computer. What you did here stays on this computer.");
    expect(finishBody(true, W)).toBe(
      "Its names come off this computer. Taps pulled to this computer go with them. What you did here stays on this computer.",
    );
  });

  it.each<[Finished, CloseControlDto, string | null, boolean]>([
    [{ outcome: "removed" }, "done", "Finished. Its names are off this computer.", false],
    [{ outcome: "removed" }, "remove-from-device", "Discarded. Its names are off this computer.", false],
    [{ outcome: "subjects-stay-for-now" }, "done", "Finished. Its names stay on this computer until the taps you made have uploaded.", false],
    [{ outcome: "stale", detail: { now: "done" } }, "remove-from-device", "That job is unchanged. Try again.", true],
    [{ outcome: "could-not-end-it" }, "done", "That job is unchanged. Try again.", true],
    [{ outcome: "ended-but-holding" }, "done", "Some of its names are still on this computer. Pexa will try again.", true],
    [{ outcome: "a-download-is-running" }, "done", "This computer is downloading a job. It will take one at a time.", false],
    [{ outcome: "a-scan-is-running" }, "done", "This computer is scanning photos. Pause or cancel the scan before finishing a job.", false],
    [{ outcome: "an-upload-is-in-progress" }, "done", "This job is still uploading. Try again once it is done.", false],
    [
      { outcome: "the-upload-record-will-not-read" },
      "done",
      "This job's upload record could not be read. Diagnostics has the info to send to the support team.",
      true,
    ],
    [{ outcome: "the-upload-left-work", detail: { toFix: 1, failed: 0 } }, "done", null, false],
  ])("%j after %s", (outcome, control, text, fault) => {
    expect(finishedWords(outcome, control, W)).toEqual(text === null ? null : { text, fault });
  });
});

function Probe({ say, reread }: { say: (t: string, f?: boolean) => void; reread: () => Promise<void> }) {
  const { finish, sheets } = useFinish(W, say, reread);
  return (
    <>
      <button onClick={() => finish(101, "done", false)}>press</button>
      {sheets}
    </>
  );
}

describe("the finish loop", () => {
  it("asks again through the upload-left question, carrying what was said, until the job ends", async () => {
    commands.finishJob
      .mockResolvedValueOnce({ outcome: "the-upload-left-work", detail: { toFix: 1, failed: 0 } })
      .mockResolvedValueOnce({ outcome: "removed" });
    const say = vi.fn();
    const reread = vi.fn(async () => {});
    render(<Probe say={say} reread={reread} />);
    fireEvent.click(screen.getByText("press"));
    expect(screen.getByRole("heading", { name: "Finished with this job?" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    await screen.findByRole("heading", { name: "Stop showing the photos to fix?" });
    expect(screen.getByText("1 photo still needs fixing in GotPhoto. After this, Pexa stops showing you which one.")).toBeTruthy();
    expect(commands.finishJob).toHaveBeenLastCalledWith(101, "done", null);
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    await waitFor(() => expect(say).toHaveBeenCalledWith("Finished. Its names are off this computer.", false));
    expect(commands.finishJob).toHaveBeenLastCalledWith(101, "done", { toFix: 1, failed: 0 });
    expect(reread).toHaveBeenCalledTimes(1);
  });

  it("cancelling either question does nothing more", async () => {
    commands.finishJob.mockResolvedValue({ outcome: "the-upload-left-work", detail: { toFix: 0, failed: 2 } });
    const say = vi.fn();
    const reread = vi.fn(async () => {});
    render(<Probe say={say} reread={reread} />);
    fireEvent.click(screen.getByText("press"));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(commands.finishJob).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText("press"));
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    await screen.findByRole("heading", { name: "Stop showing the photos to fix?" });
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("heading", { name: "Stop showing the photos to fix?" })).toBeNull());
    expect(commands.finishJob).toHaveBeenCalledTimes(1);
    expect(say).not.toHaveBeenCalled();
    expect(reread).not.toHaveBeenCalled();
  });
});
