import { useState } from "react";

import type { Say } from "../announcer";
import { commands } from "../bindings";
import { Sheet } from "../sheet";
import { settingsAnnouncement, useSessionView } from "./session";
import { standingSentence, type Words } from "./words";

// The settings window's "Account" section: who is signed in on this machine, and signing out.
export function AccountSection({ words, say }: { words: Words | null; say: Say }) {
  const { view, act } = useSessionView(words, say, settingsAnnouncement);
  const [asking, setAsking] = useState(false);
  const [signingOut, setSigningOut] = useState(false);

  let body;
  if (!words || !view) {
    body = <p className="lede">Starting up…</p>;
  } else {
    const phase = view.phase;
    switch (phase.state) {
      case "starting":
        body = <p className="lede">Starting up…</p>;
        break;
      case "signed-out":
        body = (
          <p className="lede">{`Nobody is signed in to ${words.provider} on this ${words.device}. Pexa's main window is where you sign in.`}</p>
        );
        break;
      case "renewing":
        body = <p className="lede">{`Signing back in as ${phase.detail.label}. Your password is not needed.`}</p>;
        break;
      case "signed-in": {
        const sentence = standingSentence(view.standing, words);
        const waiting = view.busy || signingOut;
        body = (
          <>
            <p className="lede">{`Signed in to ${words.provider} as ${phase.detail.label}, on this ${words.device}.`}</p>
            {sentence ? <p className={sentence.fault ? "message fault" : "message notice"}>{sentence.text}</p> : null}
            {phase.detail.renewable ? null : (
              <dl>
                <div className="service-row">
                  <dt>Renewing</dt>
                  <dd>This sign-in cannot renew itself. Your password is wanted again when it ends.</dd>
                </div>
              </dl>
            )}
            <div>
              <button type="button" className="secondary" disabled={waiting} onClick={() => setAsking(true)}>
                {waiting ? "Signing out…" : `Sign out of ${words.provider}`}
              </button>
            </div>
          </>
        );
        break;
      }
    }
  }

  const confirm = () => {
    setAsking(false);
    setSigningOut(true);
    act(() => commands.signOut()).finally(() => setSigningOut(false));
  };

  return (
    <section aria-labelledby="settings-account">
      <h1 id="settings-account">Account</h1>
      {body}
      {asking && words ? (
        <Sheet className="asking" labelledBy="sign-out-question" onCancel={() => setAsking(false)}>
          <div className="door">
            <h1 id="sign-out-question">Sign out?</h1>
            <p className="lede">{`This ${words.device} stays set up — only the ${words.provider} sign-in goes. The job list comes back when you sign in again.`}</p>
            <div className="buttons">
              <button type="button" className="destructive" onClick={confirm}>
                {`Sign out of ${words.provider}`}
              </button>
              <button type="button" className="quiet" onClick={() => setAsking(false)}>
                Cancel
              </button>
            </div>
          </div>
        </Sheet>
      ) : null}
    </section>
  );
}
