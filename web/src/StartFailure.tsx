import { TitleBar } from "./frame";

export const START_FAILURE = "Pexa could not start up properly. Quitting and opening it again is worth trying first.";

// The failure panel: inside a full frame with a title bar, or inside a bare pane for the
// Settings window.
export function StartFailure({ bar }: { bar: boolean }) {
  const stage = (
    <main className="stage">
      <p className="lone refused">{START_FAILURE}</p>
    </main>
  );
  if (!bar) return <div className="window pane">{stage}</div>;
  return (
    <div className="window">
      <TitleBar />
      {stage}
    </div>
  );
}
