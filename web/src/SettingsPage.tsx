import { useEffect, useMemo, useState } from "react";

import { AlertRegion, useImmediateAnnouncer } from "./announcer";
import { useWindowAppearance } from "./appearance";
import { commands } from "./bindings";
import { signInWords } from "./App";
import { KeepAwakeBox } from "./KeepAwakeBox";
import { nouns } from "./nouns";
import { AppIconChooser } from "./standing/AppIconChooser";
import { AccountSection } from "./signin/AccountSection";

// The Settings window's page: a pane without a title bar holding its sections.
export function SettingsPage({ noun }: { noun: string }) {
  useWindowAppearance();
  const { spoken, say } = useImmediateAnnouncer();
  const [provider, setProvider] = useState<string | null>(null);
  const words = useMemo(() => signInWords(noun, provider), [noun, provider]);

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
        <AccountSection words={words} say={say} />
        <section aria-labelledby="settings-uploading">
          <h1 id="settings-uploading">Uploading</h1>
          <KeepAwakeBox noun={noun} say={say} />
        </section>
        {nouns().appIconCanChange && <AppIconChooser device={noun} say={say} />}
      </main>
      <AlertRegion spoken={spoken} />
    </div>
  );
}
