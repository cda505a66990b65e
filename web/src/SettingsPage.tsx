import { useEffect, useState } from "react";

import { AlertRegion, useImmediateAnnouncer } from "./announcer";
import { useWindowAppearance } from "./appearance";
import { commands, type SessionView } from "./bindings";
import { KeepAwakeBox } from "./KeepAwakeBox";

// The Settings window's page: a pane without a title bar holding its sections.
export function SettingsPage({ noun }: { noun: string }) {
  useWindowAppearance();
  const { spoken, say } = useImmediateAnnouncer();
  const [provider, setProvider] = useState<string | null>(null);
  const [session, setSession] = useState<SessionView | null>(null);

  useEffect(() => {
    let live = true;
    commands.providerName().then(
      (name) => {
        if (live) setProvider(name);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (provider === null) return;
    let live = true;
    const read = () => {
      commands.restoreSession().then(
        (view) => {
          if (live) setSession(view);
        },
        () => {},
      );
    };
    read();
    window.addEventListener("focus", read);
    return () => {
      live = false;
      window.removeEventListener("focus", read);
    };
  }, [provider]);

  return (
    <div className="window pane">
      <main className="stage settings">
        <section aria-labelledby="settings-account">
          <h1 id="settings-account">Account</h1>
          <AccountSection session={session} provider={provider} noun={noun} />
        </section>
        <section aria-labelledby="settings-uploading">
          <h1 id="settings-uploading">Uploading</h1>
          <KeepAwakeBox noun={noun} say={say} />
        </section>
      </main>
      <AlertRegion spoken={spoken} />
    </div>
  );
}

function AccountSection({ session, provider, noun }: { session: SessionView | null; provider: string | null; noun: string }) {
  if (!session || provider === null) return <p className="lede">Starting up…</p>;
  const phase = session.phase;
  switch (phase.state) {
    case "starting":
      return <p className="lede">Starting up…</p>;
    case "renewing":
      return <p className="lede">{`Signing back in as ${phase.detail.label}. Your password is not needed.`}</p>;
    case "signed-out":
      return (
        <p className="lede">{`Nobody is signed in to ${provider} on this ${noun}. Pexa's main window is where you sign in.`}</p>
      );
    case "signed-in":
      return null;
  }
}
