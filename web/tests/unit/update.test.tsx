import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

const commands = vi.hoisted(() => ({ installUpdate: vi.fn() }));
const heard = vi.hoisted(() => new Map<string, (e: { payload: unknown }) => void>());
vi.mock("../../src/bindings", () => ({
  commands,
  events: { updateChecked: "update-checked", updateProgress: "update-progress" },
}));
vi.mock("../../src/listen", () => ({
  listenWhileLive: (event: string, handler: (e: { payload: unknown }) => void) => {
    heard.set(event, handler);
    return () => heard.delete(event);
  },
}));

import type { CheckOutcome, InstallRefusal, UpdateStep } from "../../src/bindings";
import { UpdateNotices, useUpdateOffer } from "../../src/update/offer";
import { checkedSentence, progressSentence, refusalSentence } from "../../src/update/words";

const NB = "\u00a0";
// Matches a text as it stands, its no-break spaces kept.
const AS_IS = { normalizer: (s: string) => s };

afterEach(() => {
  vi.clearAllMocks();
  heard.clear();
});

describe("update words", () => {
  it.each<[CheckOutcome, string, string]>([
    [
      { outcome: "available", version: "0.4.7" },
      "windows",
      "Pexa 0.4.7 is available. Installing it downloads the new version, then quits and reopens Pexa.",
    ],
    [{ outcome: "up-to-date" }, "windows", "Pexa is up to date."],
    [
      { outcome: "could-not-check" },
      "windows",
      "Could not check for a newer version of Pexa. Try again from the Help menu once you are online.",
    ],
    [
      { outcome: "could-not-check" },
      "mac",
      "Could not check for a newer version of Pexa. Try again from the Pexa menu once you are online.",
    ],
  ])("%j on %s", (outcome, platform, text) => {
    expect(checkedSentence(outcome, platform)).toBe(text);
  });

  it.each<[UpdateStep | null, string]>([
    [null, "Downloading Pexa 0.4.7…"],
    [{ step: "downloading", downloaded: 1_234_567, total: null }, `Downloading Pexa 0.4.7… 1.2${NB}MB so far`],
    [{ step: "downloading", downloaded: 12_345_678, total: 40_000_000 }, `Downloading Pexa 0.4.7… 12.3${NB}MB of 40.0${NB}MB`],
    [{ step: "installing" }, "Installing Pexa 0.4.7… Pexa will quit and reopen in a moment."],
  ])("progress %j", (step, text) => {
    expect(progressSentence("0.4.7", step)).toBe(text);
  });

  it.each<[InstallRefusal["refusal"], string, boolean]>([
    ["nothing-to-install", "There is nothing to install. Check for a newer version again from the Help menu.", true],
    [
      "a-scan-is-running",
      "Pexa is busy with photos: scanning, writing codes, uploading, or finishing a job. Install once that is done.",
      false,
    ],
    [
      "could-not-download",
      "The new version could not be downloaded, so nothing has changed. Check your connection and try again.",
      true,
    ],
    [
      "could-not-install",
      "The new version was downloaded but could not be put in place. Try again; if it keeps failing, download Pexa again and install it over this one.",
      true,
    ],
  ])("refusal %s", (refusal, text, fault) => {
    expect(refusalSentence(refusal, "windows")).toEqual({ text, fault });
  });
});

function Probe({ say, screen: where, downloading = false }: { say: (t: string, f?: boolean) => void; screen: "sign-in" | "jobs" | "job"; downloading?: boolean }) {
  const root = useUpdateOffer(say, "windows");
  return <UpdateNotices screen={where} root={root} platform="windows" downloading={downloading} />;
}

const told = (outcome: CheckOutcome) => act(() => heard.get("update-checked")!({ payload: { outcome } }));
const stepped = (step: UpdateStep) => act(() => heard.get("update-progress")!({ payload: { step } }));
const AVAILABLE = "Pexa 0.4.7 is available. Installing it downloads the new version, then quits and reopens Pexa.";

