import { useState } from "react";

import type { Say } from "../announcer";
import { commands, type JobKey } from "../bindings";
import { setAsideWords } from "./words";
import { SystemSymbol } from "../standing/SystemSymbol";

export type SetAsideNotice = { text: string; fault: boolean };

// The "Set Aside" button of an uploads row whose record will not read: sets the job's record
// aside, says what came of it and hands the words to `onNotice`. The row goes away once the
// record is set aside, so the notice is drawn by whatever holds the rows (`SetAsideNoticeLine`).
export function SetAsideButton({ job, say, onNotice }: { job: JobKey; say: Say; onNotice: (n: SetAsideNotice) => void }) {
  const [busy, setBusy] = useState(false);

  const press = async () => {
    setBusy(true);
    try {
      const words = setAsideWords(await commands.setAsideUploadRecord(job));
      onNotice(words);
      say(words.text, words.fault);
    } catch (e) {
      const words = { text: `The upload record could not be set aside: ${String(e)}`, fault: true };
      onNotice(words);
      say(words.text, true);
    } finally {
      setBusy(false);
    }
  };

  return (
    <button className="secondary set-aside" disabled={busy} onClick={() => void press()}>
      Set Aside
    </button>
  );
}

// The latest set-aside's words, marked as a fault where it failed.
export function SetAsideNoticeLine({ notice }: { notice: SetAsideNotice | null }) {
  if (!notice) return null;
  return (
    <p className={notice.fault ? "message fault" : "message notice"}>
      <SystemSymbol className="sigil" name={notice.fault ? "exclamationmark.triangle.fill" : "info.circle"} />
      {notice.text}
    </p>
  );
}
