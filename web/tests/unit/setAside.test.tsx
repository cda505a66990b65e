import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";

const commands = vi.hoisted(() => ({ setAsideUploadRecord: vi.fn() }));
vi.mock("../../src/bindings", () => ({ commands }));

import type { Say } from "../../src/announcer";
import type { SetAside } from "../../src/bindings";
import { SetAsideButton, type SetAsideNotice, SetAsideNoticeLine } from "../../src/upload/SetAsideButton";

afterEach(() => vi.clearAllMocks());

// The button with the notice drawn by what holds it, as the uploads section does.
function Held({ job, say }: { job: number; say: Say }) {
  const [notice, setNotice] = useState<SetAsideNotice | null>(null);
  return (
    <>
      <SetAsideButton job={job} say={say} onNotice={setNotice} />
      <SetAsideNoticeLine notice={notice} />
    </>
  );
}

describe("Set Aside", () => {
  it.each<[SetAside, string, boolean]>([
    [{ outcome: "set-aside" }, "The upload record was set aside, and the job can be finished.", false],
    [{ outcome: "nothing-to-set-aside" }, "The upload record reads, so there was nothing to set aside.", false],
    [{ outcome: "a-scan-is-running" }, "A scan is running for that job. Try again when it is done.", true],
    [{ outcome: "no-login" }, "Nobody is signed in.", true],
    [{ outcome: "could-not", why: "Permission denied" }, "The upload record could not be set aside: Permission denied", true],
  ])("%j is said and shown, as a fault where it failed", async (answer, words, fault) => {
    commands.setAsideUploadRecord.mockResolvedValue(answer);
    const say = vi.fn();
    render(<Held job={1234} say={say} />);
    const button = screen.getByRole("button", { name: "Set Aside" });
    fireEvent.click(button);
    expect((button as HTMLButtonElement).disabled).toBe(true);
    await waitFor(() => expect(say).toHaveBeenCalledWith(words, fault));
    expect(commands.setAsideUploadRecord).toHaveBeenCalledWith(1234);
    const shown = screen.getByText(words);
    expect(shown.classList.contains("fault")).toBe(fault);
    await waitFor(() => expect((button as HTMLButtonElement).disabled).toBe(false));
  });

  it("a bridge failure is a fault notice and the button can be pressed again", async () => {
    commands.setAsideUploadRecord.mockRejectedValueOnce("the bridge is gone");
    const say = vi.fn();
    render(<Held job={7} say={say} />);
    fireEvent.click(screen.getByRole("button", { name: "Set Aside" }));
    await waitFor(() => expect(say).toHaveBeenCalledWith("The upload record could not be set aside: the bridge is gone", true));
    commands.setAsideUploadRecord.mockResolvedValueOnce({ outcome: "nothing-to-set-aside" });
    fireEvent.click(screen.getByRole("button", { name: "Set Aside" }));
    await waitFor(() => expect(say).toHaveBeenLastCalledWith("The upload record reads, so there was nothing to set aside.", false));
  });
});
