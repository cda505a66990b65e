// The Photo Folders sheet of one job: its attached folders, the changed copies on hold, and the
// changes confirmed from what it shows (removing a folder, reviewing a copy, opening a folder).
import { useCallback, useEffect, useRef, useState } from "react";

import { commands, type Folder, type Folders } from "../bindings";
import { menuAt, simplePoint, type MenuRow } from "../menus/menus";
import { Sheet } from "../sheet";
import { displayPath, folderWords as W, pathName, workSentence } from "./words";
import { SystemSymbol } from "../standing/SystemSymbol";
import type { SymbolName } from "../symbols";
import { contained, isolated, Outside } from "../outside";

const sigil = (name: SymbolName) => <SystemSymbol className="sigil" name={name} />;

// A display path, selectable; where a backslash separates, the line may break after any separator.
function PathText({ path, separators }: { path: string; separators: string }) {
  if (!separators.includes("\\")) return <span className="folder-path"><Outside text={path} /></span>;
  const pieces: string[] = [];
  let at = 0;
  for (let i = 0; i < path.length; i++) {
    if (separators.includes(path[i]!)) {
      pieces.push(path.slice(at, i + 1));
      at = i + 1;
    }
  }
  pieces.push(path.slice(at));
  return (
    <span className="folder-path">
      <bdi>
        {pieces.map((piece, i) => (
          <span key={i}>
            {contained(piece)}
            {i < pieces.length - 1 && <wbr />}
          </span>
        ))}
      </bdi>
    </span>
  );
}

// Tells the job's photos view to read its photos again.
function foldersChanged(job: number) {
  window.dispatchEvent(new CustomEvent("pexa-source-folders-changed", { detail: job }));
}

