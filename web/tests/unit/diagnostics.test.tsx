import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The uploads reading stays pending: the sheet draws nothing under Uploading until it answers.
const commands = vi.hoisted(() => ({ diagnostics: vi.fn(), peerFiles: vi.fn(), uploads: vi.fn(() => new Promise(() => {})) }));
vi.mock("../../src/bindings", () => ({ commands, events: { openDiagnostics: "open-diagnostics" } }));
vi.mock("../../src/listen", () => ({ listenWhileLive: () => () => {} }));

import type { Diagnostics, KeychainRefusal, PassStatus, PeersReadout, ScanCountsDto, WhyNotOpened } from "../../src/bindings";
import { DiagnosticsSheet, type SheetState } from "../../src/diagnostics/DiagnosticsSheet";
import { KeyNotice, useDiagnostics } from "../../src/diagnostics/root";
import {
  colleaguesWords,
  holdingRows,
  keySummary,
  mailboxRow,
  passRows,
  refreshWords,
  refusalSentence,
  relativeTime,
  retentionWords,
  reviewTime,
  scanCountWords,
  updateWords,
  waitingWords,
  type PeersState,
  type SheetWords,
} from "../../src/diagnostics/words";
import { forgetNouns, storeNouns } from "../../src/nouns";
import { LINUX_NOUNS } from "../browser/launch.mjs";
import { boardRow, reading, waitingStanding } from "./boardFixture";

const W: SheetWords = { device: "computer", keychain: "keyring", keychainCanBeUnlocked: true, keychainMayAsk: true, platform: "windows" };
const NB = "\u00a0";

const PASS = {
  erased: 0,
  held: 0,
  couldNotBeRead: false,
  peersRemoved: 0,
  peersHeld: 0,
  peersCouldNotBeRead: false,
  scansRemoved: 0,
  scansHeld: 0,
  scansCouldNotBeRead: false,
};
const ran = (p: Partial<typeof PASS>): PassStatus => ({ state: "ran", detail: { ...PASS, ...p } });

const READOUT: Diagnostics = {
  appVersion: "0.4.6",
  coreVersion: "0.1.0",
  updates: { state: "debug-build" },
  apiUrl: "https://service.pexa.photo",
  rosterKey: { state: "created" },
  retention: ran({}),
  deviceKey: { state: "not-yet" },
  colleagues: null,
  scans: [],
  lastScanFault: null,
};

const NO_KEY_READOUT: PeersReadout = {
  held: { state: "this-machine-has-no-key" },
  lastPass: null,
  unopenable: { state: "no-pass-since-launch" },
};

