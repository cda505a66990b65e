// The photo dialogs of the job page: the Move to sheet, the hide question with how many of the
// photos the platform holds, and the Hidden Photos sheet that shows chosen photos again.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";

import { commands, type HiddenPhotosDto, type PhotoDto, type SubjectRowDto, type SubjectsView } from "../bindings";
import { fieldOrder, folded, scopeText } from "../names/sections";
import { nearestKept, type FocusNote } from "./focusAfter";
import { Sheet } from "../sheet";
import { groupLabel, hideRefusalWords, hideWords } from "./words";
import { Outside } from "../outside";

type Tell = (text: string, fault: boolean) => void;

// Delete, or Backspace alone or with the control key; never with Shift or Alt, never repeated.
export function asksToHide(e: { key: string; shiftKey: boolean; altKey: boolean; ctrlKey: boolean; metaKey: boolean; repeat: boolean }): boolean {
  if (e.shiftKey || e.altKey || e.repeat || e.metaKey) return false;
  if (e.key === "Delete") return !e.ctrlKey;
  return e.key === "Backspace";
}

// Where the focus goes after a hide: noted before the photos go, moved once the sheet read after
// the hide is drawn; and the photos of a hide drawn gone until that sheet comes.
type HideFocus = { note: (ids: string[]) => FocusNote | null; land: (note: FocusNote, generation: number) => void; gone?: (ids: string[], generation: number) => void };

// Whether the focus is where typing goes: an editable element, a text area, a select, or an input
// other than a button, checkbox, radio, range or submit.
const NOT_TYPED = new Set(["button", "checkbox", "radio", "range", "submit"]);
export function inTextField(element: EventTarget | null): boolean {
  if (element instanceof HTMLTextAreaElement || element instanceof HTMLSelectElement) return true;
  if (element instanceof HTMLInputElement) return !NOT_TYPED.has(element.type);
  return element instanceof HTMLElement && element.isContentEditable;
}

// Asking to hide, the hide question and the Hidden Photos sheet, for one job. `reread` starts a
// read of the photo sheet and answers its generation.
export function useHiding({ job, device, provider, tell, reread, focus }: {
  job: number; device: string; provider: string | null; tell: Tell; reread: () => number; focus?: HideFocus;
}) {
  const [request, setRequest] = useState<{ job: number; ids: string[]; onProvider: number } | null>(null);
  const [hidden, setHidden] = useState<{ job: number; list: HiddenPhotosDto | null } | null>(null);
  const asked = useRef(0);

  useEffect(() => {
    setRequest(null);
    setHidden(null);
  }, [job]);

  const readHidden = useCallback((forJob: number) => {
    commands.hiddenPhotos(forJob).then(
      (list) => setHidden((h) => (h !== null && h.job === forJob ? { job: forJob, list } : h)),
      () => {},
    );
  }, []);

  const ask = useCallback(
    (ids: string[]) => {
      if (ids.length === 0) return;
      const n = ++asked.current;
      const stand = (onProvider: number) => n === asked.current && setRequest({ job, ids, onProvider });
      commands.photosOnProvider(job, ids).then(stand, () => stand(0));
    },
    [job],
  );

  const hide = async (ids: string[]) => {
    setRequest(null);
    const note = focus?.note(ids) ?? null;
    let answer;
    try {
      answer = await commands.hidePhotos(job, ids);
    } catch {
      return;
    }
    if (answer.outcome === "refused") {
      tell(hideRefusalWords(answer.detail, device, false), true);
      return;
    }
    const generation = reread();
    focus?.gone?.(ids, generation);
    if (note !== null) focus?.land(note, generation);
    // A plain notice: it takes the place of the last one (a move's "Moved the photo to …").
    tell(hideWords.hid(answer.detail.count), false);
    if (hidden?.job === job) readHidden(job);
  };

  const openHidden = useCallback(() => {
    setHidden({ job, list: null });
    readHidden(job);
  }, [job, readHidden]);

  const sheets: ReactNode = (
    <>
      {request !== null && request.job === job && (
        <Sheet className="hide-question" labelledBy="hide-photos-question" onCancel={() => setRequest(null)}>
          <h2 id="hide-photos-question">{hideWords.question(request.ids.length)}</h2>
          <p>{hideWords.body(request.ids.length)}</p>
          {provider !== null && request.onProvider > 0 && <p>{hideWords.provider(request.ids.length, request.onProvider, provider)}</p>}
          <div className="buttons">
            <button type="button" autoFocus data-autofocus onClick={() => setRequest(null)}>Cancel</button>
            <button type="button" className="primary" onClick={() => void hide(request.ids)}>Hide</button>
          </div>
        </Sheet>
      )}
      {hidden !== null && hidden.job === job && (
        <HiddenSheet job={job} device={device} list={hidden.list} close={() => setHidden(null)} reread={reread} readAgain={() => readHidden(job)} />
      )}
    </>
  );
  return { ask, openHidden, hiddenOpen: hidden !== null, asking: request !== null, sheets };
}

