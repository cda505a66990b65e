import { useEffect, useRef, useState } from "react";

import type { Say } from "../announcer";
import { events } from "../bindings";
import { listenWhileLive } from "../listen";
import { diagnosticsLines } from "../upload/beside";
import { askUploads } from "../upload/holder";
import { SetAsideButton, type SetAsideNotice, SetAsideNoticeLine } from "../upload/SetAsideButton";
import type { UploadsShown } from "../upload/shown";
import { ReadingRow, SheetSection, SpokenRow } from "./rows";

// "Uploading": the uploads reading of its own, asked when the sheet opens and on every change;
// only the reply to the latest ask is drawn, and a failed ask changes nothing. Until the first
// answer nothing is drawn under the heading. A set-aside's words stay under the rows after its
// row is drawn again without the button.
export function UploadsSection({ device, say }: { device: string; say: Say }) {
  const [reading, setReading] = useState<UploadsShown | null>(null);
  const [notice, setNotice] = useState<SetAsideNotice | null>(null);
  const asked = useRef(0);
  useEffect(() => {
    let live = true;
    const ask = () => {
      const mine = ++asked.current;
      askUploads().then(
        (next) => {
          if (live && mine === asked.current) setReading(next);
        },
        () => {},
      );
    };
    ask();
    const unlisten = listenWhileLive(events.uploadsChanged, ask);
    return () => {
      live = false;
      unlisten();
    };
  }, []);

  return (
    <SheetSection id="uploads-heading" title="Uploading">
      {reading === null ? null : (
        <>
          <dl>
            {diagnosticsLines(reading).map((line, i) =>
              line.spokenName === undefined ? (
                <ReadingRow key={i} name={line.name} value={line.value} />
              ) : (
                <SpokenRow
                  key={i}
                  row={{ label: line.name, value: line.value, spokenLabel: line.spokenName }}
                  act={line.setAside === undefined ? null : <SetAsideButton job={line.setAside} say={say} onNotice={setNotice} />}
                />
              ),
            )}
          </dl>
          <SetAsideNoticeLine notice={notice} />
          {reading.rows.length === 0 ? <p className="footnote">{`No upload on this ${device} yet`}</p> : null}
        </>
      )}
    </SheetSection>
  );
}