describe("diagnostics words", () => {
  it.each<[Partial<Diagnostics>, string, boolean]>([
    [{}, "Roster key: created this launch and filed in the keyring.", false],
    [{ rosterKey: { state: "preexisting" } }, "Roster key: already in the keyring, left untouched.", false],
    [
      { rosterKey: { state: "refused", message: { fault: "wrong-size", detail: { filed: 16, expected: 32 } } } },
      "Pexa cannot store this job's names. Something else has written over what Pexa keeps here: 16 bytes where 32 were expected. " +
        "Pexa has left it alone, since replacing it would make everything already stored under it unreadable.",
      true,
    ],
    // No keyring stops signing in before there is any job: the notice says so, and names no job.
    [
      { rosterKey: { state: "refused", message: { fault: "no-keychain" } } },
      "This computer cannot sign in. Pexa keeps its keys in the desktop's keyring, and none answered. " +
        "Start one (GNOME Keyring or KWallet, say), then open Pexa again.",
      true,
    ],
    // A device key that will not read wins over the roster key's state.
    [
      { deviceKey: { state: "refused", message: { fault: "refused", detail: { status: 5 } } }, rosterKey: { state: "preexisting" } },
      "This computer cannot sign in. The keyring would not answer (error 5). Signing in to this computer again, or unlocking its keyring, is usually what clears it.",
      true,
    ],
  ])("key summary of %j", (change, text, fault) => {
    expect(keySummary({ ...READOUT, ...change }, W)).toEqual({ text, fault });
  });

  it.each<[KeychainRefusal, SheetWords, string]>([
    [{ fault: "refused", detail: { status: 5 } }, { ...W, keychainCanBeUnlocked: false },
      "The keyring would not answer (error 5). Signing in to this computer again is usually what clears it."],
    [{ fault: "unreadable", detail: { status: 7 } }, W, "Something is stored here and Pexa cannot read it back (error 7)."],
    [{ fault: "no-entropy" }, W, "This computer would not supply the randomness a new key is made from."],
    [{ fault: "not-a-key" }, W, "What is stored here is not a key this computer can sign with."],
    [{ fault: "did-not-finish" }, W, "The keyring did not answer, so whether that took effect is not known."],
    [{ fault: "not-moved", detail: { status: 3 } }, W,
      "Pexa could not finish moving what it keeps in the keyring (error 3). Nothing was lost. Quit Pexa and open it again."],
    [{ fault: "not-moved", detail: { status: null } }, W,
      "Pexa could not finish moving what it keeps in the keyring. Nothing was lost. Quit Pexa and open it again."],
  ])("the keychain refusal %j", (refusal, words, text) => {
    expect(refusalSentence(refusal, words)).toBe(text);
  });

  it("words every way a build checks for updates", () => {
    expect(updateWords({ state: "checks", endpoint: "https://dl/x.json" }, W)).toEqual({
      value: "https://dl/x.json",
      detail: "checked at launch, and from Check for Updates\u2026 in the Help menu",
    });
    expect(updateWords({ state: "checks", endpoint: "e" }, { ...W, platform: "mac" }).detail).toContain("in the Pexa menu");
    expect(updateWords({ state: "dev-pinned" }, W).detail).toBe(
      "this build points at development services, and an update would move it to the production ones",
    );
    expect(updateWords({ state: "debug-build" }, W)).toEqual({
      value: "not checked",
      detail: "this is a debug build, which is never one somebody was handed",
    });
    expect(updateWords({ state: "no-key" }, W).detail).toBe(
      "this build carries no key to verify a download against, so it was not made by the release script",
    );
  });

  it.each<[PassStatus | null, string]>([
    [null, "Still running."],
    [{ state: "no-key", detail: { fault: "no-entropy" } }, "No. This computer could not read the key its names are kept under, so nothing was checked."],
    [ran({ couldNotBeRead: true, peersCouldNotBeRead: true }), "No. This computer could not read what it is keeping, so nothing was checked."],
    [ran({ scansCouldNotBeRead: true }), "No. This computer could not read everything it is keeping, so not all of it was checked."],
    [ran({}), "Yes \u00b7 0 jobs' names deleted."],
    [ran({ erased: 1, held: 1, peersRemoved: 1, peersHeld: 1, scansRemoved: 1, scansHeld: 1 }),
      "Yes \u00b7 1 job's names deleted \u00b7 1 job still holding its own \u00b7 1 job's camera logs deleted \u00b7 " +
        "1 job's camera logs still here \u00b7 1 job's previews deleted \u00b7 1 job's previews still here."],
    [ran({ erased: 3, held: 2, scansHeld: 4 }),
      "Yes \u00b7 3 jobs' names deleted \u00b7 2 jobs still holding their own \u00b7 4 jobs' previews still here."],
  ])("retention %j", (status, text) => {
    expect(retentionWords(status, W)).toBe(text);
  });

  it("relative times and the colleagues' reading", () => {
    const now = Date.UTC(2026, 5, 10, 12);
    expect(relativeTime(now - 59_400, now)).toBe("just now");
    expect(relativeTime(now - 59_600, now, "en")).toBe("1 minute ago");
    expect(relativeTime(now - 5 * 60_000, now, "en")).toBe("5 minutes ago");
    expect(relativeTime(now - 3 * 3600_000 - 1, now, "en")).toBe("3 hours ago");
    expect(relativeTime(now - 86_400_000, now, "en")).toBe("1 day ago");
    expect(colleaguesWords(null, now)).toEqual({
      value: "None yet. Other people's taps show as someone else",
      detail: "asked for whenever this app is opened",
    });
    const reading = { people: 1, former: 0, issuedAtMs: now - 120_000, expiresAtMs: Date.UTC(2026, 5, 20, 12) };
    expect(colleaguesWords(reading, now, "en-US")).toEqual({ value: "1 name", detail: "read 2 minutes ago, good until 6/20/2026" });
    expect(colleaguesWords({ ...reading, people: 12, former: 2 }, now, "en-US").value).toBe("12 names, 2 no longer here");
  });

  it.each<[number, string]>([
    [59_400, `59${NB}s`],
    [60_000, `1${NB}min`],
    [3_600_000, `1${NB}h`],
    [5_400_000, `1${NB}h 30${NB}min`],
    // 59.5 minutes round to 60, which is an hour.
    [3_570_000, `1${NB}h`],
  ])("a review time of %d ms", (ms, text) => {
    expect(reviewTime(ms)).toBe(text);
  });

  it("scan counts: one, none and many", () => {
    const c: ScanCountsDto = {
      job: 42,
      photos: 1,
      unreadable: 0,
      skippedBackups: 0,
      skippedOther: 2,
      unreadableDirs: 1,
      tilesFromFullDecode: 12000,
      reviewMs: null,
    };
    expect(scanCountWords(c, "en-US")).toEqual({
      label: "Job 42",
      value:
        "1 photo \u00b7 none unreadable \u00b7 no _original backups skipped \u00b7 2 other files skipped \u00b7 " +
        "1 folder that could not be listed \u00b7 12,000 tiles read from the whole file",
      detail: null,
    });
    const more = scanCountWords({ ...c, photos: 0, unreadable: 3, skippedBackups: 1, reviewMs: 59_400 }, "en-US").value;
    expect(more.startsWith("no photos \u00b7 3 unreadable \u00b7 1 _original backup skipped")).toBe(true);
    expect(more.endsWith(`looked over for 59${NB}s before the first commit`)).toBe(true);
  });

  it.each<[string, WhyNotOpened, string]>([
    ["a fetch already running", { outcome: "not-opened", detail: "already-being-read" }, "This job's files were already being fetched"],
    ["a store that would not read", { outcome: "not-opened", detail: "could-not-be-read" }, "This computer could not read what it had already stored for this job"],
    ["a roster naming no studio", { outcome: "not-asked", detail: "the-roster-names-no-studio" }, "This job's names name no studio to address its mailbox with"],
    ["credentials unfit for a header", { outcome: "not-asked", detail: "the-credentials-would-not-go-in-a-header" }, "This computer could not put its set-up into a request"],
    ["an app too old", { outcome: "not-asked", detail: "the-app-is-too-old" }, "Pexa is too old to read what it was sent"],
  ])("the mailbox that would not open: %s", (_, why, reason) => {
    const now = Date.UTC(2026, 5, 10, 12);
    const readout: PeersReadout = {
      held: { state: "could-not-be-read" },
      lastPass: null,
      unopenable: { state: "would-not-open", detail: { job: 7, why, observedAtMs: now } },
    };
    expect(mailboxRow(readout, W, now, "en").value).toBe(`${reason} \u00b7 job 7 \u00b7 just now`);
  });

  it("the other cameras' rows and refresh words", () => {
    const now = Date.UTC(2026, 5, 10, 12);
    expect(holdingRows({ state: "pending" })).toEqual([{ label: "Files from other cameras", value: "Still reading." }]);
    expect(holdingRows({ state: "refused" })).toEqual([{ label: "Files from other cameras", value: "Could not be asked for" }]);
    expect(refreshWords({ state: "read", readout: NO_KEY_READOUT }, W).text).toBe(
      "Read again. This computer is not set up, so it is holding nothing.",
    );
    expect(refreshWords({ state: "refused" }, W).text).toBe("This computer could not be asked. Try again.");
    const counted: PeersReadout = {
      held: { state: "counted", detail: { jobs: 0, peers: 0, frozen: 0, stateWasLost: true } },
      lastPass: {
        resumedWhole: false,
        endedAtThePageCeiling: true,
        stranded: [{ job: 12, deviceId: "ab1", batchIndex: 3 }],
        observedAtMs: now - 2 * 3600_000,
      },
      unopenable: {
        state: "would-not-open",
        detail: { job: 305, why: { outcome: "not-asked", detail: "this-machine-has-no-key" }, observedAtMs: now },
      },
    };
    expect(holdingRows({ state: "read", readout: counted }).map((r) => r.value)).toEqual(["None", "None yet", "None", "Partly unreadable"]);
    expect(refreshWords({ state: "read", readout: counted }, W).text).toBe("Read again. No files from other cameras, none stopped.");
    const many = (jobs: number, peers: number, frozen: number): PeersState => ({
      state: "read",
      readout: { ...counted, held: { state: "counted", detail: { jobs, peers, frozen, stateWasLost: false } } },
    });
    // Counts other than 0 take the locale's grouping.
    for (const [jobs, peers, frozen, rows, said] of [
      [1, 12345, 0, ["1", "12,345", "None", "Whole"], "Read again. 12,345 files from other cameras, none stopped."],
      [2048, 999, 1500, ["2,048", "999", "1,500", "Whole"], "Read again. 999 files from other cameras, 1,500 stopped."],
    ] as const) {
      expect(holdingRows(many(jobs, peers, frozen), "en-US").map((r) => r.value)).toEqual(rows);
      expect(refreshWords(many(jobs, peers, frozen), W, "en-US").text).toBe(said);
    }
    expect(passRows(counted, W, now, "en")).toEqual([
      {
        label: "Job 12, waiting for batch 3",
        value: "ab1",
        spokenLabel: "Job 1 2, waiting for batch 3",
        spokenValue: "a b 1",
      },
      {
        label: "Mailbox that would not open",
        value: "This computer is not set up \u00b7 job 305 \u00b7 just now",
        spokenValue: "This computer is not set up \u00b7 job 3 0 5 \u00b7 just now",
      },
      { label: "Resumed", value: "Started over, reading everything again" },
      { label: "Page ceiling", value: "Reached, with a mailbox still answering" },
      { label: "Oldest reading", value: "2 hours ago" },
    ]);
    expect(passRows(NO_KEY_READOUT, W, now).map((r) => r.value)).toEqual([
      "None",
      "No mailbox opened since Pexa started",
      "No mailbox opened since Pexa started",
      "No mailbox opened since Pexa started",
      "Not since Pexa started",
    ]);
    expect(waitingWords(W)).toBe("Waiting for the keyring. It may be asking you for permission behind this window.");
    expect(waitingWords({ ...W, keychainMayAsk: false })).toBe("Waiting for the keyring.");
  });
});