function HiddenSheet({ job, device, list, close, reread, readAgain }: {
  job: number; device: string; list: HiddenPhotosDto | null; close: () => void; reread: () => void; readAgain: () => void;
}) {
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [message, setMessage] = useState<{ text: string; fault: boolean } | null>(null);
  const [busy, setBusy] = useState(false);
  const done = useRef<HTMLButtonElement>(null);
  const unhideButton = useRef<HTMLButtonElement>(null);
  const lines = useRef<HTMLUListElement>(null);
  // The photo whose checkbox takes the focus once an unhide is over; undefined while none ran.
  const landing = useRef<string | null | undefined>(undefined);
  const photos = list?.photos ?? [];
  const all = photos.length > 0 && photos.every((p) => ticked.has(p.id));
  useEffect(() => {
    done.current?.focus();
  }, []);
  // Once an unhide is over: the unhide button while a photo is still ticked, else the noted
  // photo's checkbox, else Done.
  useEffect(() => {
    if (busy || landing.current === undefined) return;
    const noted = landing.current;
    landing.current = undefined;
    const box = [...(lines.current?.querySelectorAll<HTMLElement>("input[data-photo]") ?? [])].find((b) => b.dataset.photo === noted);
    (ticked.size > 0 ? unhideButton.current : (box ?? done.current))?.focus();
  }, [busy, ticked]);
  const unhide = async () => {
    if (busy || ticked.size === 0) return;
    const ids = photos.filter((p) => ticked.has(p.id)).map((p) => p.id);
    const noted = nearestKept(photos.map((p) => p.id), ticked);
    setBusy(true);
    setMessage(null);
    try {
      const answer = await commands.unhidePhotos(job, ids);
      if (answer.outcome === "refused") setMessage({ text: hideRefusalWords(answer.detail, device, true), fault: true });
      else {
        reread();
        setMessage({ text: hideWords.unhid(answer.detail.count), fault: false });
        setTicked(new Set());
        readAgain();
      }
    } catch {
      // A call that failed says nothing.
    } finally {
      landing.current = noted;
      setBusy(false);
    }
  };
  return (
    <Sheet className="hidden-photos" labelledBy="hidden-photos-title" onCancel={close}>
      <h2 id="hidden-photos-title">Hidden Photos</h2>
      {list !== null && photos.length === 0 && list.unreadable.length === 0 ? (
        <p>No photos are hidden.</p>
      ) : (
        <>
          {photos.length > 0 && (
            <button type="button" className="link" onClick={() => setTicked(all ? new Set() : new Set(photos.map((p) => p.id)))}>
              {all ? "Select None" : "Select All"}
            </button>
          )}
          <ul className="hidden-list" ref={lines}>
            {photos.map((p) => (
              <li key={p.id}>
                <label>
                  <input type="checkbox" data-photo={p.id} checked={ticked.has(p.id)}
                    onChange={() => setTicked((t) => { const n = new Set(t); if (n.has(p.id)) n.delete(p.id); else n.add(p.id); return n; })} />
                  <img src={p.tile} alt="" loading="lazy" />
                  <Outside text={p.id} />
                </label>
              </li>
            ))}
          </ul>
        </>
      )}
      {message && <p className={message.fault ? "message fault" : "message notice"} role={message.fault ? "alert" : "status"}>{message.text}</p>}
      {(list?.unreadable.length ?? 0) > 0 && <p className="soft">{hideWords.unreadable(list!.unreadable.length)}</p>}
      <div className="buttons">
        <button type="button" className="primary" ref={unhideButton} disabled={ticked.size === 0 || busy} onClick={() => void unhide()}>
          {hideWords.unhide(Math.max(ticked.size, 1))}
        </button>
        <button type="button" ref={done} onClick={close}>Done</button>
      </div>
    </Sheet>
  );
}

