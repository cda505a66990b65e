// The sheet behind a held upload button: why the job cannot be uploaded, in its readiness'
// blockers' words.
import type { CommitBlockerDto } from "../bindings";
import { Sheet } from "../sheet";
import { blockersSentences, notReadyTitle, type Words } from "./words";

export function NotReadySheet({
  name,
  blockers,
  words,
  onClose,
}: {
  name: string;
  blockers: CommitBlockerDto[];
  words: Words;
  onClose: () => void;
}) {
  return (
    <Sheet className="asking" labelledBy="not-ready-title" onCancel={onClose}>
      <div className="sheet-body">
        <h2 id="not-ready-title">{notReadyTitle(name)}</h2>
        <div className="sheet-says">
          {blockersSentences(blockers, words, "uploaded").map((s, i) => (
            <p key={i}>{s}</p>
          ))}
        </div>
        <div className="ways">
          <button className="primary" autoFocus data-autofocus onClick={onClose}>
            OK
          </button>
        </div>
      </div>
    </Sheet>
  );
}
