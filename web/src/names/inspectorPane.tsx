// The inspector pane as the window holds it: whether it is open and the tab last shown, kept from
// one job's screen to the next, so that a pane closed on one job stays closed on the next. A job
// screen drawn outside such a holder (the practice stage, a test of one screen) holds its own,
// starting open on the person's tab.
import { createContext, useCallback, useContext, useState, type Dispatch, type ReactNode, type SetStateAction } from "react";

import type { InspectorTab } from "./Inspector";

export type InspectorPane = { open: boolean; tab: InspectorTab };
type Held = [InspectorPane, Dispatch<SetStateAction<InspectorPane>>];

const FIRST: InspectorPane = { open: true, tab: "subject" };
const PaneContext = createContext<Held | null>(null);

export function InspectorPaneHolder({ children }: { children: ReactNode }) {
  const held = useState(FIRST);
  return <PaneContext.Provider value={held}>{children}</PaneContext.Provider>;
}

// The pane and its two changes: open or closed (a value or a change of the last), and the tab shown.
export function useInspectorPane() {
  const held = useContext(PaneContext);
  const own = useState(FIRST);
  const [pane, change] = held ?? own;
  const setOpen = useCallback(
    (to: boolean | ((open: boolean) => boolean)) => change((p) => ({ ...p, open: typeof to === "function" ? to(p.open) : to })),
    [change],
  );
  const setTab = useCallback((tab: InspectorTab) => change((p) => ({ ...p, tab })), [change]);
  return { open: pane.open, tab: pane.tab, setOpen, setTab };
}
