import { useEffect, useState } from "react";

import type { Say } from "../announcer";
import { commands, type AppIconChoice, type AppIconRefusal, type AppIconRow } from "../bindings";
import { nouns, type Nouns } from "../nouns";
import { SystemSymbol } from "./SystemSymbol";

export function appIconLede(n: { dock: string; fileManager: string }, device: string): string {
  return `The app icon Pexa uses in the ${n.dock} and in its window while it is open. ${n.fileManager}, the Start menu and your shortcuts keep the default. Kept on this ${device} only.`;
}

export function appIconRefusalWords(refusal: AppIconRefusal, n: { dock: string; appDataFolder: string }): string {
  switch (refusal) {
    case "not-shipped":
      return `This copy of Pexa does not carry that icon, so the ${n.dock} was left as it was. Reinstalling Pexa brings it back.`;
    case "could-not-draw":
      return `The ${n.dock} could not be asked to change, so it was left as it was. Try again.`;
    case "could-not-keep":
      return `Your choice could not be saved, so the ${n.dock} was left as it was. Check that Pexa can write to its own folder in ${n.appDataFolder} and try again.`;
  }
}

// The three designs, as the chooser pictures them: an under-layer showing through four corner
// brackets and a centre disc cut out of the over-layer, on a rounded tile.
type Paint = { stops: [string, number][]; to?: [number, number] } | string;
const DESIGNS: Record<AppIconChoice, { under: Paint; over: Paint }> = {
  "warm-reveal": { under: { stops: [["#FFC531", 0], ["#FF5A3D", 0.5], ["#FF2D87", 1]] }, over: "#3A1F3D" },
  "inside-out": { under: "#FF5A3D", over: { stops: [["#FFC531", 0], ["#FF2D87", 0.5], ["#6A3DF0", 1]] } },
  "plum-anchor": {
    under: { stops: [["#3A1F3D", 0], ["#8E2A7A", 0.4], ["#E0338F", 0.75], ["#FF5A3D", 1]] },
    over: { stops: [["#FF6B50", 0], ["#F9512F", 1]], to: [0.35, 1] },
  },
};

const BRACKETS =
  "M21 37.5V27.6Q21 21 27.6 21H37.5 M62.5 21H72.4Q79 21 79 27.6V37.5 M79 62.5V72.4Q79 79 72.4 79H62.5 M37.5 79H27.6Q21 79 21 72.4V62.5";

function fill(paint: Paint, id: string, boxUnits: boolean) {
  if (typeof paint === "string") return { fill: paint, defs: null };
  const [x2, y2] = paint.to ?? [100, 100];
  const defs = (
    <linearGradient
      id={id}
      gradientUnits={boxUnits ? "objectBoundingBox" : "userSpaceOnUse"}
      x1="0"
      y1="0"
      x2={String(x2)}
      y2={String(y2)}
    >
      {paint.stops.map(([color, at]) => (
        <stop key={at} offset={String(at)} stopColor={color} />
      ))}
    </linearGradient>
  );
  return { fill: `url(#${id})`, defs };
}

export function AppIconPicture({ choice }: { choice: AppIconChoice }) {
  const design = DESIGNS[choice];
  const under = fill(design.under, `${choice}-under`, false);
  const over = fill(design.over, `${choice}-over`, Boolean(typeof design.over !== "string" && design.over.to));
  return (
    <svg viewBox="0 0 1024 1024" width="96" height="96" aria-hidden="true">
      <defs>
        <clipPath id={`${choice}-tile`}>
          <rect x="100" y="100" width="824" height="824" rx="184" />
        </clipPath>
        <mask id={`${choice}-cut`}>
          <rect width="100" height="100" fill="white" />
          <path d={BRACKETS} stroke="black" strokeWidth="7.2" strokeLinecap="round" strokeLinejoin="round" fill="none" />
          <circle cx="50" cy="50" r="12.8" fill="black" />
        </mask>
        {under.defs}
        {over.defs}
      </defs>
      <g clipPath={`url(#${choice}-tile)`}>
        <g transform="translate(100 100) scale(8.24)">
          <rect width="100" height="100" fill={under.fill} />
          <rect width="100" height="100" fill={over.fill} mask={`url(#${choice}-cut)`} />
        </g>
      </g>
    </svg>
  );
}

// The Settings window's app icon chooser.
export function AppIconChooser({ device, say, words }: { device: string; say: Say; words?: Nouns }) {
  const n = words ?? nouns();
  const [rows, setRows] = useState<AppIconRow[] | null>(null);
  const [current, setCurrent] = useState<AppIconChoice | null | undefined>(undefined);
  const [busy, setBusy] = useState(false);
  const [fault, setFault] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    commands.appIcons().then(
      (answer) => {
        if (live) setRows(answer);
      },
      () => {},
    );
    const read = () =>
      commands.appIcon().then(
        (answer) => {
          if (live) setCurrent(answer);
        },
        () => {},
      );
    read();
    window.addEventListener("focus", read);
    return () => {
      live = false;
      window.removeEventListener("focus", read);
    };
  }, []);

  const choose = (choice: AppIconChoice) => {
    if (busy || choice === current) return;
    setBusy(true);
    setFault(null);
    commands.chooseAppIcon(choice).then(
      (chosen) => {
        setBusy(false);
        if (chosen.outcome === "applied") setCurrent(chosen.detail);
        else {
          const words = appIconRefusalWords(chosen.detail, n);
          setFault(words);
          say(words, true);
        }
      },
      () => setBusy(false),
    );
  };

  return (
    <section aria-labelledby="app-icon-heading">
      <h1 id="app-icon-heading">App icon</h1>
      <p id="app-icon-lede">{appIconLede(n, device)}</p>
      {rows === null || current === undefined ? (
        <p className="pending">Starting up…</p>
      ) : (
        <div
          role="radiogroup"
          className="app-icons"
          aria-labelledby="app-icon-heading"
          aria-describedby="app-icon-lede"
          aria-busy={busy}
        >
          {rows.map((row) => (
            <label key={row.choice} className="app-icon">
              <input
                className="visually-hidden"
                type="radio"
                name="app-icon"
                value={row.choice}
                checked={row.choice === current}
                onChange={() => choose(row.choice)}
              />
              <AppIconPicture choice={row.choice} />
              <span>{row.name}</span>
            </label>
          ))}
        </div>
      )}
      {fault && (
        <p className="fault" role="alert">
          <SystemSymbol name="exclamationmark.triangle.fill" />
          {fault}
          <button type="button" onClick={() => setFault(null)}>
            Dismiss
          </button>
        </p>
      )}
    </section>
  );
}
