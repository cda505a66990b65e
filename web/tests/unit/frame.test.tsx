import { render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { LINUX_NOUNS } from "./nouns";

const commands = vi.hoisted(() => ({
  deviceNoun: vi.fn(),
  platformNouns: vi.fn(),
  providerName: vi.fn(),
  windowInFront: vi.fn(),
  keepAwake: vi.fn(),
  chooseKeepAwake: vi.fn(),
  dragWindow: vi.fn(),
  zoomWindow: vi.fn(),
  restoreSession: vi.fn(),
}));
vi.mock("../../src/bindings", () => ({ commands }));

import { App, sessionSentence } from "../../src/App";
import type { SessionView } from "../../src/bindings";
import { forgetNouns, nouns, READ_TOO_SOON } from "../../src/nouns";
import { PlatformGate } from "../../src/PlatformGate";
import { SettingsPage } from "../../src/SettingsPage";
import { START_FAILURE, StartFailure } from "../../src/StartFailure";

function mainWindow() {
  return render(<PlatformGate failed={<StartFailure bar={true} />}>{(noun) => <App noun={noun} />}</PlatformGate>);
}

beforeEach(() => {
  commands.deviceNoun.mockResolvedValue("computer");
  commands.platformNouns.mockResolvedValue(LINUX_NOUNS);
  commands.providerName.mockResolvedValue("GotPhoto");
  commands.windowInFront.mockResolvedValue(true);
  commands.keepAwake.mockResolvedValue(true);
  commands.chooseKeepAwake.mockResolvedValue("kept");
  commands.restoreSession.mockResolvedValue(view({ state: "signed-out" }));
});

function view(phase: SessionView["phase"]): SessionView {
  return { phase, busy: false, standing: { said: "nothing" } };
}

afterEach(() => {
  forgetNouns();
  document.documentElement.removeAttribute("data-platform");
  vi.clearAllMocks();
});

describe("PlatformGate", () => {
  it("renders the main view's frame once the words are read, and marks the platform", async () => {
    const view = mainWindow();
    expect(view.container.innerHTML).toBe("");
    await waitFor(() => expect(view.container.querySelector(".window > .titlebar")).not.toBeNull());
    expect(view.container.querySelector(".window > main.stage")).not.toBeNull();
    expect(document.documentElement.getAttribute("data-platform")).toBe("windows");
    expect(nouns().fileManager).toBe("Files");
    expect(view.getAllByRole("status")).toHaveLength(1);
    expect(view.getAllByRole("alert")).toHaveLength(1);
  });

  it.each<[string, unknown]>([
    ["a platform of another name", { ...LINUX_NOUNS, platform: "linux" }],
    ["a missing text", { ...LINUX_NOUNS, dock: undefined }],
    ["a flag given as text", { ...LINUX_NOUNS, appIconCanChange: "false" }],
    ["a text given as a number", { ...LINUX_NOUNS, pathSeparators: 47 }],
    ["a list", [LINUX_NOUNS]],
    ["null", null],
  ])("refuses words with %s and shows the start-up failure", async (_name, words) => {
    commands.platformNouns.mockResolvedValue(words);
    mainWindow();
    const failure = await screen.findByText(START_FAILURE);
    expect(failure.className).toBe("lone refused");
    expect(document.querySelector(".titlebar")).not.toBeNull();
    expect(() => nouns()).toThrow(READ_TOO_SOON);
  });

  it("shows the failure when the device noun cannot be read", async () => {
    commands.deviceNoun.mockRejectedValue("no");
    mainWindow();
    await screen.findByText(START_FAILURE);
  });

  it("shows the Settings window's failure without a bar", async () => {
    commands.platformNouns.mockResolvedValue({});
    render(<PlatformGate failed={<StartFailure bar={false} />}>{(noun) => <SettingsPage noun={noun} />}</PlatformGate>);
    await screen.findByText(START_FAILURE);
    expect(document.querySelector(".titlebar")).toBeNull();
    expect(document.querySelector(".window.pane")).not.toBeNull();
  });
});

describe("App", () => {
  it("says it is starting up until the platform's name is known, then holds the stage until the session is read", async () => {
    let named: (name: string) => void = () => {};
    let restored: (session: SessionView) => void = () => {};
    commands.providerName.mockReturnValue(new Promise((resolve) => (named = resolve)));
    commands.restoreSession.mockReturnValue(new Promise((resolve) => (restored = resolve)));
    mainWindow();
    const pending = await screen.findByText("Starting up…");
    expect(pending.className).toBe("lone pending");
    expect(commands.restoreSession).not.toHaveBeenCalled();
    named("GotPhoto");
    await waitFor(() => expect(document.querySelector(".stage > .door.waiting")).not.toBeNull());
    restored(view({ state: "signed-out" }));
    await waitFor(() => expect(document.querySelector(".stage > .door.waiting")).toBeNull());
  });

  it("announces a renewal it was not asked for, and reads the session again on focus", async () => {
    commands.restoreSession.mockResolvedValue(view({ state: "renewing", detail: { label: "ann@studio" } }));
    mainWindow();
    await waitFor(() =>
      expect(screen.getByRole("status").textContent).toBe(
        "Signing back in. Renewing this computer's access as ann@studio. Your password is not needed.",
      ),
    );
    window.dispatchEvent(new Event("focus"));
    await waitFor(() => expect(commands.restoreSession).toHaveBeenCalledTimes(2));
  });

  it.each<[string, SessionView["phase"], boolean, string | null]>([
    ["signed in by the operator", { state: "signed-in", detail: { label: "ann", studios: [1], accessExpiresAtMs: 0, renewable: true } }, true, "Signed in to GotPhoto as ann."],
    ["signed in at start", { state: "signed-in", detail: { label: "ann", studios: [1], accessExpiresAtMs: 0, renewable: true } }, false, null],
    ["signed out by the operator", { state: "signed-out" }, true, "Signed out of GotPhoto."],
    ["signed out at start", { state: "signed-out" }, false, null],
    ["starting", { state: "starting" }, true, null],
  ])("says, when %s: %s", (_name, phase, caused, sentence) => {
    expect(sessionSentence(view(phase), caused, "computer", "GotPhoto")).toBe(sentence);
  });

  it("shows the start-up failure in the frame when the platform's name cannot be read", async () => {
    commands.providerName.mockRejectedValue("no");
    mainWindow();
    await screen.findByText(START_FAILURE);
    expect(document.querySelector(".window > .titlebar")).not.toBeNull();
  });
});

describe("SettingsPage", () => {
  it.each<[string, SessionView["phase"], string]>([
    ["signed out", { state: "signed-out" }, "Nobody is signed in to GotPhoto on this computer. Pexa's main window is where you sign in."],
    ["renewing", { state: "renewing", detail: { label: "ann" } }, "Signing back in as ann. Your password is not needed."],
    ["starting", { state: "starting" }, "Starting up…"],
  ])("words the account when %s", async (_name, phase, text) => {
    commands.restoreSession.mockResolvedValue(view(phase));
    render(<PlatformGate failed={<StartFailure bar={false} />}>{(noun) => <SettingsPage noun={noun} />}</PlatformGate>);
    await screen.findByText(text);
  });

  it("shows the keep-awake box with the sleep sentence", async () => {
    render(<PlatformGate failed={<StartFailure bar={false} />}>{(noun) => <SettingsPage noun={noun} />}</PlatformGate>);
    const box = await screen.findByLabelText("Keep this computer awake while uploading");
    await waitFor(() => expect((box as HTMLInputElement).checked).toBe(true));
    await waitFor(() =>
      expect(document.getElementById("keep-awake-sleep")!.textContent).toBe("Uploads continue even if the screen turns off."),
    );
    expect(document.querySelector(".titlebar")).toBeNull();
  });

  it("announces a choice that could not be kept and leaves the box as it was", async () => {
    commands.chooseKeepAwake.mockResolvedValue("could-not-keep");
    render(<PlatformGate failed={<StartFailure bar={false} />}>{(noun) => <SettingsPage noun={noun} />}</PlatformGate>);
    const box = (await screen.findByLabelText("Keep this computer awake while uploading")) as HTMLInputElement;
    await waitFor(() => expect(box.disabled).toBe(false));
    box.click();
    await waitFor(() => expect(screen.getByRole("alert").textContent).toContain("Your choice could not be saved"));
    expect(commands.chooseKeepAwake).toHaveBeenCalledWith(false);
    expect(box.checked).toBe(true);
  });
});