type Entry = { key: string; name: string; detail: string };

const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

// Who the photos' codes or taps name alike, as keys; none where they differ.
function alike(photos: PhotoDto[], of: (p: PhotoDto) => (string | null)[]): string[] {
  const lists = photos.map((p) => of(p).filter((k): k is string => k !== null).sort().join("\u0000"));
  return lists.every((l) => l === lists[0]) && lists[0] !== "" ? lists[0].split("\u0000") : [];
}

export function moveToSections(photos: PhotoDto[], people: SubjectRowDto[]): { title: string | null; entries: Entry[] }[] {
  const byKey = new Map(people.map((r) => [r.key, r]));
  const entry = (r: SubjectRowDto): Entry => ({ key: r.key, name: r.name, detail: r.detail });
  const used = new Set<string>();
  const sections: { title: string | null; entries: Entry[] }[] = [];
  const named = (title: string, keys: string[]) => {
    const rows = keys.map((k) => byKey.get(k)).filter((r): r is SubjectRowDto => r !== undefined && !used.has(r.key));
    rows.forEach((r) => used.add(r.key));
    if (rows.length > 0) sections.push({ title, entries: rows.map(entry) });
  };
  named("Its access code", alike(photos, (p) => (p.tagged?.tagged === "subjects" ? p.tagged.subjects.map((s) => s.key) : [])));
  named("Its tap", alike(photos, (p) => p.tapped.map((s) => s.key)));
  const at = photos[0]?.correctedAtMs ?? null;
  const rest = people.filter((r) => !used.has(r.key));
  const tapped = rest.filter((r) => r.taps > 0);
  if (at !== null) tapped.sort((a, b) => Math.abs((a.latestTapAtMs ?? Infinity) - at) - Math.abs((b.latestTapAtMs ?? Infinity) - at));
  const notTapped = rest.filter((r) => r.taps === 0);
  const tappedFirst = photos[0]?.tapAtMs !== null && photos[0] !== undefined;
  const parts: [string, SubjectRowDto[]][] = tappedFirst ? [["Tapped", tapped], ["Not tapped", notTapped]] : [["Not tapped", notTapped], ["Tapped", tapped]];
  for (const [title, rows] of parts) {
    if (rows.length === 0) continue;
    const untitled = title === "Tapped" && sections.length === 0;
    sections.push({ title: untitled ? null : title, entries: rows.map(entry) });
  }
  return sections;
}

// How many more entries the Move to list draws at a time.
const ENTRIES_A_PAGE = 100;

