import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { App } from "./App";
import { commands } from "./bindings";
import { installContextMenuRule } from "./contextMenu";
import { PlatformGate } from "./PlatformGate";
import { practiceCouldNotOpenWords } from "./practiceWords";
import { routeOf } from "./routes";
import { SettingsPage } from "./SettingsPage";
import { StartFailure } from "./StartFailure";
import { installWindowsKeys } from "./windowsKeys";
import "./styles.css";

const route = routeOf(location.hash);

if (navigator.platform.startsWith("Win")) document.documentElement.setAttribute("data-platform", "windows");

installContextMenuRule(document);

installWindowsKeys(document, (item) => {
  if (route.view === "practice") {
    const practiceMenu = (window as { pexaPracticeMenu?: (id: string) => void }).pexaPracticeMenu;
    practiceMenu?.(item);
    return;
  }
  commands.pressMenuItem(item).catch(() => {});
});

const root = createRoot(document.getElementById("root")!);

if (route.view === "practice") {
  import("./practice/Practice").then(
    ({ startPractice, PracticeWindow }) => {
      try {
        startPractice(route.nouns);
      } catch {
        renderCouldNotOpen(route.noun);
        return;
      }
      root.render(
        <StrictMode>
          <PracticeWindow platform={route.platform} noun={route.noun} />
        </StrictMode>,
      );
    },
    () => renderCouldNotOpen(route.noun),
  );
} else if (route.view === "settings") {
  root.render(
    <StrictMode>
      <PlatformGate failed={<StartFailure bar={false} />}>{(noun) => <SettingsPage noun={noun} />}</PlatformGate>
    </StrictMode>,
  );
} else {
  root.render(
    <StrictMode>
      <PlatformGate failed={<StartFailure bar={true} />}>{(noun) => <App noun={noun} />}</PlatformGate>
    </StrictMode>,
  );
}

function renderCouldNotOpen(noun: string) {
  root.render(
    <StrictMode>
      <p className="lone refused">{practiceCouldNotOpenWords(noun)}</p>
    </StrictMode>,
  );
}
