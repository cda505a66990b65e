import { act, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const commands = vi.hoisted(() => ({
  restoreSession: vi.fn(),
  signIn: vi.fn(),
  signOut: vi.fn(),
  normalizeLogin: vi.fn(),
}));
vi.mock("../../src/bindings", () => ({ commands }));

import type { SessionView, SignInFault } from "../../src/bindings";
import { AccountSection } from "../../src/signin/AccountSection";
import { mainAnnouncement, settingsAnnouncement, useSessionView } from "../../src/signin/session";
import { RenewingDoor, SignInForm } from "../../src/signin/SignInForm";
import { faultSentence, keychainSentence, standingSentence, type Words } from "../../src/signin/words";

const W: Words = { device: "computer", provider: "GotPhoto", keychain: "keyring", keychainCanBeUnlocked: true };

const signedOut = (standing: SessionView["standing"] = { said: "nothing" }, busy = false): SessionView => ({
  phase: { state: "signed-out" },
  busy,
  standing,
});
const signedIn = (renewable = true, standing: SessionView["standing"] = { said: "nothing" }): SessionView => ({
  phase: { state: "signed-in", detail: { label: "anna", studios: [42], accessExpiresAtMs: 1, renewable } },
  busy: false,
  standing,
});
const failed = (fault: SignInFault): SessionView["standing"] => ({ said: "failed", detail: fault });

beforeEach(() => {
  commands.normalizeLogin.mockImplementation(async (raw: string) => raw.replace(/^[\s\u200b]+|[\s\u200b]+$/g, ""));
});

afterEach(() => vi.clearAllMocks());

describe("sentences", () => {
  it.each<[string, SignInFault, string, boolean]>([
    ["a refused password", { fault: "refused", detail: { code: "credentials-refused" } },
      "That username or password was not accepted.", true],
    ["a throttled platform", { fault: "refused", detail: { code: "provider-unavailable" } },
      "GotPhoto is not accepting sign-ins from Pexa right now. Try again later.", true],
    ["no reply", { fault: "refused", detail: { code: "no-reply" } },
      "Could not reach GotPhoto. Check the connection and try again.", true],
    ["an unknown status", { fault: "refused", detail: { code: "unrecognized", detail: { status: 418 } } },
      "This app is too old to connect. Update it and try again.", true],
    ["unread studios", { fault: "refused", detail: { code: "studios-not-read" } },
      "GotPhoto is having some issues. Try again later.", true],
    ["a busy service", { fault: "no-pair", detail: { fault: "try-later" } },
      "The connection to Pexa is choppy right now. Try again in a few minutes.", true],
    ["a service that cannot be reached", { fault: "no-pair", detail: { fault: "could-not-reach" } },
      "Could not reach Pexa. Check the connection and try again.", true],
    ["a misconfigured service", { fault: "no-pair", detail: { fault: "misconfigured" } },
      "Pexa is having some issues. Sorry about that! Try again later.", true],
    ["a request that could not be prepared", { fault: "could-not-prepare", detail: { fault: "refused", detail: { status: 5 } } },
      "This computer could not prepare the request, so nothing was sent. The keyring would not answer (error 5). Signing in to this computer again, or unlocking its keyring, is usually what clears it.", true],
    ["a list the keyring would not hand over", { fault: "accounts", detail: { fault: "refused", detail: { fault: "unreadable", detail: { status: -7 } } } },
      "This computer could not read the logins it keeps. Something is stored here and Pexa cannot read it back (error -7).", true],
    ["no studio", { fault: "no-studio" },
      "That login works, but it does not reach a studio yet. Ask whoever administers the account.", true],
    ["a damaged list", { fault: "accounts", detail: { fault: "damaged" } },
      "Something is stored where this computer keeps its logins and Pexa cannot read it. Signing in would write over it, so nothing was changed.", true],
    ["a keychain that would not keep", { fault: "not-kept", detail: { fault: "refused", detail: { status: -3 } } },
      "That login was accepted and this computer could not store it, so it is not signed in. The keyring would not answer (error -3). Signing in to this computer again, or unlocking its keyring, is usually what clears it.", true],
    ["no keyring at all", { fault: "accounts", detail: { fault: "refused", detail: { fault: "no-keychain" } } },
      "This computer could not read the logins it keeps. Pexa keeps its keys in the desktop's keyring, and none answered. Start one (GNOME Keyring or KWallet, say), then open Pexa again.", true],
    ["another copy renewing", { fault: "renewing-elsewhere" },
      "Pexa is open twice on this computer, and the other one is renewing this sign-in. Close one of them, then try again.", false],
    ["no login", { fault: "no-login" }, "Type the GotPhoto login you use on the web.", true],
  ])("says %s", (_name, fault, text, isFault) => {
    expect(faultSentence(fault, W)).toEqual({ text, fault: isFault });
  });

  it("words the keychain's refusals", () => {
    expect(keychainSentence({ fault: "refused", detail: { status: 5 } }, { ...W, keychainCanBeUnlocked: false })).toBe(
      "The keyring would not answer (error 5). Signing in to this computer again is usually what clears it.",
    );
    expect(keychainSentence({ fault: "not-moved", detail: { status: null } }, W)).toBe(
      "Pexa could not finish moving what it keeps in the keyring. Nothing was lost. Quit Pexa and open it again.",
    );
    expect(keychainSentence({ fault: "no-entropy" }, W)).toBe(
      "This computer would not supply the randomness a new key is made from.",
    );
    expect(keychainSentence({ fault: "wrong-size", detail: { filed: 16, expected: 32 } }, W)).toBe(
      "Something else has written over what Pexa keeps here: 16 bytes where 32 were expected. Pexa has left it alone, since replacing it would make everything already stored under it unreadable.",
    );
    expect(keychainSentence({ fault: "not-moved", detail: { status: 12 } }, W)).toBe(
      "Pexa could not finish moving what it keeps in the keyring (error 12). Nothing was lost. Quit Pexa and open it again.",
    );
    expect(keychainSentence({ fault: "did-not-finish" }, W)).toBe(
      "The keyring did not answer, so whether that took effect is not known.",
    );
    expect(keychainSentence({ fault: "not-a-key" }, W)).toBe("What is stored here is not a key this computer can sign with.");
    expect(keychainSentence({ fault: "unsupported" }, W)).toBe("Pexa stores its keys on macOS and Windows only in this version.");
  });

  it("draws an ended sign-in as a notice and says nothing for nothing", () => {
    expect(standingSentence({ said: "ended" }, W)).toEqual({
      text: "Your GotPhoto sign-in has run out. Sign in to keep working.",
      fault: false,
    });
    expect(standingSentence({ said: "nothing" }, W)).toBeNull();
  });
});

describe("announcements", () => {
  const refused = signedOut(failed({ fault: "refused", detail: { code: "credentials-refused" } }));

  it("says a failure once on focus and again on every press", () => {
    expect(mainAnnouncement(refused, signedOut(), false, W)?.text).toBe("That username or password was not accepted.");
    expect(mainAnnouncement(refused, refused, false, W)).toBeNull();
    expect(mainAnnouncement(refused, refused, true, W)?.fault).toBe(true);
    expect(settingsAnnouncement(refused, refused, false, W)).toBeNull();
  });

  it("says the renewing sentence whenever it arrives, and the signed-in one when asked", () => {
    const renewing: SessionView = { phase: { state: "renewing", detail: { label: "anna" } }, busy: true, standing: { said: "nothing" } };
    const said = "Signing back in. Renewing this computer's access as anna. Your password is not needed.";
    expect(mainAnnouncement(renewing, renewing, false, W)).toEqual({ text: said, fault: false });
    expect(mainAnnouncement(signedIn(), null, true, W)?.text).toBe("Signed in to GotPhoto as anna.");
    expect(mainAnnouncement(signedIn(), null, false, W)).toBeNull();
    expect(mainAnnouncement(signedOut(), signedIn(), true, W)?.text).toBe("Signed out of GotPhoto.");
  });
});

describe("the window's view", () => {
  // A command's answer that the test hands over when it chooses.
  function later<T>() {
    let give!: (v: T) => void;
    const answer = new Promise<T>((r) => (give = r));
    return { answer, give: (v: T) => act(async () => give(v)) };
  }

  // The window is refocused (a restore asked) while the sign-in is under way, or just before it
  // was pressed; the restore answers after the sign-in, with what it read before the sign-in ended.
  it.each([
    ["while the sign-in is under way", true],
    ["just before the sign-in was pressed", false],
  ])("keeps the sign-in's answer over a restore asked %s", async (_when, during) => {
    const first = later<SessionView>();
    commands.restoreSession.mockReturnValueOnce(first.answer);
    const say = vi.fn();
    const { result } = renderHook(() => useSessionView(W, say, mainAnnouncement));
    await first.give(signedOut());
    expect(result.current.view?.phase.state).toBe("signed-out");

    const restore = later<SessionView>();
    const signIn = later<SessionView>();
    commands.restoreSession.mockReturnValueOnce(restore.answer);
    if (!during) act(() => void window.dispatchEvent(new Event("focus")));
    act(() => void result.current.act(() => signIn.answer));
    if (during) act(() => void window.dispatchEvent(new Event("focus")));
    await signIn.give(signedIn());
    await restore.give(signedOut({ said: "nothing" }, true));
    expect(result.current.view?.phase.state).toBe("signed-in");
    expect(result.current.view?.busy).toBe(false);

    // A restore asked after the answer is heard as ever.
    const after = later<SessionView>();
    commands.restoreSession.mockReturnValueOnce(after.answer);
    act(() => void window.dispatchEvent(new Event("focus")));
    await after.give(signedOut({ said: "ended" }));
    expect(result.current.view?.phase.state).toBe("signed-out");
  });
});

describe("SignInForm", () => {
  function form(view: SessionView, signIn = vi.fn(), say = vi.fn()) {
    render(<SignInForm words={W} view={view} say={say} signIn={signIn} />);
    return { signIn, say };
  }

  it("sends the normalised login and the password as typed, then empties the password", async () => {
    const { signIn, say } = form(signedOut());
    const login = screen.getByLabelText("Your GotPhoto login") as HTMLInputElement;
    const password = screen.getByLabelText("Your GotPhoto password") as HTMLInputElement;
    const button = screen.getByRole("button", { name: "Sign in" });
    expect(button).toHaveProperty("disabled", true);
    fireEvent.change(login, { target: { value: "  anna@studio.de\u200b " } });
    fireEvent.change(password, { target: { value: "pass word " } });
    await waitFor(() => expect(button).toHaveProperty("disabled", false));
    fireEvent.click(button);
    expect(signIn).toHaveBeenCalledWith("anna@studio.de", "pass word ");
    expect(say).toHaveBeenCalledWith("Signing in");
    expect(password.value).toBe("");
    expect(login.value).toBe("  anna@studio.de\u200b ");
  });

  it("keeps a login of spaces from being sent", async () => {
    const { signIn } = form(signedOut());
    fireEvent.change(screen.getByLabelText("Your GotPhoto login"), { target: { value: "   " } });
    fireEvent.change(screen.getByLabelText("Your GotPhoto password"), { target: { value: "pw" } });
    await waitFor(() => expect(commands.normalizeLogin).toHaveBeenCalledWith("   "));
    fireEvent.submit(screen.getByRole("button", { name: "Sign in" }).closest("form")!);
    expect(signIn).not.toHaveBeenCalled();
  });

  it("disables everything while busy and shows the standing", () => {
    form(signedOut(failed({ fault: "refused", detail: { code: "credentials-refused" } }), true));
    expect(screen.getByRole("button", { name: "Signing in…" })).toHaveProperty("disabled", true);
    expect(screen.getByLabelText("Your GotPhoto login")).toHaveProperty("disabled", true);
    expect(screen.getByLabelText("Show password")).toHaveProperty("disabled", true);
    expect(screen.getByText("That username or password was not accepted.").className).toBe("message fault");
  });

  it("shows the password while asked, and hides it when the window loses focus", () => {
    form(signedOut());
    const password = screen.getByLabelText("Your GotPhoto password") as HTMLInputElement;
    fireEvent.click(screen.getByLabelText("Show password"));
    expect(password.type).toBe("text");
    act(() => {
      window.dispatchEvent(new Event("blur"));
    });
    expect(password.type).toBe("password");
  });

  it("draws the signing-back-in screen", () => {
    render(<RenewingDoor words={W} label="anna" />);
    expect(screen.getByText("Renewing this computer's access as anna. Your password is not needed.")).toBeTruthy();
  });
});

describe("AccountSection", () => {
  it("signs out after asking, and says the outcome", async () => {
    commands.restoreSession.mockResolvedValue(signedIn(false));
    commands.signOut.mockResolvedValue(signedOut());
    const say = vi.fn();
    render(<AccountSection words={W} say={say} />);
    await screen.findByText("Signed in to GotPhoto as anna, on this computer.");
    expect(screen.getByText("This sign-in cannot renew itself. Your password is wanted again when it ends.")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Sign out of GotPhoto" }));
    expect(screen.getByText("Sign out?")).toBeTruthy();
    expect(
      screen.getByText("This computer stays set up — only the GotPhoto sign-in goes. The job list comes back when you sign in again."),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByText("Sign out?")).toBeNull();
    expect(commands.signOut).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole("button", { name: "Sign out of GotPhoto" }));
    const sheet = screen.getByRole("dialog");
    fireEvent.click(sheet.querySelector("button.destructive")!);
    await screen.findByText("Nobody is signed in to GotPhoto on this computer. Pexa's main window is where you sign in.");
    expect(commands.signOut).toHaveBeenCalledTimes(1);
  });

  it("asks in a modal sheet that Escape cancels", async () => {
    const showModal = vi.fn(function (this: HTMLDialogElement) {
      this.setAttribute("open", "");
    });
    const proto = HTMLDialogElement.prototype as { showModal?: () => void };
    proto.showModal = showModal;
    try {
      commands.restoreSession.mockResolvedValue(signedIn());
      render(<AccountSection words={W} say={vi.fn()} />);
      fireEvent.click(await screen.findByRole("button", { name: "Sign out of GotPhoto" }));
      const sheet = screen.getByRole("dialog");
      expect(showModal).toHaveBeenCalledTimes(1);
      expect(sheet.className).toBe("sheet asking");
      fireEvent(sheet, new Event("cancel", { cancelable: true }));
      expect(screen.queryByText("Sign out?")).toBeNull();
      expect(commands.signOut).not.toHaveBeenCalled();
    } finally {
      delete proto.showModal;
    }
  });

  it("keeps the login and says why when the keychain would not let go", async () => {
    commands.restoreSession.mockResolvedValue(signedIn());
    commands.signOut.mockResolvedValue(
      signedIn(true, failed({ fault: "not-released", detail: { fault: "refused", detail: { status: 13 } } })),
    );
    const say = vi.fn();
    render(<AccountSection words={W} say={say} />);
    fireEvent.click(await screen.findByRole("button", { name: "Sign out of GotPhoto" }));
    fireEvent.click(screen.getByRole("dialog").querySelector("button.destructive")!);
    await waitFor(() => expect(say).toHaveBeenCalledTimes(1));
    expect(say.mock.calls[0][0]).toMatch(/^This computer would not let go of that login, so it is still signed in here\./);
    expect(screen.getByText("Signed in to GotPhoto as anna, on this computer.")).toBeTruthy();
  });
});