export function FoldersSheet({
  job,
  fileManager,
  separators = "/",
  onClose,
  onAdd,
}: {
  job: number;
  fileManager: string;
  // The platform's path separators ("/", or "\\/" where a backslash separates).
  separators?: string;
  onClose: () => void;
  onAdd: () => void;
}) {
  const shown = (path: string) => displayPath(path, separators);
  const [reading, setReading] = useState<Folders | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [removing, setRemoving] = useState<{ root: Folder; print: string } | null>(null);
  const counter = useRef(0);

  const read = useCallback(async () => {
    const mine = ++counter.current;
    try {
      const answer = await commands.sourceFolders(job);
      if (mine !== counter.current) return;
      if (answer.status === "ok") setReading(answer.data);
      else setError(answer.error);
    } catch {
      if (mine === counter.current) setError("This job's folders could not be read. Try again.");
    }
  }, [job]);

  useEffect(() => {
    setReading(null);
    setError(null);
    void read();
    return () => {
      counter.current++;
    };
  }, [read]);

  const change = async (run: () => Promise<{ status: "ok" } | { status: "error"; error: string }>) => {
    setBusy(true);
    setError(null);
    try {
      const answer = await run();
      if (answer.status === "ok") foldersChanged(job);
      else setError(answer.error);
    } catch {
      setError("This job's folders could not be read. Try again.");
    }
    await read();
    setBusy(false);
  };

  const open = async (root: Folder) => {
    try {
      const answer = await commands.openSourceFolder(job, root.path);
      if (answer.status === "error") setError(answer.error);
    } catch {
      setError("The folder could not be opened.");
    }
  };

  // A folder row's context menu: open it, or ask to remove it.
  const rootRows = (root: Folder, print: string): MenuRow[] => [
    { kind: "item", title: W.open(fileManager), enabled: !busy && root.available, choose: () => void open(root) },
    { kind: "separator" },
    { kind: "item", title: `${W.remove}…`, enabled: !busy, choose: () => setRemoving({ root, print }) },
  ];

  const rows = reading ? reading.roots.length + reading.holds.length : 0;
  return (
    <>
      <Sheet className="folders-sheet" labelledBy="folders-title" onCancel={onClose}>
        <div className="sheet-body">
          <h2 id="folders-title">{W.title}</h2>
          <p>{W.subtitle}</p>
          {error !== null && (
            <p role="alert" className="sheet-error">
              {sigil("xmark.circle.fill")} {error}
            </p>
          )}
          {reading && (
            <div className={rows > 4 ? "folders-list scrolls" : "folders-list"}>
              <section aria-label="Folders">
                <h3>
                  Folders <span className="tally">{reading.roots.length}</span>
                </h3>
                <ul>
                  {reading.roots.map((root) => (
                    <li
                      key={root.path}
                      onContextMenu={(e) => {
                        e.preventDefault();
                        void menuAt(simplePoint(e, e.currentTarget), rootRows(root, reading.print));
                      }}
                    >
                      {sigil("folder")}
                      <span className="folder-name">{pathName(shown(root.path), separators)}</span>{" "}
                      <PathText path={shown(root.path)} separators={separators} />
                      {!root.available && (
                        <span className="unavailable">
                          {sigil("exclamationmark.triangle.fill")} {W.unavailable}
                        </span>
                      )}
                      <button
                        title={W.open(fileManager)}
                        aria-label={`${W.open(fileManager)}: ${isolated(shown(root.path))}`}
                        disabled={busy || !root.available}
                        onClick={() => void open(root)}
                      >
                        {sigil("arrow.up.forward.app")}
                      </button>
                      <button
                        title={W.remove}
                        aria-label={`${W.remove}: ${isolated(shown(root.path))}`}
                        disabled={busy}
                        onClick={() => setRemoving({ root, print: reading.print })}
                      >
                        {sigil("minus.circle")}
                      </button>
                    </li>
                  ))}
                </ul>
              </section>
              {reading.holds.length > 0 && (
                <section aria-label="Changed Photos">
                  <h3>
                    Changed Photos <span className="tally">{reading.holds.length}</span>
                  </h3>
                  <ul>
                    {reading.holds.map((hold) => (
                      <li key={hold.id}>
                        {hold.thumbnail ? <img src={hold.thumbnail} alt={W.changedAlt} /> : sigil("photo")}
                        <span className="folder-name">{pathName(shown(hold.path), separators)}</span>{" "}
                        <PathText path={shown(hold.path)} separators={separators} />
                        <span>
                          {sigil("exclamationmark.triangle.fill")} {W.changed}
                        </span>
                        <button
                          className="secondary"
                          aria-label={`${W.review}: ${isolated(shown(hold.path))}`}
                          disabled={busy}
                          onClick={() => void change(() => commands.reviewSourcePhoto(job, hold.id, reading.print))}
                        >
                          {W.review}
                        </button>
                      </li>
                    ))}
                  </ul>
                </section>
              )}
              <p className="note">
                {sigil("info.circle")} {W.identical}
              </p>
              {reading.holds.length > 0 && (
                <p className="note">
                  {sigil("info.circle")} {W.holdNote}
                </p>
              )}
            </div>
          )}
          <div className="ways">
            <button className="secondary" disabled={busy} onClick={onAdd}>
              {W.add}
            </button>
            <button className="primary" disabled={busy} onClick={onClose}>
              {W.done}
            </button>
          </div>
        </div>
      </Sheet>
      {removing && (
        <Sheet className="asking" labelledBy="remove-source-folder" onCancel={() => setRemoving(null)}>
          <div className="sheet-body">
            <h2 id="remove-source-folder">{W.removeQuestion}</h2>
            <div className="sheet-says">
              <p>
                <PathText path={shown(removing.root.path)} separators={separators} />
              </p>
              <p>{W.removeBody}</p>
              {workSentence(removing.root.files, removing.root.recovery) !== "" && (
                <p>{workSentence(removing.root.files, removing.root.recovery)}</p>
              )}
            </div>
            <div className="ways">
              <button
                className="destructive"
                onClick={() => {
                  const { root, print } = removing;
                  setRemoving(null);
                  void change(() => commands.removeSourceFolder(job, root.path, print));
                }}
              >
                {W.remove}
              </button>
              <button className="secondary" autoFocus data-autofocus onClick={() => setRemoving(null)}>
                {W.cancel}
              </button>
            </div>
          </div>
        </Sheet>
      )}
    </>
  );
}