// The Move to sheet: Names and Groups tabs, a search, and the highlighted entry Enter moves to.
export function MoveToSheet({ photos, view, move, close }: {
  photos: PhotoDto[];
  view: SubjectsView;
  move: (key: string) => void;
  close: () => void;
}) {
  // A group photo is one whose group is read at all, whether or not the names held now resolve it.
  const groupsOnly = photos.length > 0 && photos.every((p) => p.group !== null);
  const [tab, setTab] = useState<"names" | "groups">(groupsOnly ? "groups" : "names");
  const [query, setQuery] = useState("");
  // Nothing is highlighted until the operator moves the highlight or types: Enter alone never
  // files the photos under a name they did not choose.
  const [at, setAt] = useState<number | null>(null);
  const people = useMemo(() => (view.destinations.length > 0 ? view.destinations : [...view.rows, ...view.elsewhere]), [view]);
  // Every name folded once for the sheet's life, not again at each keystroke.
  const foldedNames = useMemo(() => new Map(people.map((r) => [r.key, folded(r.name)])), [people]);
  const q = folded(query.trim());
  const fieldAt = fieldOrder(view);
  // The entries drawn: the first pages of them, more as the list is scrolled or the highlight goes
  // past them, so that a keystroke over thousands of names draws what the list shows.
  const [drawnEntries, setDrawnEntries] = useState(ENTRIES_A_PAGE);
  useEffect(() => setDrawnEntries(ENTRIES_A_PAGE), [q, tab]);
  useEffect(() => {
    if (at !== null && at >= drawnEntries) setDrawnEntries(at + ENTRIES_A_PAGE);
  }, [at, drawnEntries]);
  const sections =
    tab === "names"
      ? moveToSections(photos, q === "" ? people : people.filter((r) => foldedNames.get(r.key)!.includes(q)))
      : [{
          title: null,
          entries: view.groups
            .map((g) => g.group)
            .filter((g) => q === "" || folded(`${g.dimension}: ${g.value}`).includes(q) || (g.scope.kind === "named" && folded(g.scope.value).includes(q)))
            .sort((a, b) => (fieldAt.get(a.field) ?? 0) - (fieldAt.get(b.field) ?? 0) || collator.compare(a.value, b.value) || collator.compare(scopeText(a) ?? "", scopeText(b) ?? ""))
            .map((g) => ({ key: g.key, name: groupLabel(g), detail: g.scope.kind === "named" ? g.scope.value : "" })),
        }];
  const entries = sections.flatMap((s) => s.entries);
  const chosen = at === null ? null : (entries[at] ?? null);
  const onKey = (e: KeyboardEvent) => {
    const last = entries.length - 1;
    const to = e.key === "ArrowDown" ? Math.min(last, (at ?? -1) + 1) : e.key === "ArrowUp" ? Math.max(0, (at ?? 1) - 1) : e.key === "Home" ? 0 : e.key === "End" ? last : null;
    if (to !== null && entries.length > 0) {
      e.preventDefault();
      setAt(to);
    } else if (e.key === "Enter") {
      e.preventDefault();
      if (chosen) move(chosen.key);
    } else if (e.key === "Escape") {
      // The search field would only empty itself; Escape answers the sheet as Cancel does.
      e.preventDefault();
      close();
    } else if ((e.ctrlKey || e.metaKey) && (e.key === "1" || e.key === "2")) {
      e.preventDefault();
      setTab(e.key === "1" ? "names" : "groups");
    }
  };
  const n = photos.length;
  return (
    <Sheet className="move-to" labelledBy="move-to-title" onCancel={close}>
      <div onKeyDown={onKey}>
        <h2 id="move-to-title">Move to</h2>
        <div role="tablist" className="segmented">
          {(["names", "groups"] as const).map((t) => (
            <button key={t} type="button" role="tab" aria-selected={tab === t}
              onKeyDown={(e) => { if (e.key === "ArrowLeft" || e.key === "ArrowRight" || e.key === "Home" || e.key === "End") setTab(e.key === "Home" ? "names" : e.key === "End" ? "groups" : tab === "names" ? "groups" : "names"); }}
              onClick={() => { setTab(t); setAt(null); }}>
              {t === "names" ? "Names" : "Groups"}
            </button>
          ))}
        </div>
        <input type="search" autoFocus data-autofocus placeholder={tab === "names" ? "Find a name" : "Find a group"}
          aria-label={tab === "names" ? "Find a name to move to" : "Find a group to move to"}
          value={query} onChange={(e) => { setQuery(e.target.value); setAt(0); }} />
        <div role="listbox" aria-label="Move to" className="move-list"
          onScroll={(e) => {
            const list = e.currentTarget;
            if (drawnEntries < entries.length && list.scrollTop + list.clientHeight >= list.scrollHeight - list.clientHeight)
              setDrawnEntries((d) => d + ENTRIES_A_PAGE);
          }}>
          {entries.length === 0 && (tab === "names" || q !== "") && <p>{tab === "names" ? "No name like that on this job." : "No group like that on this job."}</p>}
          {sections.map((s, i) => ({ s, i, from: sections.slice(0, i).reduce((n, t) => n + t.entries.length, 0) })).filter(({ from }) => from < drawnEntries).map(({ s, i, from }) => (
            <div key={`${s.title}${i}`} role="group" aria-label={s.title ?? undefined}>
              {s.title && <h3>{s.title}</h3>}
              {s.entries.slice(0, drawnEntries - from).map((e, j) => (
                <div key={e.key} role="option" aria-setsize={entries.length} aria-posinset={from + j + 1} aria-selected={chosen?.key === e.key} onClick={() => move(e.key)}>
                  <Outside text={e.name} />{e.detail && <span className="soft"> <Outside text={e.detail} /></span>}
                </div>
              ))}
            </div>
          ))}
        </div>
        <div className="buttons">
          <button type="button" onClick={close}>Cancel</button>
          <button type="button" className="primary" disabled={chosen === null} onClick={() => chosen && move(chosen.key)}>
            {n === 1 ? "Move 1 photo" : `Move ${n} photos`}
          </button>
        </div>
      </div>
    </Sheet>
  );
}
