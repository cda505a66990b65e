// The upload-left-work dialog: one modal question at a time, shared by the doors that would lose
// an ended upload's list of photos to fix. Asking while a question stands is declined at once.
import { useCallback, useRef, useState, type ReactNode } from "react";

import type { UploadLeftDto } from "../bindings";
import { Sheet } from "../sheet";
import { leftBody, leftButtons, leftQuestion, type Door } from "./words";

type Standing = { serial: number; left: UploadLeftDto; door: Door; control?: "remove-from-device" | "done" };

export function useLeftQuestion(provider: string | null): {
  ask: (left: UploadLeftDto, door: Door, control?: "remove-from-device" | "done") => Promise<boolean>;
  sheet: ReactNode;
} {
  const [standing, setStanding] = useState<Standing | null>(null);
  const settle = useRef<{ serial: number; resolve: (yes: boolean) => void } | null>(null);
  const serial = useRef(0);

  const ask = useCallback((left: UploadLeftDto, door: Door, control?: "remove-from-device" | "done") => {
    if (settle.current) return Promise.resolve(false);
    const mine = ++serial.current;
    setStanding({ serial: mine, left, door, control });
    return new Promise<boolean>((resolve) => {
      settle.current = { serial: mine, resolve };
    });
  }, []);

  const answer = (mine: number, yes: boolean) => {
    if (!settle.current || settle.current.serial !== mine) return;
    const { resolve } = settle.current;
    settle.current = null;
    setStanding(null);
    resolve(yes);
  };

  let sheet: ReactNode = null;
  if (standing) {
    const buttons = leftButtons(standing.door, standing.control);
    sheet = (
      <Sheet
        className="asking"
        labelledBy="upload-left-question"
        describedBy="upload-left-question-body"
        onCancel={() => answer(standing.serial, false)}
      >
        <div className="sheet-body">
          <h2 id="upload-left-question">{leftQuestion(standing.door)}</h2>
          <div className="sheet-says" id="upload-left-question-body">
            <p>{leftBody(standing.left, provider, standing.door)}</p>
          </div>
          <div className="ways">
            <button className="destructive" onClick={() => answer(standing.serial, true)}>
              {buttons.answer}
            </button>
            <button className="secondary" autoFocus data-autofocus onClick={() => answer(standing.serial, false)}>
              {buttons.cancel}
            </button>
          </div>
        </div>
      </Sheet>
    );
  }
  return { ask, sheet };
}