describe("the sheet", () => {
  beforeEach(() => {
    storeNouns(LINUX_NOUNS);
    commands.peerFiles.mockResolvedValue(NO_KEY_READOUT);
  });
  afterEach(() => {
    vi.clearAllMocks();
    forgetNouns();
  });

  it("draws the readout's sections and a fine key line", async () => {
    render(<DiagnosticsSheet sheet={{ state: "ok", readout: READOUT }} words={W} say={vi.fn()} onClose={vi.fn()} />);
    for (const heading of ["This build", "This build talks to", "This computer", "Reading other cameras", "Reading photo folders", "Uploading"])
      expect(screen.getByRole("heading", { name: heading })).toBeTruthy();
    expect(screen.getByText("Core 0.1.0")).toBeTruthy();
    expect(screen.getByText("not set up yet")).toBeTruthy();
    expect(screen.getByText("No job has been pointed at a folder")).toBeTruthy();
    expect(screen.getByText("nothing refused yet")).toBeTruthy();
    expect(screen.getByText("Yes \u00b7 0 jobs' names deleted.")).toBeTruthy();
    const line = screen.getByText("Roster key: created this launch and filed in the keyring.");
    expect(line.className).toBe("reading fine");
    await screen.findByText("Not set up");
  });

  // The system's own texts (a fault with the operating system's words in it, the key it signs as)
  // are drawn isolated, so that their bidirectional controls reorder nothing drawn beside them.
  it("draws each value isolated from the detail beside it", async () => {
    const fault = "a binding: \u2069\u202eNo space left on device";
    const readout: Diagnostics = { ...READOUT, lastScanFault: fault, deviceKey: { state: "filed", message: "key \u2067ab" } };
    render(<DiagnosticsSheet sheet={{ state: "ok", readout }} words={W} say={vi.fn()} onClose={vi.fn()} />);
    const drawn = (name: string) => screen.getByText(name).closest(".service-row")!.querySelector("code")!;
    for (const [name, text] of [
      ["Last thing that could not be kept", "a binding: No space left on device"],
      ["Signs as", "key \u2067ab\u2069"],
      ["Version", "0.4.6"],
    ]) {
      const code = drawn(name);
      expect(code.children).toHaveLength(1);
      expect(code.firstElementChild!.tagName).toBe("BDI");
      expect(code.textContent).toBe(text);
    }
    await screen.findByText("Not set up");
  });

  it("while waiting and when refused, says so and still reads the other cameras", async () => {
    const { rerender } = render(<DiagnosticsSheet sheet={{ state: "pending" }} words={W} say={vi.fn()} onClose={vi.fn()} />);
    expect(screen.getByText("Waiting for the keyring. It may be asking you for permission behind this window.")).toBeTruthy();
    await screen.findByText("Not set up");
    rerender(<DiagnosticsSheet sheet={{ state: "refused" }} words={W} say={vi.fn()} onClose={vi.fn()} />);
    expect(
      screen.getByText("Pexa could not put this readout together. Quitting and opening it again is worth trying first."),
    ).toBeTruthy();
    rerender(<DiagnosticsSheet sheet={{ state: "ok", readout: READOUT }} words={W} say={vi.fn()} onClose={vi.fn()} />);
    expect(screen.getByRole("heading", { name: "This build" })).toBeTruthy();
  });

  it.each<[string, SheetState[]]>([
    ["pending, then read", [{ state: "pending" }, { state: "ok", readout: READOUT }]],
    ["refused, then read", [{ state: "refused" }, { state: "ok", readout: READOUT }]],
    ["pending, refused, then read", [{ state: "pending" }, { state: "refused" }, { state: "ok", readout: READOUT }]],
  ])("asks for the other cameras once an opening while the readout goes %s", async (_, states) => {
    const { rerender } = render(<DiagnosticsSheet sheet={states[0]} words={W} say={vi.fn()} onClose={vi.fn()} />);
    await screen.findByText("Not set up");
    for (const sheet of states.slice(1)) rerender(<DiagnosticsSheet sheet={sheet} words={W} say={vi.fn()} onClose={vi.fn()} />);
    expect(screen.getByRole("heading", { name: "This build" })).toBeTruthy();
    // The section keeps its reading rather than going back to "Still reading.".
    expect(screen.getByText("Not set up")).toBeTruthy();
    expect(commands.peerFiles).toHaveBeenCalledTimes(1);
  });

  it("Refresh reads again without going back to pending, and says what came of it", async () => {
    const say = vi.fn();
    render(<DiagnosticsSheet sheet={{ state: "pending" }} words={W} say={say} onClose={vi.fn()} />);
    await screen.findByText("Not set up");
    commands.peerFiles.mockRejectedValueOnce("gone");
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await waitFor(() => expect(say).toHaveBeenCalledWith("This computer could not be asked. Try again.", false));
    expect(screen.getByText("Could not be asked for")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await waitFor(() =>
      expect(say).toHaveBeenLastCalledWith("Read again. This computer is not set up, so it is holding nothing.", false),
    );
  });

  it("speaks each upload's job digit by digit, and offers Set Aside on a record that will not read", async () => {
    commands.uploads.mockResolvedValueOnce(
      reading([boardRow(120, "A", waitingStanding()), boardRow(4507, "B", { standing: "unreadable" })]),
    );
    render(<DiagnosticsSheet sheet={{ state: "ok", readout: READOUT }} words={W} say={vi.fn()} onClose={vi.fn()} />);
    const unreadable = await screen.findByText("the upload record will not read");
    const rows = [...document.querySelectorAll<HTMLElement>("section[aria-labelledby='uploads-heading'] .service-row")].slice(1);
    expect(rows.map((r) => [r.querySelector("dt [aria-hidden='true']")?.textContent, r.querySelector("dt .said")?.textContent])).toEqual([
      ["Job 120", "Job 1 2 0"],
      ["Job 4507", "Job 4 5 0 7"],
    ]);
    const button = unreadable.closest("dd")!.querySelector("button")!;
    expect([button.className, button.textContent]).toEqual(["secondary set-aside", "Set Aside"]);
  });

  it("Done closes it", () => {
    const onClose = vi.fn();
    render(<DiagnosticsSheet sheet={{ state: "pending" }} words={W} say={vi.fn()} onClose={onClose} />);
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    expect(onClose).toHaveBeenCalled();
  });
});

function NoticeProbe() {
  const root = useDiagnostics();
  return (
    <>
      <KeyNotice root={root} device="computer" />
      <span data-testid="open">{String(root.open)}</span>
      <span data-testid="refused">{String(root.refused)}</span>
    </>
  );
}

describe("the key notice", () => {
  beforeEach(() => storeNouns(LINUX_NOUNS));
  afterEach(() => {
    vi.clearAllMocks();
    forgetNouns();
  });

  it("a refused roster key puts the notice up, and its button opens the sheet", async () => {
    commands.diagnostics.mockResolvedValue({
      status: "ok",
      data: { ...READOUT, rosterKey: { state: "refused", message: { fault: "wrong-size", detail: { filed: 16, expected: 32 } } } },
    });
    render(<NoticeProbe />);
    const button = await screen.findByRole("button", { name: "Open Diagnostics" });
    expect(button.closest("p")?.className).toBe("message fault");
    expect(button.closest("p")?.textContent).toContain("Pexa cannot store this job's names. Something else has written over");
    fireEvent.click(button);
    expect(screen.getByTestId("open").textContent).toBe("true");
  });

  it("a fine key line puts nothing up; a refused readout is marked", async () => {
    commands.diagnostics.mockResolvedValueOnce({ status: "ok", data: READOUT });
    const { unmount } = render(<NoticeProbe />);
    await act(async () => {});
    expect(screen.queryByRole("button", { name: "Open Diagnostics" })).toBeNull();
    unmount();
    commands.diagnostics.mockResolvedValueOnce({ status: "error", error: { fault: "mint-never-answered" } });
    render(<NoticeProbe />);
    await waitFor(() => expect(screen.getByTestId("refused").textContent).toBe("true"));
  });
});

function ScansProbe() {
  const root = useDiagnostics();
  return (
    <>
      <button onClick={root.show}>Open</button>
      <span data-testid="scans">{root.sheet.state === "ok" ? root.sheet.readout.scans.map((s) => s.job).join(",") : "-"}</span>
    </>
  );
}

describe("the readout's scans", () => {
  afterEach(() => vi.clearAllMocks());

  it("are read again on opening, so a job bound since the start is named; a refused read keeps what was held", async () => {
    const scan: ScanCountsDto = { job: 7, photos: 2, unreadable: 1, skippedBackups: 0, skippedOther: 0, unreadableDirs: 0, tilesFromFullDecode: 0, reviewMs: null };
    commands.diagnostics.mockResolvedValueOnce({ status: "ok", data: READOUT });
    render(<ScansProbe />);
    await waitFor(() => expect(screen.getByTestId("scans").textContent).toBe(""));
    commands.diagnostics.mockResolvedValueOnce({ status: "ok", data: { ...READOUT, scans: [scan] } });
    fireEvent.click(screen.getByRole("button", { name: "Open" }));
    await waitFor(() => expect(screen.getByTestId("scans").textContent).toBe("7"));
    commands.diagnostics.mockRejectedValueOnce(new Error("gone"));
    fireEvent.click(screen.getByRole("button", { name: "Open" }));
    await act(async () => {});
    expect(screen.getByTestId("scans").textContent).toBe("7");
  });
});
