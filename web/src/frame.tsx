import { createContext, useContext, useState, type MouseEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";

import { commands } from "./bindings";
import { platformWord } from "./nouns";

const BarSlot = createContext<HTMLElement | null>(null);
const BarSetter = createContext<((element: HTMLElement | null) => void) | null>(null);

// Gives the frame's screens a title bar to fill.
export function TitleBarHost({ children }: { children: ReactNode }) {
  const [bar, setBar] = useState<HTMLElement | null>(null);
  return (
    <BarSetter.Provider value={setBar}>
      <BarSlot.Provider value={bar}>{children}</BarSlot.Provider>
    </BarSetter.Provider>
  );
}

function IntoTitleBar({ children }: { children: ReactNode }) {
  const bar = useContext(BarSlot);
  return bar ? createPortal(children, bar) : null;
}

// Renders a screen's element at the end of the screen's head, or nothing while no head is shown.
export function intoTitleBar(element: ReactNode): ReactNode {
  return <IntoTitleBar>{element}</IntoTitleBar>;
}

// The end of a screen's own head: what the frame puts into the title bar goes here.
export function TitleBarEnd() {
  const setBar = useContext(BarSetter);
  return <span className="bar-end" ref={setBar ?? undefined} />;
}

// The bar at the top of the frame, drawn only while it holds something: the screens draw their
// own heads under the window's menu bar. On the Mac a main-button press on the bar itself drags
// the window and a double-click zooms it; elsewhere presses on the bar do nothing to the window.
export function TitleBar() {
  const onBar = (event: MouseEvent<HTMLElement>) => event.target === event.currentTarget && platformWord() === "mac";
  return (
    <header
      className="titlebar"
      onMouseDown={(event) => {
        if (event.button === 0 && event.detail < 2 && onBar(event)) commands.dragWindow().catch(() => {});
      }}
      onDoubleClick={(event) => {
        if (onBar(event)) commands.zoomWindow().catch(() => {});
      }}
    />
  );
}

// The main window's frame: the title bar, the stage (an empty waiting door while held, the
// screen otherwise), the sheets over it, and the two live regions.
export function WindowFrame({
  live,
  held,
  screen,
  welcome,
  diagnostics,
}: {
  // The live regions.
  live: ReactNode;
  held: boolean;
  screen: ReactNode;
  welcome?: ReactNode;
  diagnostics?: ReactNode;
}) {
  return (
    <TitleBarHost>
      <div className="window">
        <TitleBar />
        <main className="stage">{held ? <div className="door waiting" /> : screen}</main>
        {welcome}
        {diagnostics}
        {live}
      </div>
    </TitleBarHost>
  );
}
