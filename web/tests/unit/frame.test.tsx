import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { LINUX_NOUNS } from "../browser/launch.mjs";

const commands = vi.hoisted(() => ({
  deviceNoun: vi.fn(),
  platformNouns: vi.fn(),
  providerName: vi.fn(),
  fixMenuItems: vi.fn(),
  windowInFront: vi.fn(),
  keepAwake: vi.fn(),
  chooseKeepAwake: vi.fn(),
  dragWindow: vi.fn(),
  zoomWindow: vi.fn(),
  restoreSession: vi.fn(),
  signIn: vi.fn(),
  holdings: vi.fn(),
  normalizeLogin: vi.fn(),
  welcomeOwed: vi.fn(),
  welcomeContinued: vi.fn(),
  tips: vi.fn(),
  retireTip: vi.fn(),
  systemColors: vi.fn(),
  hasLid: vi.fn(),
  systemSymbol: vi.fn(),
  refreshDirectory: vi.fn(),
  // The diagnostics readout stays pending: nothing on these screens waits for it.
  diagnostics: vi.fn(() => new Promise(() => {})),
  // So does the uploads reading.
  uploads: vi.fn(() => new Promise(() => {})),
}));
// The page's handlers of "uploads-changed", told by a test.
const uploadsHeard = vi.hoisted(() => new Set<() => void>());
// How many times the stand-in job screen was drawn.
const jobDrawn = vi.hoisted(() => ({ n: 0 }));
const events = vi.hoisted(() => {
  const event = () => ({ listen: async () => () => {} });
  return {
    showWelcome: event(),
    tipsChanged: event(),
    openDiagnostics: event(),
    updateChecked: event(),
    updateProgress: event(),
    uploadsChanged: {
      listen: async (heard: () => void) => {
        uploadsHeard.add(heard);
        return () => void uploadsHeard.delete(heard);
      },
    },
    showUploadedJob: event(),
  };
});
vi.mock("../../src/bindings", () => ({ commands, events }));
// The job screens stand in as what the root hands them: the list reads the holdings when it
// shows, as the real one does, and offers job 5; the job's screen names its job and holding, and
// ends its head where the title bar's board goes.
vi.mock("../../src/jobs/JobList", async () => {
  const { createElement, useEffect } = await import("react");
  return {
    JobList: ({ holdings, onOpen }: { holdings: HoldingsReader; onOpen: (job: number, name: string) => void }) => {
      useEffect(() => void holdings.read(), []);
      const held = holdings.holdings === null ? "nothing held" : `${holdings.holdings.jobs.length} held`;
      return createElement("button", { onClick: () => onOpen(5, "Job 5") }, `Job 5, ${held}`);
    },
  };
});
vi.mock("../../src/folders/JobScreen", async () => {
  const { createElement, Fragment } = await import("react");
  const { TitleBarEnd } = await import("../../src/frame");
  return {
    JobScreen: ({ name, facts }: { name: string; facts?: { holding: JobHolding | null } }) => {
      jobDrawn.n++;
      const title = createElement("h1", null, `${name}, ${facts?.holding?.state ?? "no holding"}`);
      return createElement(Fragment, null, title, createElement(TitleBarEnd));
    },
  };
});

import { App } from "../../src/App";
import type { JobHolding, SessionView, UploadsShown } from "../../src/bindings";
import type { HoldingsReader } from "../../src/jobs/runner";
import { boardRow, uploadingStanding } from "./boardFixture";
import { forgetNouns, nouns, READ_TOO_SOON } from "../../src/nouns";
import { PlatformGate } from "../../src/PlatformGate";
import { SettingsPage } from "../../src/SettingsPage";
import { START_FAILURE, StartFailure } from "../../src/StartFailure";

