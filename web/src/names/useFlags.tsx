// The names page's flag controller: a person's Flag rows in the page's own menus and in the
// native Names → Flag submenu, one route for every press (the checks, the question before
// marking somebody absent who has photos, the write, the re-read and the sentences), and the
// busy state that keeps a person's rows dimmed until the write has been read back.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";

import { commands, events, type FlagKindDto, type FlagMenuOffer, type FlagWritten, type SubjectRowDto, type SubjectsView } from "../bindings";
import { menuAt, menuUnder, type MenuRow, type Point } from "../menus/menus";
import { listenWhileLive } from "../listen";
import { Sheet } from "../sheet";
import { flagWords, personRows } from "./flagWords";

export type FlagHost = {
  job: number;
  view: SubjectsView | null;
  selected: SubjectRowDto | null;
  drawn: Set<string>;
  device: string;
  photosOn: (key: string) => number;
  writable: boolean;
  rereadGeneration: number;
  readBackGeneration: number;
  // Raises the page's re-read generation by one and answers it.
  askReread: () => number;
  tell: (text: string, fault: boolean) => void;
  say: (text: string) => void;
};

export type FlagDoor = { open: (where: Point | Element, row: SubjectRowDto) => void };

type Busy = "writing" | { readAt: number };
type Pending = { job: number; key: string; name: string; kind: FlagKindDto; raised: boolean; drawn: boolean; readAt: number };
type Question = { job: number; key: string; name: string };

