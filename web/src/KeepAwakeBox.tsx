import { useEffect, useId, useState } from "react";

import type { Say } from "./announcer";
import { commands } from "./bindings";
import { nouns } from "./nouns";

// The sentence under the box: what keeping awake does on this machine.
export function sleepSentence(keptAwake: boolean, lid: boolean, device: string): string {
  if (!keptAwake) return `Uploads stop if the ${device} goes to sleep.`;
  return lid
    ? "Uploads continue even if the screen turns off. Closing the lid stops it."
    : "Uploads continue even if the screen turns off.";
}

export function couldNotKeepSentence(appDataFolder: string): string {
  return (
    "Your choice could not be saved, so this setting was left as it was. " +
    `Check that Pexa can write to its own folder in ${appDataFolder} and try again.`
  );
}

// The Settings window's "Uploading" section: whether the machine is held awake while photos upload.
export function KeepAwakeBox({ noun, say }: { noun: string; say: Say }) {
  const id = useId();
  const [kept, setKept] = useState<boolean | null>(null);
  const [lid, setLid] = useState<boolean | null>(null);
  const [choosing, setChoosing] = useState(false);

  useEffect(() => {
    let live = true;
    const read = () => {
      commands.keepAwake().then(
        (answer) => {
          if (live) setKept(answer);
        },
        () => {},
      );
    };
    read();
    commands.hasLid().then(
      (answer) => {
        if (live) setLid(answer === true);
      },
      () => {
        if (live) setLid(false);
      },
    );
    window.addEventListener("focus", read);
    return () => {
      live = false;
      window.removeEventListener("focus", read);
    };
  }, []);

  const choose = (keepAwake: boolean) => {
    setChoosing(true);
    commands.chooseKeepAwake(keepAwake).then(
      (outcome) => {
        setChoosing(false);
        if (outcome === "kept") setKept(keepAwake);
        else say(couldNotKeepSentence(nouns().appDataFolder), true);
      },
      () => setChoosing(false),
    );
  };

  return (
    <>
      <label className="check" htmlFor={id}>
        <input
          id={id}
          type="checkbox"
          checked={kept ?? false}
          disabled={kept === null || choosing}
          onChange={(event) => choose(event.currentTarget.checked)}
        />
        {`Keep this ${noun} awake while uploading`}
      </label>
      <p className="hint" id="keep-awake-sleep">
        {kept !== null && lid !== null ? sleepSentence(kept, lid, noun) : ""}
      </p>
    </>
  );
}
