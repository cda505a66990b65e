import { useEffect, useState } from "react";

import { AlertRegion, useImmediateAnnouncer } from "./announcer";
import { useWindowAppearance } from "./appearance";
import { commands } from "./bindings";
import { KeepAwakeBox } from "./KeepAwakeBox";

// The Settings window's page: a pane without a title bar holding its sections.
export function SettingsPage({ noun }: { noun: string }) {
  useWindowAppearance();
  const { spoken, say } = useImmediateAnnouncer();
  const [, setProvider] = useState<string | null>(null);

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

  return (
    <div className="window pane">
      <main className="stage settings">
        <section aria-labelledby="settings-account">
          <h1 id="settings-account">Account</h1>
          <p className="lede">Starting up…</p>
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