const SIGNED_OUT: SessionView = { phase: { state: "signed-out" }, busy: false, standing: { said: "nothing" } };
const SIGNED_IN: SessionView = {
  phase: { state: "signed-in", detail: { label: "anna", studios: [42], accessExpiresAtMs: 1, renewable: true } },
  busy: false,
  standing: { said: "nothing" },
};

function mainWindow() {
  return render(<PlatformGate failed={<StartFailure bar={true} />}>{(noun) => <App noun={noun} />}</PlatformGate>);
}

beforeEach(() => {
  commands.deviceNoun.mockResolvedValue("computer");
  commands.platformNouns.mockResolvedValue(LINUX_NOUNS);
  commands.providerName.mockResolvedValue("GotPhoto");
  commands.fixMenuItems.mockResolvedValue({ movePhoto: "Move Photo", addCode: "Add Code" });
  commands.windowInFront.mockResolvedValue(true);
  commands.keepAwake.mockResolvedValue(true);
  commands.chooseKeepAwake.mockResolvedValue("kept");
  commands.normalizeLogin.mockImplementation(async (raw: string) => raw.trim());
  commands.welcomeOwed.mockResolvedValue(false);
  commands.welcomeContinued.mockResolvedValue(null);
  commands.tips.mockResolvedValue({ hidden: false, retired: [] });
  commands.systemColors.mockResolvedValue(null);
  commands.hasLid.mockResolvedValue(false);
  commands.systemSymbol.mockResolvedValue(null);
  // Answers queued for one test and left unasked when it failed do not reach the next one.
  commands.restoreSession.mockReset().mockResolvedValue(SIGNED_OUT);
  commands.holdings.mockReset().mockReturnValue(new Promise(() => {}));
  commands.uploads.mockReturnValue(new Promise(() => {}));
});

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
  it("says it is starting up until the platform's name is known, then holds the stage", async () => {
    let named: (name: string) => void = () => {};
    commands.providerName.mockReturnValue(new Promise((resolve) => (named = resolve)));
    mainWindow();
    const pending = await screen.findByText("Starting up…");
    expect(pending.className).toBe("lone pending");
    named("GotPhoto");
    await waitFor(() => expect(document.querySelector(".stage > .door.waiting")).not.toBeNull());
  });

  it.each([
    ["the platform's name", commands.providerName],
    ["the platform's menu words", commands.fixMenuItems],
  ])("shows the start-up failure in the frame when %s cannot be read", async (_name, read) => {
    read.mockRejectedValue("no");
    mainWindow();
    await screen.findByText(START_FAILURE);
    expect(document.querySelector(".window > .titlebar")).not.toBeNull();
  });
});

