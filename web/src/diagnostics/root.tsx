import { useCallback, useEffect, useMemo, useState } from "react";

import type { Say } from "../announcer";
import { commands, events, type Diagnostics } from "../bindings";
import { onDirectory } from "../directory/refresh";
import { listenWhileLive } from "../listen";
import { nouns } from "../nouns";
import { DiagnosticsSheet, type SheetState } from "./DiagnosticsSheet";
import { keySummary, type SheetWords } from "./words";
import { SystemSymbol } from "../standing/SystemSymbol";

export type DiagnosticsRoot = {
  sheet: SheetState;
  refused: boolean;
  open: boolean;
  show: () => void;
  close: () => void;
};

// What the main window's root keeps for the sheet: the readout asked for at start and again on
// every opening, so that jobs pointed at a folder since then are counted (its colleagues replaced
// by every later directory reading), whether it was refused, and whether the sheet is open
// ("open-diagnostics" opens it).
export function useDiagnostics(): DiagnosticsRoot {
  const [readout, setReadout] = useState<Diagnostics | null>(null);
  const [refused, setRefused] = useState(false);
  const [open, setOpen] = useState(false);
  useEffect(() => {
    let live = true;
    Promise.resolve(commands.diagnostics()).then(
      (answer) => {
        if (!live) return;
        if (answer.status === "ok") setReadout(answer.data);
        else setRefused(true);
      },
      () => live && setRefused(true),
    );
    const unlisten = listenWhileLive(events.openDiagnostics, () => setOpen(true));
    const unhear = onDirectory((colleagues) => setReadout((d) => (d ? { ...d, colleagues } : d)));
    return () => {
      live = false;
      unlisten();
      unhear();
    };
  }, []);
  // A later read that fails keeps the readout held.
  useEffect(() => {
    if (!open) return;
    let live = true;
    Promise.resolve(commands.diagnostics())
      .then((answer) => {
        if (live && answer.status === "ok") setReadout(answer.data);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [open]);
  const sheet: SheetState = readout ? { state: "ok", readout } : refused ? { state: "refused" } : { state: "pending" };
  return {
    sheet,
    refused,
    open,
    show: useCallback(() => setOpen(true), []),
    close: useCallback(() => setOpen(false), []),
  };
}

export function sheetWords(device: string): SheetWords {
  const w = nouns();
  return {
    device,
    keychain: w.keychain,
    keychainCanBeUnlocked: w.keychainCanBeUnlocked,
    keychainMayAsk: w.keychainMayAsk,
    platform: w.platform,
  };
}

// The key-state fault, first among a screen's notices, with the way into the sheet.
export function KeyNotice({ root, device }: { root: DiagnosticsRoot; device: string }) {
  const words = useMemo(() => sheetWords(device), [device]);
  if (root.sheet.state !== "ok") return null;
  const summary = keySummary(root.sheet.readout, words);
  if (!summary.fault) return null;
  return (
    <p className="message fault">
      <SystemSymbol className="sigil" name="exclamationmark.triangle.fill" />
      <span>
        {summary.text}{" "}
        <button className="inline" onClick={root.show}>
          Open Diagnostics
        </button>
      </span>
    </p>
  );
}

// The sheet, drawn while the root holds it open.
export function DiagnosticsHost({ root, device, say }: { root: DiagnosticsRoot; device: string; say: Say }) {
  const words = useMemo(() => sheetWords(device), [device]);
  if (!root.open) return null;
  return <DiagnosticsSheet sheet={root.sheet} words={words} say={say} onClose={root.close} />;
}