describe("the update offer", () => {
  it("offers a found build, follows the install's progress and ignores checks meanwhile", async () => {
    const say = vi.fn();
    let answer: (v: unknown) => void = () => {};
    commands.installUpdate.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    render(<Probe say={say} screen="jobs" />);
    told({ outcome: "available", version: "0.4.7" });
    expect(say).toHaveBeenCalledWith(AVAILABLE, false);
    expect(screen.getByText(AVAILABLE, { exact: false })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Install" }));
    expect(commands.installUpdate).toHaveBeenCalledTimes(1);
    expect(screen.getByText("Downloading Pexa 0.4.7…")).toBeTruthy();
    stepped({ step: "downloading", downloaded: 2_000_000, total: null });
    expect(screen.getByText(`Downloading Pexa 0.4.7… 2.0${NB}MB so far`, AS_IS)).toBeTruthy();
    told({ outcome: "up-to-date" });
    expect(screen.getByText(`Downloading Pexa 0.4.7… 2.0${NB}MB so far`, AS_IS)).toBeTruthy();
    stepped({ step: "installing" });
    expect(screen.getByText("Installing Pexa 0.4.7… Pexa will quit and reopen in a moment.")).toBeTruthy();
    answer({ outcome: "restarting" });
    await act(async () => {});
    expect(screen.getByText("Installing Pexa 0.4.7… Pexa will quit and reopen in a moment.")).toBeTruthy();
  });

  it("words a refusal with Install again, and a failed call offers the build again", async () => {
    const say = vi.fn();
    commands.installUpdate.mockResolvedValueOnce({ outcome: "refused", detail: { refusal: "could-not-download" } });
    render(<Probe say={say} screen="sign-in" />);
    told({ outcome: "available", version: "0.4.7" });
    fireEvent.click(screen.getByRole("button", { name: "Install" }));
    const text = "The new version could not be downloaded, so nothing has changed. Check your connection and try again.";
    await waitFor(() => expect(say).toHaveBeenCalledWith(text, true));
    expect(screen.getByText(text).closest("p")!.className).toBe("message fault");
    commands.installUpdate.mockRejectedValueOnce(new Error("gone"));
    fireEvent.click(screen.getByRole("button", { name: "Install" }));
    await waitFor(() => expect(screen.getByText(AVAILABLE, { exact: false })).toBeTruthy());
    fireEvent.click(screen.getByRole("button", { name: "Not Now" }));
    expect(screen.queryByText(AVAILABLE, { exact: false })).toBeNull();
  });

  it("holds Install back while a roster downloads, and a job's page shows a refusal without buttons", async () => {
    const say = vi.fn();
    const { rerender } = render(<Probe say={say} screen="jobs" downloading />);
    told({ outcome: "available", version: "0.4.7" });
    expect(screen.getByText(/It can be installed once the job being downloaded has finished\./)).toBeTruthy();
    expect((screen.getByRole("button", { name: "Install" }) as HTMLButtonElement).disabled).toBe(true);
    rerender(<Probe say={say} screen="jobs" />);
    commands.installUpdate.mockResolvedValueOnce({ outcome: "refused", detail: { refusal: "a-scan-is-running" } });
    fireEvent.click(screen.getByRole("button", { name: "Install" }));
    await waitFor(() => expect(screen.getByText(/Pexa is busy with photos/)).toBeTruthy());
    rerender(<Probe say={say} screen="job" />);
    expect(screen.getByText(/Pexa is busy with photos/)).toBeTruthy();
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("a check that found nothing is a dismissable notice; a job's page shows no offer", () => {
    const say = vi.fn();
    const { rerender } = render(<Probe say={say} screen="jobs" />);
    told({ outcome: "up-to-date" });
    expect(say).toHaveBeenCalledWith("Pexa is up to date.", false);
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByText("Pexa is up to date.")).toBeNull();
    told({ outcome: "available", version: "0.4.7" });
    rerender(<Probe say={say} screen="job" />);
    expect(screen.queryByText(AVAILABLE, { exact: false })).toBeNull();
  });
});
