// The sentences the sign-in screens say: the page words every arm of the session view itself.
import type { KeychainRefusal, PairFault, ProviderRefusal, SessionStanding, SignInFault } from "../bindings";

export type Words = {
  // The word for this machine ("computer").
  device: string;
  // The platform's display name ("GotPhoto").
  provider: string;
  // The word for the store that holds the keys, and whether a person can unlock it.
  keychain: string;
  keychainCanBeUnlocked: boolean;
};

// A sentence and whether it is drawn and announced as a fault.
export type Said = { text: string; fault: boolean };

const TOO_OLD = "This app is too old to connect. Update it and try again.";

export function keychainSentence(refusal: KeychainRefusal, w: Words): string {
  switch (refusal.fault) {
    case "refused": {
      const unlock = w.keychainCanBeUnlocked ? `, or unlocking its ${w.keychain},` : "";
      return (
        `The ${w.keychain} would not answer (error ${refusal.detail.status}). ` +
        `Signing in to this ${w.device} again${unlock} is usually what clears it.`
      );
    }
    case "wrong-size":
      return (
        `Something else has written over what Pexa keeps here: ${refusal.detail.filed} bytes where ` +
        `${refusal.detail.expected} were expected. Pexa has left it alone, since replacing it would make ` +
        "everything already stored under it unreadable."
      );
    case "unreadable":
      return `Something is stored here and Pexa cannot read it back (error ${refusal.detail.status}).`;
    case "no-entropy":
      return `This ${w.device} would not supply the randomness a new key is made from.`;
    case "not-a-key":
      return `What is stored here is not a key this ${w.device} can sign with.`;
    case "did-not-finish":
      return `The ${w.keychain} did not answer, so whether that took effect is not known.`;
    case "not-moved": {
      const error = refusal.detail.status === null ? "" : ` (error ${refusal.detail.status})`;
      return `Pexa could not finish moving what it keeps in the ${w.keychain}${error}. Nothing was lost. Quit Pexa and open it again.`;
    }
    case "unsupported":
      return "Pexa stores its keys on macOS and Windows only in this version.";
    case "no-keychain":
      return (
        `Pexa keeps its keys in the desktop's ${w.keychain}, and none answered. ` +
        "Start one (GNOME Keyring or KWallet, say), then open Pexa again."
      );
  }
}

function refusalSentence(refusal: ProviderRefusal, w: Words): string {
  switch (refusal.code) {
    case "credentials-refused":
      return "That username or password was not accepted.";
    case "client-refused":
    case "provider-unavailable":
    case "provider-untrusted":
      return `${w.provider} is not accepting sign-ins from Pexa right now. Try again later.`;
    case "never-sent":
    case "no-reply":
      return `Could not reach ${w.provider}. Check the connection and try again.`;
    case "unreadable":
    case "unrecognized":
      return TOO_OLD;
    case "studios-not-read":
      return `${w.provider} is having some issues. Try again later.`;
  }
}

function pairSentence(fault: PairFault, w: Words): string {
  switch (fault.fault) {
    case "could-not-reach":
      return "Could not reach Pexa. Check the connection and try again.";
    case "try-later":
      return "The connection to Pexa is choppy right now. Try again in a few minutes.";
    case "misconfigured":
      return "Pexa is having some issues. Sorry about that! Try again later.";
    case "unrecognized":
      return TOO_OLD;
    case "nothing-here-mends-it":
      return `Pexa did not let this ${w.device} sign in. Pexa's support team can check where this ${w.device} stands.`;
  }
}

export function faultSentence(fault: SignInFault, w: Words): Said {
  switch (fault.fault) {
    case "refused":
      return { text: refusalSentence(fault.detail, w), fault: true };
    case "no-pair":
      return { text: pairSentence(fault.detail, w), fault: true };
    case "no-studio":
      return {
        text: "That login works, but it does not reach a studio yet. Ask whoever administers the account.",
        fault: true,
      };
    case "could-not-prepare":
      return {
        text: `This ${w.device} could not prepare the request, so nothing was sent. ${keychainSentence(fault.detail, w)}`,
        fault: true,
      };
    case "accounts":
      return fault.detail.fault === "refused"
        ? {
            text: `This ${w.device} could not read the logins it keeps. ${keychainSentence(fault.detail.detail, w)}`,
            fault: true,
          }
        : {
            text:
              `Something is stored where this ${w.device} keeps its logins and Pexa cannot read it. ` +
              "Signing in would write over it, so nothing was changed.",
            fault: true,
          };
    case "not-kept":
      return {
        text:
          `That login was accepted and this ${w.device} could not store it, so it is not signed in. ` +
          keychainSentence(fault.detail, w),
        fault: true,
      };
    case "renewing-elsewhere":
      return {
        text:
          `Pexa is open twice on this ${w.device}, and the other one is renewing this sign-in. ` +
          "Close one of them, then try again.",
        fault: false,
      };
    case "not-released":
      return {
        text:
          `This ${w.device} would not let go of that login, so it is still signed in here. ` +
          keychainSentence(fault.detail, w),
        fault: true,
      };
    case "no-login":
      return { text: `Type the ${w.provider} login you use on the web.`, fault: true };
  }
}

// What the standing says, or nothing.
export function standingSentence(standing: SessionStanding, w: Words): Said | null {
  switch (standing.said) {
    case "nothing":
      return null;
    case "ended":
      return { text: `Your ${w.provider} sign-in has run out. Sign in to keep working.`, fault: false };
    case "failed":
      return faultSentence(standing.detail, w);
  }
}

export const renewingSentence = (w: Words, label: string) =>
  `Signing back in. Renewing this ${w.device}'s access as ${label}. Your password is not needed.`;
export const signedInSentence = (w: Words, label: string) => `Signed in to ${w.provider} as ${label}.`;
export const signedOutSentence = (w: Words) => `Signed out of ${w.provider}.`;
