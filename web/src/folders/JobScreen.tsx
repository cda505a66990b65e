// A job's screen as far as its folders and scans go: the drop target over the window, the scan
// band (the empty job's drop well among its forms), the Photo Folders sheet opened from the
// inspector's folder row, the upload and access-code controls in the title bar, and the job's
// notices docked at the top of the names. A folder bound here starts its scan at once.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";

import { commands, windowEvent, type Bound, type CommitBlockerDto, type SubjectsView } from "../bindings";
import type { Say } from "../announcer";
import type { DownloadSaid } from "../jobs/runner";
import { listenWhileLive } from "../listen";
import type { MenuRow } from "../menus/menus";
import { CommitControls, useCodesRunning, useCommitAnswer } from "../commit/CommitControls";
import { NotReadySheet } from "../commit/NotReadySheet";
import { NOTHING_WAITING, phoneName, phoneOwners, waitingOf } from "../commit/words";
import { NamesList } from "../names/NamesList";
import { clocksWords } from "../photos/calibration";
import { useSheetReader } from "../photos/sheet";
import { CancelQuestion, ScanBand, ScanBanner, useScanController } from "../scan/ScanBand";
import { ScanRows } from "../scan/ScanRows";
import { bandOf } from "../scan/words";
import { boardRowOf, useUploadRow } from "../upload/board";
import { FixBand, namesLetBandIn } from "../upload/beside";
import { useBoard, type Board } from "../upload/holder";
import type { UploadRow } from "../upload/shown";
import { UploadButton } from "../upload/UploadButton";
import { UploadSheet } from "../upload/UploadSheet";
import { FoldersSheet } from "./FoldersSheet";
import { useLeftQuestion } from "./LeftQuestion";
import { dropLead, folderWords as W, refusalWords } from "./words";
import { SystemSymbol } from "../standing/SystemSymbol";
import { whenIdle } from "../idle";

type Drag = { type: "enter" | "drop" | "leave"; paths?: string[] };
type Notice = { text: string; fault: boolean };
const NO_OWNERS = new Map<string, string | null>();

// The card over the job screen while a folder is dragged over the window. A modal dialog is drawn
// above everything outside it, so over an open sheet the card goes into the topmost open dialog.
function DropCard({ paths, separators }: { paths: string[]; separators?: string }) {
  const card = (
    <div className="drop-overlay">
      <div className="drop-card">
        <p className="drop-lead">{dropLead(paths, separators)}</p>
        <p className="drop-hint">{W.dropHint}</p>
      </div>
    </div>
  );
  const open = Array.from(document.querySelectorAll("dialog[open]")).at(-1);
  return open ? createPortal(card, open) : card;
}

// One message of the job's notice dock: an information or warning mark, its text and a dismiss.
function Message({ said, onDismiss }: { said: Notice; onDismiss: () => void }) {
  return (
    <p className={said.fault ? "message fault" : "message notice"}>
      <SystemSymbol className="sigil" name={said.fault ? "exclamationmark.triangle.fill" : "info.circle"} />
      {said.text}
      <button aria-label="Dismiss" onClick={onDismiss}>
        <SystemSymbol className="sigil" name="xmark" />
      </button>
    </p>
  );
}

// A plain notice of the job's, or null, and the way to take it down.
type Plain = { said: object | null; dismiss: () => void };

// The job's plain notices come from its download, its scan, its write and the names' own acts; the
// newest takes the place of the others, which it makes stale. Answers how many times the names'
// notice was replaced; `named` is raised by each plain notice of the names'. What stands as a job
// is opened, or switched to, is kept.
function useNewestPlain(job: number, plain: Plain[], named: number): number {
  const seen = useRef({ job, saids: plain.map((p) => p.said), named });
  const [replaced, setReplaced] = useState(0);
  useEffect(() => {
    const before = seen.current;
    seen.current = { job, saids: plain.map((p) => p.said), named };
    if (before.job !== job) return;
    const fresh = plain.findIndex((p, i) => p.said !== null && p.said !== before.saids[i]);
    if (fresh < 0 && named === before.named) return;
    plain.forEach((p, i) => {
      if (i !== fresh && p.said !== null) p.dismiss();
    });
    if (fresh >= 0) setReplaced((n) => n + 1);
  });
  return replaced;
}

