import { useCallback, useEffect, useRef, useState } from "react";

// The teddy's animation: every element with a part name plays its part's keyframes over
// 2,700 ms, once. A play is allowed when none was, or 1,000 ms after the last allowed one ended.
export const PLAY_MS = 2700;
export const REPLAY_GAP_MS = 1000;
export const OPENING_OFFSET_MS = 400;

type Frame = { offset: number; transform?: string; opacity?: number; easing?: string };
const at = (ms: number) => ms / PLAY_MS;
const move = (x: number, y: number, turn = 0) => `translate(${x}px, ${y}px) rotate(${turn}deg)`;

export const KEYFRAMES: Record<string, Frame[]> = {
  teddy: [
    { offset: at(0), transform: move(6, 100), opacity: 1 },
    { offset: at(150), transform: move(6, 100), opacity: 0 },
    { offset: at(200), transform: move(0, 0), opacity: 0 },
    { offset: at(400), transform: move(0, 0), opacity: 1 },
    { offset: at(700), transform: move(0, 0), opacity: 1, easing: "ease-in" },
    { offset: at(1190), transform: move(4, 104, -78), opacity: 1, easing: "ease-out" },
    { offset: at(1400), transform: move(5, 92, -74), opacity: 1, easing: "ease-in" },
    { offset: at(1610), transform: move(6, 104, -80), opacity: 1 },
    { offset: at(1900), transform: move(6, 104, -80), opacity: 1, easing: "ease-in-out" },
    { offset: at(2450), transform: move(6, 100), opacity: 1 },
    { offset: at(2700), transform: move(6, 100), opacity: 1 },
  ],
  shadow: [
    { offset: at(0), opacity: 1 },
    { offset: at(150), opacity: 0 },
    { offset: at(1150), opacity: 0 },
    { offset: at(1250), opacity: 1 },
    { offset: at(2700), opacity: 1 },
  ],
  arm: [
    { offset: at(0), transform: "rotate(-40deg)", easing: "ease-out" },
    { offset: at(200), transform: "rotate(0deg)" },
    { offset: at(2150), transform: "rotate(0deg)", easing: "ease-in-out" },
    { offset: at(2650), transform: "rotate(-40deg)" },
    { offset: at(2700), transform: "rotate(-40deg)" },
  ],
  eyes: [
    { offset: at(0), transform: move(0, 0) },
    { offset: at(980), transform: move(0, 0), easing: "ease-in-out" },
    { offset: at(1400), transform: move(-7, 5) },
    { offset: at(2100), transform: move(-7, 5), easing: "ease-in-out" },
    { offset: at(2500), transform: move(0, 0) },
    { offset: at(2700), transform: move(0, 0) },
  ],
  smile: [
    { offset: at(0), opacity: 1 },
    { offset: at(1120), opacity: 1 },
    { offset: at(1260), opacity: 0 },
    { offset: at(2100), opacity: 0 },
    { offset: at(2240), opacity: 1 },
    { offset: at(2700), opacity: 1 },
  ],
  oh: [
    { offset: at(0), opacity: 0 },
    { offset: at(1120), opacity: 0 },
    { offset: at(1260), opacity: 1 },
    { offset: at(2100), opacity: 1 },
    { offset: at(2240), opacity: 0 },
    { offset: at(2700), opacity: 0 },
  ],
};

// Whether a play may start now, given when the last allowed one started (none: null).
export function mayPlay(now: number, lastStart: number | null): boolean {
  return lastStart === null || now >= lastStart + PLAY_MS + REPLAY_GAP_MS;
}

function useReducedMotion(): boolean {
  const query = () => window.matchMedia?.("(prefers-reduced-motion: reduce)");
  const [reduced, setReduced] = useState(() => query()?.matches ?? false);
  useEffect(() => {
    const q = query();
    if (!q) return;
    const follow = () => setReduced(q.matches);
    q.addEventListener?.("change", follow);
    return () => q.removeEventListener?.("change", follow);
  }, []);
  return reduced;
}

const INK = "#2b1730";
const SKIN = "#fffdfc";
const CORAL = "#ff5a3d";
const FUR = "#ffe4dc";