describe("App's stage", () => {
  it("draws the sign-in form while signed out, busy while its sign-in is in the air", async () => {
    let answer: (view: unknown) => void = () => {};
    commands.signIn.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    mainWindow();
    const login = (await screen.findByLabelText("Your GotPhoto login")) as HTMLInputElement;
    fireEvent.change(login, { target: { value: "anna" } });
    fireEvent.change(screen.getByLabelText("Your GotPhoto password"), { target: { value: "pw" } });
    const button = screen.getByRole("button", { name: "Sign in" });
    await waitFor(() => expect(button).toHaveProperty("disabled", false));
    fireEvent.click(button);
    expect(commands.signIn).toHaveBeenCalledWith("anna", "pw");
    await screen.findByRole("button", { name: "Signing in…" });
    expect(login.disabled).toBe(true);
    answer({ phase: { state: "renewing", detail: { label: "anna" } }, busy: false, standing: { said: "nothing" } });
    await screen.findByText("Renewing this computer's access as anna. Your password is not needed.");
    expect(document.querySelector(".stage > .door.waiting h1")?.textContent).toBe("Signing back in");
  });

  it("closes the open job and forgets the holdings when the session ends", async () => {
    const holding: JobHolding = {
      job: 5,
      state: "held",
      subjects: null,
      pulledAtMs: 1,
      closedAtMs: null,
      closedBy: null,
      offer: null,
      openable: true,
      colleaguesTaps: false,
    };
    commands.restoreSession.mockResolvedValueOnce(SIGNED_IN).mockResolvedValueOnce(SIGNED_OUT).mockResolvedValueOnce(SIGNED_IN);
    commands.holdings.mockResolvedValueOnce({ reading: 1, jobs: [holding], couldNotBeRead: false });
    mainWindow();
    fireEvent.click(await screen.findByRole("button", { name: "Job 5, 1 held" }));
    await screen.findByRole("heading", { name: "Job 5, held" });
    fireEvent.focus(window);
    await screen.findByLabelText("Your GotPhoto login");
    // Signed in again, the list shows with nothing held until it reads the holdings afresh.
    fireEvent.focus(window);
    await screen.findByRole("button", { name: "Job 5, nothing held" });
    expect(screen.queryByRole("heading", { name: /^Job 5/ })).toBeNull();
  });

  it.each<[string, UploadsShown["elsewhere"], boolean]>([
    ["another login's queued jobs", { login: null, jobs: 2, rows: [] }, true],
    ["no other login's queue", null, false],
  ])("tells the sign-in form of %s", async (_name, elsewhere, told) => {
    commands.uploads.mockResolvedValue({
      queue: { state: "paused", pause: { pause: "signed-out" } },
      rows: [],
      elsewhere,
      started: null,
      rereads: [],
    });
    mainWindow();
    await screen.findByLabelText("Your GotPhoto login");
    await waitFor(() => expect(commands.uploads).toHaveBeenCalled());
    await act(async () => {});
    const notices = screen.queryAllByText("Uploads are paused until you sign in.");
    expect(notices).toHaveLength(told ? 1 : 0);
    for (const notice of notices) expect(notice.querySelector(".system-symbol")).not.toBeNull();
  });

  it("draws an uploads reading on the title bar's board, not on the job screen under it", async () => {
    const reading = (filled: number): UploadsShown =>
      ({
        queue: { state: "running", job: 5 },
        rows: [boardRow(5, "Job 5", uploadingStanding({ photos: 100, finished: filled / 10_000, filled }))],
        elsewhere: null,
        started: null,
        rereads: [],
      }) as unknown as UploadsShown;
    commands.restoreSession.mockResolvedValue(SIGNED_IN);
    commands.uploads.mockResolvedValue(reading(100_000));
    mainWindow();
    fireEvent.click(await screen.findByRole("button", { name: "Job 5, nothing held" }));
    await screen.findByRole("heading", { name: "Job 5, no holding" });
    const bar = () => document.querySelector<HTMLElement>(".bar-end .uploads-control .uploads-bar i")?.style.width;
    await waitFor(() => expect(bar()).toBe("10%"));
    const drawn = jobDrawn.n;
    for (const filled of [200_000, 300_000, 400_000, 500_000]) {
      commands.uploads.mockResolvedValue(reading(filled));
      await act(async () => uploadsHeard.forEach((heard) => heard()));
    }
    expect(bar()).toBe("50%");
    // The sentence the readings said is spoken all the same.
    expect(screen.getByRole("status").textContent).toBe("\u2068Job 5\u2069, 20 percent");
    expect(jobDrawn.n - drawn).toBe(0);
  });

  it("draws nothing for a session that is starting", async () => {
    commands.restoreSession.mockResolvedValue({ phase: { state: "starting" }, busy: false, standing: { said: "nothing" } });
    mainWindow();
    await waitFor(() => expect(commands.restoreSession).toHaveBeenCalled());
    await waitFor(() => expect(document.querySelector(".window > main.stage")?.innerHTML).toBe(""));
  });
});