// Draws what the job's row on the uploads board decides: each reading draws again these alone,
// not the screen around them.
function WithUploadRow({ job, children }: { job: number; children: (row: UploadRow | null, board: Board | null) => ReactNode }) {
  const row = useUploadRow(job);
  const board = useBoard();
  return <>{children(row, board)}</>;
}

export function JobScreen({
  job,
  name,
  device,
  provider,
  fileManager,
  separators,
  say,
  onBack,
  facts,
  downloaded,
  uploadFirst,
}: {
  job: number;
  name: string;
  device: string;
  provider: string | null;
  fileManager: string;
  // Every character that separates the parts of a path on this host; "/" where left out.
  separators?: string;
  say: Say;
  onBack: () => void;
  // What the job list knows of the job: its row, its holding and its download; the switch to
  // another job, with the root's holdings and download runner; and whether flags can be raised
  // on its names.
  facts?: Pick<Parameters<typeof NamesList>[0], "row" | "holding" | "download" | "onSwitch" | "holdingsReader" | "runner" | "writable">;
  // What the last roster download came to, which this page shows when it was of this job.
  downloaded?: { said: DownloadSaid; dismiss: () => void };
  // Set anew, the upload sheet opens (Upload Again… from the uploads popover).
  uploadFirst?: number;
}) {
  // Whether the job has a folder: unknown until its folders are first read.
  const [folder, setFolder] = useState<boolean | null>(null);
  const [roots, setRoots] = useState<string[]>([]);
  const [dragging, setDragging] = useState<string[] | null>(null);
  const [sheet, setSheet] = useState(false);
  const { ask, sheet: question } = useLeftQuestion(provider);
  // Whether a reading of the job's names has come back: the sheet's opening read waits for it, so
  // that its first answer already carries the names.
  const [names, setNames] = useState({ job, read: false });
  if (names.job !== job) setNames({ job, read: false });
  // The sheet's opening read is asked as the names' answer lands, not once the list drawn from
  // that answer has rendered: at a season's names that render is a few hundred milliseconds.
  const opening = useRef<(j: number) => void>(() => {});
  const onNamesRead = useCallback((j: number) => {
    setNames((n) => (n.job === j && n.read ? n : { job: j, read: true }));
    opening.current(j);
  }, []);
  // The job's photo sheet, read once for the whole page: the names list's photos draw from the
  // same reads.
  const door = useSheetReader(job, !(names.job === job && names.read));
  opening.current = door.open;
  const codesRunning = useCodesRunning(job);
  const [cancelAsked, setCancelAsked] = useState(false);
  // How many of the job's photos carry a code Pexa wrote, as the commit controls last read it.
  const [committed, setCommitted] = useState<{ job: number; n: number } | null>(null);
  const onCommitted = useCallback((n: number) => setCommitted({ job, n }), [job]);
  // What holds the job back from an upload, as the commit controls last read it, and whether the
  // sheet that says so is open.
  const [blocked, setBlocked] = useState<{ job: number; blockers: CommitBlockerDto[] } | null>(null);
  const onBlockers = useCallback((blockers: CommitBlockerDto[]) => setBlocked({ job, blockers }), [job]);
  const blockers = blocked?.job === job ? blocked.blockers : [];
  const [explaining, setExplaining] = useState(false);
  // Raised as the upload button's menu opens, so that a readiness ask that failed is made again.
  const [retries, setRetries] = useState(0);
  // The write and reset rows of the upload button's menu, as the commit controls offer them.
  const [commitRows, setCommitRows] = useState<MenuRow[]>([]);
  const [uploading, setUploading] = useState(uploadFirst !== undefined);
  useEffect(() => {
    if (uploadFirst !== undefined) setUploading(true);
  }, [uploadFirst]);
  // Whether the names reading is in without refusal: the band of photos to fix waits for it.
  const [namesIn, setNamesIn] = useState(false);
  const onNamesView = useCallback((view: SubjectsView | null) => setNamesIn(namesLetBandIn(view)), []);

  // As with the sheet, only the latest ask's answer is taken.
  const foldersAsked = useRef(0);
  const readFolder = useCallback(async () => {
    const n = ++foldersAsked.current;
    try {
      const answer = await commands.sourceFolders(job);
      if (n !== foldersAsked.current) return;
      setFolder(answer.status === "ok");
      setRoots(answer.status === "ok" ? answer.data.roots.map((r) => r.path) : []);
    } catch {
      if (n === foldersAsked.current) setFolder(false);
    }
  }, [job]);
  // The job's folders are read once its opening photo sheet is back, answered or failed: the
  // reading takes the job's catalog, photo index and ledgers in whole, and asked as the job opened
  // it ran beside the names and the sheet the photos are drawn from, holding both back. The folder
  // row waits for both reads anyway.
  const sheetBack = door.applied > 0 || door.failed > 0;
  useEffect(() => {
    if (sheetBack) void readFolder();
  }, [readFolder, sheetBack]);
  // A folder removed or added on the folders sheet changes what names the job.
  useEffect(() => {
    const changed = (e: Event) => {
      if ((e as CustomEvent<number>).detail === job) void readFolder();
    };
    window.addEventListener("pexa-source-folders-changed", changed);
    return () => window.removeEventListener("pexa-source-folders-changed", changed);
  }, [job, readFolder]);

  // What the page draws from the sheet: whose each phone of it is, the clocks' words, the photos
  // still waiting for a name, a camera's clock or a phone's log.
  const read = useMemo(() => {
    const sheet = door.sheet;
    if (sheet === null) return null;
    const clocks = sheet.state.state.phase === "scanned" ? clocksWords(sheet) : null;
    return { owners: phoneOwners(sheet), clocks, waiting: waitingOf(sheet) };
  }, [door.sheet]);
  // The files of the sheet's photos, gathered once the write's question asks for them: only its
  // disclosure shows them, and at a season's 80,000 photos gathering them as each sheet landed
  // held the drawing of the sheet back.
  const sources = useMemo(() => {
    const sheet = door.sheet;
    let files: string[] | null = null;
    return () => (files ??= sheet === null ? [] : [...new Set(sheet.photos.photos.flatMap((p) => p.sourcePaths))]);
  }, [door.sheet]);
  // A read of the sheet asked again (a scan's end, a cancel taking a scan back) reads the folders
  // too, once that sheet is back, for the same reason as at opening: at a season's size the folders'
  // reading beside the sheet's making holds the sheet back by about as long as it takes.
  const rereadSheet = door.reread;
  const foldersAfter = useRef<{ job: number; read: number } | null>(null);
  const reread = useCallback(() => {
    const read = rereadSheet();
    foldersAfter.current = { job, read };
    return read;
  }, [job, rereadSheet]);
  // The scan state of the job's photo sheet: undefined until first read (null where that read
  // failed), and kept while a fresh read is on its way.
  const scanState = door.sheet?.state ?? (door.failed > 0 ? null : undefined);
  const owners = read?.owners ?? NO_OWNERS;
  const waiting = read?.waiting ?? NOTHING_WAITING;
  // The generation of the last read answered, or failed.
  const answered = Math.max(door.applied, door.failed);
  useEffect(() => {
    const owed = foldersAfter.current;
    if (owed === null || owed.job !== job || answered < owed.read) return;
    foldersAfter.current = null;
    // Once the page has drawn that sheet, where the engine says when it is idle: read while the
    // page draws, it holds back the pictures the host serves.
    const cancel = whenIdle(() => void readFolder());
    return () => {
      if (cancel()) foldersAfter.current ??= owed;
    };
  }, [job, answered, readFolder]);
  const scan = useScanController(job, reread, answered);
  const band = bandOf(job, scan.running, scanState ?? null);

  // A bound answer's standing state, or the refusal's words as the scan band's message: they
  // replace what it said before, and the next scan started clears them.
  const settle = useCallback(
    (answer: Bound) => {
      if (answer.outcome === "bound") {
        setFolder(true);
        void readFolder();
        void scan.start(answer.detail);
        return;
      }
      const words = refusalWords(answer.detail, device);
      if (words === null) return;
      scan.tell({ text: words, fault: true });
    },
    [device, scan.tell, scan.start, readFolder],
  );

  // Asks about an ended upload's leftovers while the answer says it left work, binding again
  // with what was said; declined, nothing more happens.
  const questionLoop = useCallback(
    async (first: Bound, again: (warned: { toFix: number; failed: number }) => Promise<Bound>) => {
      let answer = first;
      while (answer.outcome === "refused" && answer.detail.refusal === "the-upload-left-work") {
        const left = answer.detail.detail.left;
        if (!(await ask(left, "change-folder"))) return;
        answer = await again(left);
      }
      settle(answer);
    },
    [ask, settle],
  );

  const bind = useCallback(
    async (paths: string[]) => {
      try {
        const first = await commands.bindFolder(job, paths, null);
        await questionLoop(first, (warned) => commands.bindFolder(job, paths, warned));
      } catch {
        // A call that failed says nothing.
      }
    },
    [job, questionLoop],
  );

  const choose = useCallback(async () => {
    try {
      const chosen = await commands.chooseFolder(job, null);
      if (chosen.outcome === "dismissed") return;
      if (chosen.outcome === "refused" && chosen.detail.refusal === "the-upload-left-work") {
        const { left, folder: picked } = chosen.detail.detail;
        if (!(await ask(left, "change-folder"))) return;
        const first = await commands.bindFolder(job, [picked], left);
        await questionLoop(first, (warned) => commands.bindFolder(job, [picked], warned));
        return;
      }
      settle(chosen);
    } catch {
      // A call that failed says nothing.
    }
  }, [ask, job, questionLoop, settle]);

  useEffect(
    () =>
      listenWhileLive(windowEvent<Drag>("pexa-drag"), ({ payload }) => {
        if (payload.type === "enter") setDragging(payload.paths ?? []);
        else setDragging(null);
        if (payload.type === "drop") void bind(payload.paths ?? []);
      }),
    [bind],
  );

  const commitAnswer = useCommitAnswer(job, scanState?.folder ?? null);
  const [named, setNamed] = useState(0);
  const onNamedNotice = useCallback(() => setNamed((n) => n + 1), []);
  const fetched = downloaded?.said?.job === job && !downloaded.said.clean ? downloaded.said : null;
  const scanSaid = scan.said?.job === job ? scan.said : null;
  const namesReplaced = useNewestPlain(
    job,
    [
      { said: fetched !== null && !fetched.said.fault ? fetched : null, dismiss: downloaded?.dismiss ?? (() => {}) },
      { said: scanSaid !== null && !scanSaid.said.fault ? scanSaid : null, dismiss: scan.dismiss },
      { said: provider !== null && commitAnswer.message !== null && !commitAnswer.message.warning ? commitAnswer.message : null, dismiss: commitAnswer.dismiss },
    ],
    named,
  );

  // The access codes' progress and notices stand with the job's notices; their questions are sheets.
  const commitControls = provider !== null && (
    <WithUploadRow job={job}>
      {(row) => (
        <CommitControls
          job={job}
          words={{ device, provider, deviceName: (d) => phoneName(owners.get(d)) }}
          say={say}
          scan={
            folder === false || band.band === "no-folder"
              ? "no-folder"
              : band.band === "scanning"
                ? "scanning"
                : band.band === "rest"
                  ? "scanned"
                  : "not-scanned"
          }
          folder={scanState?.folder ?? null}
          sheet={door.applied}
          photosOut={door.reading}
          photosBack={answered}
          waiting={waiting}
          retry={retries}
          sources={sources}
          upload={row}
          onRescan={() => void scan.start(scanState ?? null)}
          onCommitted={onCommitted}
          onBlockers={onBlockers}
          onRows={setCommitRows}
          hidden={!namesIn}
        />
      )}
    </WithUploadRow>
  );

  return (
    <div className="job-screen">
      <NamesList
        job={job}
        name={name}
        device={device}
        say={say}
        onBack={onBack}
        provider={provider}
        separators={separators}
        {...facts}
        scanning={band.band === "scanning"}
        onView={onNamesView}
        onNamesRead={onNamesRead}
        onNotice={onNamedNotice}
        noticesReplaced={namesReplaced}
        photoSheet={door}
        heads={
          <>
            {provider !== null && (
              <WithUploadRow job={job}>
                {(row, board) => board !== null && <FixBand row={row} board={board} say={say} namesIn={namesIn} />}
              </WithUploadRow>
            )}
            {scanState !== undefined && (
              <ScanBand job={job} controller={scan} state={scanState} onChoose={() => void choose()} onCancel={() => setCancelAsked(true)} />
            )}
          </>
        }
        notices={
          <>
            <ScanBanner band={band} />
            {fetched !== null && downloaded && <Message said={fetched.said} onDismiss={downloaded.dismiss} />}
            {scanSaid !== null && <Message said={scanSaid.said} onDismiss={scan.dismiss} />}
            {commitControls}
          </>
        }
        controls={
          <>
            {/* The upload control stands only beside names shown without refusal; it is hidden
                rather than dropped meanwhile, so an answer in progress is kept. */}
            {provider !== null && (
              <section className="upload" aria-label="Upload" hidden={!namesIn}>
                <WithUploadRow job={job}>
                  {(row) => (
                    <UploadButton
                      job={job}
                      provider={provider}
                      row={row}
                      held={blockers.length > 0}
                      atRest={band.band === "rest"}
                      photos={door.applied}
                      reading={door.reading}
                      codesRunning={codesRunning}
                      onOpen={() => setUploading(true)}
                      onExplain={() => setExplaining(true)}
                      more={commitRows}
                      onMenu={() => setRetries((n) => n + 1)}
                    />
                  )}
                </WithUploadRow>
              </section>
            )}
          </>
        }
        photoRows={
          <ScanRows
            band={band}
            controller={scan}
            folders={roots}
            read={folder !== null && scanState !== undefined}
            onChoose={() => void choose()}
            onFolders={folder === true ? () => setSheet(true) : undefined}
            onStart={() => void scan.start(scanState ?? null)}
            onCancel={() => setCancelAsked(true)}
            clocks={read?.clocks ?? null}
            noneCommitted={committed?.job === job && committed.n === 0}
          />
        }
      />
      {provider !== null && uploading && (
        <WithUploadRow job={job}>
          {(row) => (
            <UploadSheet
              job={job}
              name={name}
              words={{ device, provider, deviceName: (d) => phoneName(owners.get(d)) }}
              waiting={waiting}
              board={boardRowOf(row)}
              say={say}
              onClose={() => setUploading(false)}
            />
          )}
        </WithUploadRow>
      )}
      {provider !== null && explaining && blockers.length > 0 && (
        <NotReadySheet
          name={name}
          blockers={blockers}
          words={{ device, provider, deviceName: (d) => phoneName(owners.get(d)) }}
          onClose={() => setExplaining(false)}
        />
      )}
      {dragging !== null && <DropCard paths={dragging} separators={separators} />}
      {sheet && (
        <FoldersSheet
          job={job}
          fileManager={fileManager}
          separators={separators}
          onClose={() => {
            setSheet(false);
            void readFolder();
          }}
          onAdd={() => {
            setSheet(false);
            void choose();
          }}
        />
      )}
      {cancelAsked && (
        <CancelQuestion
          band={band}
          onKeep={() => setCancelAsked(false)}
          onConfirm={() => {
            setCancelAsked(false);
            void scan.cancel((left) => ask(left, "cancel-scan"));
          }}
        />
      )}
      {question}
    </div>
  );
}