// The drawing: a round-headed figure lifting a small teddy bear from the ground and dropping it.
function Scene() {
  return (
    <svg viewBox="0 0 300 320" role="presentation">
      <rect width="300" height="320" rx="24" fill="#e6dfe8" />
      <circle cx="150" cy="130" r="138" fill="#ffffff" opacity="0.35" />
      <g transform="translate(0 10)">
        <g data-part="shadow" opacity="0.12" fill={INK}>
          <ellipse cx="150" cy="284" rx="78" ry="9" />
          <ellipse cx="62" cy="282" rx="30" ry="6" />
        </g>
        <g stroke={INK} strokeWidth="9" strokeLinejoin="round" strokeLinecap="round">
          <path d="M96 280 C96 214 118 186 150 186 C182 186 204 214 204 280 Z" fill={SKIN} />
          <path d="M190 206 C212 222 220 240 214 258" fill="none" />
          <circle cx="150" cy="120" r="58" fill={SKIN} />
        </g>
        <g data-part="eyes" fill={INK}>
          <circle cx="130" cy="116" r="6" />
          <circle cx="170" cy="116" r="6" />
        </g>
        <path data-part="smile" d="M134 140 Q150 154 166 140" fill="none" stroke={INK} strokeWidth="6" strokeLinecap="round" />
        <ellipse data-part="oh" cx="150" cy="146" rx="8" ry="10" fill={INK} opacity="0" />
        <path d="M114 134 L124 134 M176 134 L186 134" stroke={CORAL} strokeWidth="6" strokeLinecap="round" opacity="0.65" />
        <g data-part="arm" style={{ transformOrigin: "113px 186px", transformBox: "view-box" }} transform="rotate(-40 113 186)">
          <path d="M113 200 C96 190 78 176 66 164" fill="none" stroke={INK} strokeWidth="9" strokeLinecap="round" />
          <circle cx="62" cy="160" r="11" fill={SKIN} stroke={INK} strokeWidth="9" />
        </g>
        <g
          data-part="teddy"
          style={{ transformOrigin: "52px 160px", transformBox: "view-box" }}
          transform="translate(6 100)"
          stroke={INK}
          strokeWidth="5"
        >
          <circle cx="38" cy="132" r="8" fill={FUR} />
          <circle cx="66" cy="132" r="8" fill={FUR} />
          <circle cx="38" cy="132" r="3" fill={CORAL} stroke="none" />
          <circle cx="66" cy="132" r="3" fill={CORAL} stroke="none" />
          <ellipse cx="42" cy="184" rx="8" ry="6" fill={FUR} />
          <ellipse cx="62" cy="184" rx="8" ry="6" fill={FUR} />
          <ellipse cx="52" cy="170" rx="16" ry="15" fill={FUR} />
          <ellipse cx="52" cy="172" rx="7" ry="6" fill={CORAL} stroke="none" />
          <circle cx="52" cy="144" r="15" fill={FUR} />
          <circle cx="46" cy="142" r="2" fill={INK} stroke="none" />
          <circle cx="58" cy="142" r="2" fill={INK} stroke="none" />
          <ellipse cx="52" cy="150" rx="5" ry="4" fill={SKIN} strokeWidth="2" />
        </g>
      </g>
    </svg>
  );
}

// The teddy drawing, replayed by a press where motion is allowed; still where it is not.
export function TeddyDrop({ open, now = () => performance.now() }: { open: boolean; now?: () => number }) {
  const reduced = useReducedMotion();
  const box = useRef<HTMLElement | null>(null);
  const lastStart = useRef<number | null>(null);
  const running = useRef<Animation[]>([]);

  const play = useCallback(
    (from: number) => {
      const started = now();
      if (!mayPlay(started, lastStart.current)) return false;
      lastStart.current = started - from;
      for (const a of running.current) a.cancel();
      running.current = [];
      for (const element of box.current?.querySelectorAll<SVGElement>("[data-part]") ?? []) {
        const frames = KEYFRAMES[element.dataset.part ?? ""];
        if (!frames || typeof element.animate !== "function") continue;
        const animation = element.animate(frames, { duration: PLAY_MS, iterations: 1 });
        animation.currentTime = from;
        running.current.push(animation);
      }
      return true;
    },
    [now],
  );

  useEffect(() => {
    if (!open || reduced) return;
    play(OPENING_OFFSET_MS);
    return () => {
      for (const a of running.current) a.cancel();
      running.current = [];
      lastStart.current = null;
    };
  }, [open, reduced, play]);

  if (reduced) {
    return (
      <div className="bear" ref={(e) => void (box.current = e)}>
        <Scene />
      </div>
    );
  }
  return (
    <button
      type="button"
      className="bear"
      aria-label="Drop the teddy bear again"
      ref={(e) => void (box.current = e)}
      onClick={() => play(0)}
    >
      <Scene />
    </button>
  );
}

// The first-launch welcome: a modal sheet whose Continue (or Escape) closes it.
export function WelcomeSheet({ open, provider, onClose }: { open: boolean; provider: string; onClose: () => void }) {
  const dialog = useRef<HTMLDialogElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const closing = useRef(onClose);
  closing.current = onClose;

  useEffect(() => {
    const element = dialog.current;
    if (!element) return;
    if (open && !element.open) {
      if (typeof element.showModal === "function") element.showModal();
      else element.setAttribute("open", "");
      button.current?.focus();
    } else if (!open && element.open) {
      if (typeof element.close === "function") element.close();
      else element.removeAttribute("open");
    }
  }, [open]);

  return (
    <dialog
      ref={dialog}
      className="sheet welcoming"
      aria-labelledby="welcome-headline"
      aria-describedby="welcome-says"
      onClose={() => closing.current()}
      onCancel={(event) => {
        event.preventDefault();
        closing.current();
      }}
    >
      <div className="sheet-body">
        <TeddyDrop open={open} />
        <h2 id="welcome-headline">Less juggling names. More enjoying photo day.</h2>
        <p id="welcome-says">
          {`Pexa matches your photos to names, and shows you anything worth a second look, then uploads to ${provider}.`}
        </p>
        <div className="ways">
          <button ref={button} type="button" className="primary" onClick={() => closing.current()}>
            Continue
          </button>
        </div>
      </div>
    </dialog>
  );
}
