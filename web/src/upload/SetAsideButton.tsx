import { useState } from "react";

import type { Say } from "../announcer";
import { commands, type JobKey } from "../bindings";
import { setAsideWords } from "./words";

// The "Set Aside" button of an uploads row whose record will not read: sets the job's record
// aside and says what came of it, as a fault where it failed.
export function SetAsideButton({ job, say }: { job: JobKey; say: Say }) {
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState<{ text: string; fault: boolean } | null>(null);

  const press = async () => {
    setBusy(true);
    try {
      const words = setAsideWords(await commands.setAsideUploadRecord(job));
      setNotice(words);
      say(words.text, words.fault);
    } catch (e) {
      const words = { text: `The upload record could not be set aside: ${String(e)}`, fault: true };
      setNotice(words);
      say(words.text, true);
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <button className="secondary" disabled={busy} onClick={() => void press()}>
        Set Aside
      </button>
      {notice && (
        <p className={notice.fault ? "message fault" : "message notice"}>
          <span className="sigil" data-symbol={notice.fault ? "exclamationmark.triangle.fill" : "info.circle"} aria-hidden="true" />
          {notice.text}
        </p>
      )}
    </>
  );
}