describe("SettingsPage", () => {
  // The window closes on Escape and Ctrl+W; Escape in an open question answers the question.
  it.each<[string, KeyboardEventInit, boolean, boolean]>([
    ["Escape", { key: "Escape" }, false, true],
    ["Ctrl+W", { key: "w", ctrlKey: true }, false, true],
    ["Ctrl+W with Caps Lock", { key: "W", ctrlKey: true }, false, true],
    ["Escape in an open question", { key: "Escape" }, true, false],
    ["a plain w", { key: "w" }, false, false],
    ["Ctrl+Shift+W", { key: "W", ctrlKey: true, shiftKey: true }, false, false],
  ])("%s", async (_, key, question, closes) => {
    const close = vi.spyOn(window, "close").mockImplementation(() => {});
    render(<PlatformGate failed={<StartFailure bar={false} />}>{(noun) => <SettingsPage noun={noun} />}</PlatformGate>);
    const box = await screen.findByLabelText("Keep this computer awake while uploading");
    if (question) document.body.append(Object.assign(document.createElement("dialog"), { open: true }));
    fireEvent.keyDown(box, key);
    expect(close).toHaveBeenCalledTimes(closes ? 1 : 0);
    document.querySelector("dialog")?.remove();
    close.mockRestore();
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

describe("SettingsPage's sections", () => {
  // The account is worded by the session; where the app icon cannot change there is no section
  // for it.
  it.each<[string, SessionView, string]>([
    ["signed out", SIGNED_OUT, "Nobody is signed in to GotPhoto on this computer. Pexa's main window is where you sign in."],
    ["renewing", { phase: { state: "renewing", detail: { label: "anna" } }, busy: true, standing: { said: "nothing" } },
      "Signing back in as anna. Your password is not needed."],
    ["starting", { phase: { state: "starting" }, busy: false, standing: { said: "nothing" } }, "Starting up…"],
  ])("%s", async (_, view, text) => {
    commands.restoreSession.mockResolvedValue(view);
    render(<PlatformGate failed={<StartFailure bar={false} />}>{(noun) => <SettingsPage noun={noun} />}</PlatformGate>);
    await screen.findByText(text);
    expect([...document.querySelectorAll("h1")].map((h) => h.textContent)).toEqual(["Account", "Uploading"]);
  });
});

describe("the welcome", () => {
  it("owed: stands over an empty stage until Continue, which keeps it", async () => {
    commands.welcomeOwed.mockResolvedValue(true);
    HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) { this.setAttribute("open", ""); };
    HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) { this.removeAttribute("open"); this.dispatchEvent(new Event("close")); };
    mainWindow();
    const headline = await screen.findByText("Less juggling names. More enjoying photo day.");
    expect(headline.id).toBe("welcome-headline");
    expect(screen.getByText("Pexa matches your photos to names, and shows you anything worth a second look, then uploads to GotPhoto.").id).toBe("welcome-says");
    const dialog = headline.closest("dialog")!;
    // The sheet is in the page from the start and opens once the answer to whether it is owed
    // has come: the text is there before that.
    await waitFor(() => expect(dialog.hasAttribute("open")).toBe(true));
    expect(dialog.className).toBe("sheet welcoming");
    expect(dialog.getAttribute("aria-labelledby")).toBe("welcome-headline");
    expect(dialog.getAttribute("aria-describedby")).toBe("welcome-says");
    expect(document.querySelector(".stage > .door.waiting")).not.toBeNull();
    expect(screen.queryByLabelText("Your GotPhoto login")).toBeNull();
    const cont = screen.getByRole("button", { name: "Continue" });
    expect(cont.className).toBe("primary");
    fireEvent.click(cont);
    await waitFor(() => expect(commands.welcomeContinued).toHaveBeenCalledTimes(1));
    await screen.findByLabelText("Your GotPhoto login");
  });
  it("a failed ask is not owed", async () => {
    commands.welcomeOwed.mockRejectedValue("no");
    mainWindow();
    await screen.findByLabelText("Your GotPhoto login");
    expect(document.querySelector("dialog.welcoming")?.hasAttribute("open") ?? false).toBe(false);
  });
});
