import { useEffect, useState, type ReactElement, type ReactNode } from "react";

import { commands } from "./bindings";
import { storeNouns } from "./nouns";

type Gate = { state: "reading" } | { state: "failed" } | { state: "ready"; noun: string };

// Reads the device noun and the platform's words together; shows nothing while reading, the
// `failed` element when either read fails or the words are of the wrong shape, and then the
// child with the device noun.
export function PlatformGate({
  failed,
  children,
}: {
  failed: ReactElement;
  children: (noun: string) => ReactNode;
}) {
  const [gate, setGate] = useState<Gate>({ state: "reading" });
  useEffect(() => {
    let live = true;
    Promise.all([commands.deviceNoun(), commands.platformNouns()]).then(
      ([noun, words]) => {
        if (!live) return;
        try {
          storeNouns(words);
        } catch {
          setGate({ state: "failed" });
          return;
        }
        setGate({ state: "ready", noun });
      },
      () => {
        if (live) setGate({ state: "failed" });
      },
    );
    return () => {
      live = false;
    };
  }, []);
  if (gate.state === "reading") return null;
  if (gate.state === "failed") return failed;
  return <>{children(gate.noun)}</>;
}
