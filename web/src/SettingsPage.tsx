import { useEffect, useLayoutEffect, useMemo, useState } from "react";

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

  // Escape and Ctrl+W close the window, as they do a preferences window; Escape in an open
  // question answers the question instead. Listened for from the moment the page is drawn, so a
  // key pressed as soon as the window shows is not lost.
  useLayoutEffect(() => {
    const keys = (e: KeyboardEvent) => {
      if (e.defaultPrevented || e.altKey || e.metaKey || e.repeat) return;
      const closing =
        (e.key === "Escape" && !e.ctrlKey && !e.shiftKey && document.querySelector("dialog[open]") === null) ||
        (e.ctrlKey && !e.shiftKey && e.key.toLowerCase() === "w");
      if (!closing) return;
      e.preventDefault();
      window.close();
    };
    window.addEventListener("keydown", keys);
    return () => window.removeEventListener("keydown", keys);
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