export function useFlags(host: FlagHost): { door: FlagDoor | null; question: ReactNode; busy: (key: string) => boolean } {
  const live = useRef(host);
  live.current = host;
  const busy = useRef(new Map<string, Busy>());
  const pending = useRef<Pending[]>([]);
  const [, redraw] = useState(0);
  const [question, setQuestion] = useState<Question | null>(null);
  const { job } = host;

  useEffect(() => {
    busy.current.clear();
    pending.current = [];
    setQuestion(null);
    redraw((n) => n + 1);
  }, [job]);

  const find = (key: string): SubjectRowDto | null => {
    const view = live.current.view;
    if (!view) return null;
    return view.rows.find((r) => r.key === key) ?? view.elsewhere.find((r) => r.key === key) ?? null;
  };

  // Whether a press still means something now; tells the fault of marks not offered.
  const goesOn = (pressJob: number, key: string, kind: FlagKindDto, raised: boolean): SubjectRowDto | null => {
    const h = live.current;
    if (h.job !== pressJob || h.view === null) return null;
    const row = find(key);
    if (row === null) return null;
    if (row.flags.includes(kind) === raised) return null;
    if (busy.current.has(key)) return null;
    if (h.view.flagsOffer.offer !== "offered") {
      h.tell(flagWords.notHere(h.device), true);
      return null;
    }
    return row;
  };

  const write = useCallback(async (pressJob: number, row: SubjectRowDto, kind: FlagKindDto, raised: boolean) => {
    const drawn = live.current.drawn.has(row.key);
    busy.current.set(row.key, "writing");
    redraw((n) => n + 1);
    let reply: FlagWritten | null = null;
    try {
      reply = await commands.setFlag(pressJob, row.key, kind, raised);
    } catch {
      reply = null;
    }
    const h = live.current;
    if (h.job !== pressJob) return;
    const readAt = h.askReread();
    busy.current.set(row.key, { readAt });
    redraw((n) => n + 1);
    if (reply?.outcome === "saved")
      pending.current.push({ job: pressJob, key: row.key, name: row.name, kind, raised, drawn, readAt });
    else if (reply?.outcome === "unavailable") h.tell(flagWords.notHere(h.device), true);
    else h.tell(flagWords.notSaved, true);
  }, []);

  const press = useCallback(
    (pressJob: number, key: string, kind: FlagKindDto, raised: boolean) => {
      const row = goesOn(pressJob, key, kind, raised);
      if (row === null) return;
      if (kind === "absent" && raised && live.current.photosOn(key) > 0) {
        setQuestion({ job: pressJob, key, name: row.name });
        return;
      }
      void write(pressJob, row, kind, raised);
    },
    [write],
  );

  // Read back: a generation answered ends the busy state of what it was read for, and says
  // what was saved.
  const { readBackGeneration } = host;
  useEffect(() => {
    for (const [key, state] of busy.current) if (state !== "writing" && state.readAt <= readBackGeneration) busy.current.delete(key);
    const due = pending.current.filter((p) => p.readAt <= readBackGeneration);
    pending.current = pending.current.filter((p) => p.readAt > readBackGeneration);
    const h = live.current;
    for (const p of due) {
      if (p.job !== h.job) continue;
      const hidden = p.drawn && !h.drawn.has(p.key);
      h.say(hidden ? flagWords.savedOffTheList(p.kind, p.raised, p.name) : flagWords.saved(p.kind, p.raised, p.name));
    }
    redraw((n) => n + 1);
  }, [readBackGeneration]);

  // The selected card's rows offered to Names → Flag, sent again whenever they change.
  const { view, selected, writable } = host;
  const selectedBusy = selected !== null && busy.current.has(selected.key);
  const offer: FlagMenuOffer | null =
    writable && view !== null && selected !== null
      ? {
          job,
          key: selected.key,
          rows: personRows(view, selected, selectedBusy).map(({ flag, raised, title, enabled }) => ({ flag, raised, title, enabled })),
        }
      : null;
  const signature = JSON.stringify(offer === null ? null : [offer.job, offer.key, offer.rows, selectedBusy]);
  const offered = useRef<string | null>(null);
  useEffect(() => {
    if (offered.current === signature) return;
    offered.current = signature;
    void commands.offerFlags(offer).catch(() => {});
  });
  useEffect(
    () => () => {
      void commands.offerFlags(null).catch(() => {});
    },
    [],
  );

  useEffect(() => {
    if (!writable) return;
    return listenWhileLive(events.flagFromMenu, ({ payload }) => {
      const h = live.current;
      if (payload.job !== h.job || h.selected === null || payload.key !== h.selected.key) return;
      press(h.job, h.selected.key, payload.flag, payload.raised);
    });
  }, [writable, press]);

  const open = useCallback(
    (where: Point | Element, row: SubjectRowDto) => {
      const h = live.current;
      if (h.view === null) return;
      const rows: MenuRow[] = personRows(h.view, row, busy.current.has(row.key)).map((r) => ({
        kind: "item",
        title: r.title,
        symbol: r.symbol,
        subtitle: r.subtitle ?? undefined,
        enabled: r.enabled,
        choose: () => press(h.job, row.key, r.flag, r.raised),
      }));
      if (rows.length === 0) return;
      void (where instanceof Element ? menuUnder(where, rows) : menuAt(where, rows));
    },
    [press],
  );

  const answer = (yes: boolean) => {
    const asked = question;
    setQuestion(null);
    if (!yes || asked === null) return;
    const row = goesOn(asked.job, asked.key, "absent", true);
    if (row !== null) void write(asked.job, row, "absent", true);
  };

  const sheet = question && (
    <Sheet className="asking" labelledBy="flag-absent-question" onCancel={() => answer(false)}>
      <div className="sheet-body" aria-describedby="flag-absent-question-body">
        <h2 id="flag-absent-question">{flagWords.absentQuestion(question.name)}</h2>
        <div className="sheet-says" id="flag-absent-question-body">
          <p>{flagWords.absentBody}</p>
        </div>
        <div className="ways">
          <button className="primary" onClick={() => answer(true)}>
            {flagWords.markAbsent}
          </button>
          <button className="secondary" autoFocus data-autofocus onClick={() => answer(false)}>
            Cancel
          </button>
        </div>
      </div>
    </Sheet>
  );

  const door = writable ? { open } : null;
  return { door, question: sheet, busy: (key: string) => busy.current.has(key) };
}
