// Generated from the command-and-event builder by the build (pexa_bindgen). Do not edit.
/* eslint-disable */

// ---- The bridge ----
//
// In the application's window (the page's origin is "pexa:") a call is a POST to
// "ipc://localhost/<command>"; the native side hands events and channel messages to
// globalThis.__PEXA_BRIDGE__. Served by the test host over HTTP, a call is a POST to
// "/ipc/<command>" and events and channel messages arrive on the server-sent stream "/events".
// Nothing else in the page knows the difference.

export type Result<T, E> = { status: "ok"; data: T } | { status: "error"; error: E };

type ChannelMessage = { message: unknown; index: number } | { end: true; index: number };

type NativeEntry = {
  event(name: string, payload: unknown): void;
  channel(id: number, message: ChannelMessage): void;
  // A reply the window hands over by script rather than as its call's body, under the number the
  // call gave it; true once kept.
  reply?(number: number, text: string): boolean;
};

const pageLocation: Location | undefined = (globalThis as { location?: Location }).location;
const native = pageLocation?.protocol === "pexa:";

// The window this page runs in: told by the application, or read from the route under the host.
function windowLabel(): string {
  const told = (globalThis as { __PEXA_WINDOW__?: unknown }).__PEXA_WINDOW__;
  if (typeof told === "string") return told;
  const hash = pageLocation?.hash ?? "";
  if (hash === "#settings") return "settings";
  if (hash.startsWith("#practice&")) return "practice";
  return "main";
}

const client = Math.random().toString(36).slice(2) + Date.now().toString(36);

function endpoint(path: string): string {
  return pageLocation ? new URL(path, pageLocation.href).href : path;
}

// A window that answers its own calls (the practice window) installs its answers before any
// screen mounts: from then on no call leaves the page, the page raises its own events through the
// entry handed back, and events and channel messages from the native side are no longer heard.
export type PageAnswers = (command: string, args: Record<string, unknown>) => unknown;
let pageAnswers: PageAnswers | undefined;

export function answerInPage(answers: PageAnswers): NativeEntry {
  pageAnswers = answers;
  stream?.close();
  stream = undefined;
  // An event the page raises itself carries the id 0.
  return { event: (name, payload) => deliverEvent(name, payload, 0), channel: deliverChannel };
}

// A call answered inside the page: the arguments and the answer pass through JSON as they would
// over the wire, and a thrown error is a failure carrying its text.
async function answeredInPage<T>(answers: PageAnswers, command: string, args: Record<string, unknown>): Promise<T> {
  let text: string;
  try {
    const answer = await answers(command, JSON.parse(JSON.stringify(args)) as Record<string, unknown>);
    text = JSON.stringify(answer ?? null);
  } catch (e) {
    throw e instanceof Error ? e.message : String(e);
  }
  return JSON.parse(text) as T;
}

// A reply whose last field is a list of records written one after another (`field`, each record's
// first key `first`), which may be read record by record as its text comes. `each` is handed each
// record of the answer's list once, in order, before the call answers: as it is parsed, where it
// is; records of a reading given up part way (read whole instead) may have been handed before.
type Runs = { field: string; first: string; each?: (record: never) => void };

async function invoke<T>(command: string, args: Record<string, unknown>, runs?: Runs): Promise<T> {
  const value = await invokeOnce<T>(command, args, runs);
  if (runs?.each !== undefined && !handed.has(value as object)) handEach(value, runs);
  handed.delete(value as object);
  return value;
}

// The replies whose records were handed to `each` as they were parsed.
const handed = new WeakSet<object>();

function handEach(value: unknown, runs: Runs) {
  if (value === null || typeof value !== "object") return;
  const records = (value as Record<string, unknown>)[runs.field];
  if (Array.isArray(records)) for (const record of records) runs.each?.(record as never);
}

async function invokeOnce<T>(command: string, args: Record<string, unknown>, runs?: Runs): Promise<T> {
  if (pageAnswers) return answeredInPage<T>(pageAnswers, command, args);
  const name = encodeURIComponent(command);
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  let url: string;
  if (native) {
    url = `ipc://localhost/${name}`;
  } else {
    url = endpoint(`/ipc/${name}`);
    headers["X-Pexa-Client"] = client;
    headers["X-Pexa-Window"] = windowLabel();
    startStream();
  }
  // In the window a long reply may come by script, kept under the number named here, and its
  // call is then answered 204 with no body.
  const reply = native ? nextReply++ : 0;
  if (native) url += `?reply=${reply}`;
  let response: Response;
  try {
    response = await fetch(url, { method: "POST", headers, body: JSON.stringify(args) });
  } catch (e) {
    handedOver.delete(reply);
    throw e;
  }
  const kept = handedOver.get(reply);
  handedOver.delete(reply);
  if (response.status === 204 && kept === undefined) throw new Error(`${command}: unreadable reply`);
  let value: unknown;
  if (runs !== undefined && response.status === 200 && response.body !== null) {
    value = await readInRuns(response.body, runs);
    if (value === unreadable) throw new Error(`${command}: unreadable reply`);
  } else {
    const text = response.status === 204 ? (kept as string) : await response.text();
    try {
      value = text === "" ? null : JSON.parse(text);
    } catch {
      throw new Error(`${command}: unreadable reply`);
    }
  }
  if (response.status === 200 || response.status === 204) return value as T;
  if (response.status === 400) throw value;
  throw new Error(`${command}: refused (${response.status})`);
}

const unreadable = Symbol("unreadable");

// A reply's body read as it comes, its list of records `runs` parsed one record at a time once
// each record's text is in, beside the rest still on its way, rather than the whole text once it
// is all in (a season's photo sheet is some forty megabytes, its parse as long as its transfer).
// The text before the list is parsed with the list closed empty, then each record in turn; the
// value is the whole text's. Whatever does not take that shape (a record's text cut at a place
// that is not its end, a text that ends otherwise) is parsed whole, as if read whole: a record's
// text cut inside it never parses, since its own braces are not closed.
async function readInRuns(body: ReadableStream<Uint8Array>, runs: Runs): Promise<unknown> {
  const opening = `,${JSON.stringify(runs.field)}:[`;
  const between = `},{${JSON.stringify(runs.first)}:`;
  const decoder = new TextDecoder();
  const reader = body.getReader();
  const chunks: string[] = [];
  let rest = "";
  let from = 0;
  let head: Record<string, unknown> | null = null;
  const records: unknown[] = [];
  let whole = false;
  const take = (text: string) => {
    chunks.push(text);
    if (whole) return;
    rest += text;
    try {
      if (head === null) {
        const at = rest.indexOf(opening, from);
        if (at < 0) {
          from = Math.max(0, rest.length - opening.length + 1);
          return;
        }
        const end = at + opening.length;
        const value: unknown = JSON.parse(rest.slice(0, end) + "]}");
        if (value === null || typeof value !== "object" || Array.isArray(value)) throw new Error();
        head = value as Record<string, unknown>;
        rest = rest.slice(end);
        from = 0;
      }
      for (;;) {
        const at = rest.indexOf(between, from);
        if (at < 0) break;
        records.push(JSON.parse(rest.slice(0, at + 1)));
        runs.each?.(records[records.length - 1] as never);
        rest = rest.slice(at + 2);
        from = 0;
      }
      from = Math.max(0, rest.length - between.length + 1);
    } catch {
      whole = true;
    }
  };
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    take(decoder.decode(value, { stream: true }));
  }
  take(decoder.decode());
  // Set by `take`, which the compiler does not follow.
  const read = head as Record<string, unknown> | null;
  if (!whole && read !== null && rest.endsWith("]}")) {
    const last = rest.slice(0, -2);
    try {
      if (last !== "" || records.length === 0) {
        const record: unknown = last === "" ? undefined : JSON.parse(last);
        if (last !== "") {
          records.push(record);
          runs.each?.(record as never);
        }
        read[runs.field] = records;
        handed.add(read);
        return read;
      }
    } catch {
      // parsed whole below
    }
  }
  const text = chunks.join("");
  try {
    return text === "" ? null : JSON.parse(text);
  } catch {
    return unreadable;
  }
}

// Replies handed over by script, by the number their call named, until the call takes them. The
// numbers start at random, so that a reply to a call of this page before it was loaded again is
// kept under no number the page asks for.
const handedOver = new Map<number, string>();
let nextReply = Math.floor(Math.random() * 2 ** 40) + 1;

const channels = new Map<number, Channel<never>>();
let nextChannel = Math.floor(Math.random() * 0x3fffffff) + 1;

// A progress channel: values reach `onmessage` in the order the native side sent them, even
// when they arrive out of order; the channel unregisters itself at its end.
export class Channel<T> {
  readonly id: number;
  onmessage: (value: T) => void;
  #next = 0;
  #held = new Map<number, ChannelMessage>();

  constructor(onmessage?: (value: T) => void) {
    this.id = nextChannel++;
    this.onmessage = onmessage ?? (() => {});
    channels.set(this.id, this as unknown as Channel<never>);
  }

  deliver(message: ChannelMessage): void {
    if (message.index < this.#next) return;
    this.#held.set(message.index, message);
    for (;;) {
      const due = this.#held.get(this.#next);
      if (due === undefined) return;
      this.#held.delete(this.#next);
      this.#next += 1;
      if ("end" in due) {
        channels.delete(this.id);
        return;
      }
      this.onmessage(due.message as T);
    }
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

export type UnlistenFn = () => void;
export type Event<T> = { event: string; id: number; payload: T };
export type EventCallback<T> = (event: Event<T>) => void;
export type EventHandle<T> = {
  listen(handler: EventCallback<T>): Promise<UnlistenFn>;
  once(handler: EventCallback<T>): Promise<UnlistenFn>;
  emit(payload: T): Promise<void>;
};

type Listener = { handler: EventCallback<unknown>; window?: string };
const listeners = new Map<string, Map<number, Listener>>();
let nextListener = 1;

function deliverEvent(name: string, payload: unknown, raisedId?: number): void {
  const set = listeners.get(name);
  if (!set) return;
  for (const [id, listener] of [...set]) {
    if (listener.window !== undefined && listener.window !== windowLabel()) continue;
    listener.handler({ event: name, id: raisedId ?? id, payload });
  }
}

function listen(name: string, handler: EventCallback<unknown>, window?: string): UnlistenFn {
  const id = nextListener++;
  let set = listeners.get(name);
  if (!set) listeners.set(name, (set = new Map()));
  set.set(id, { handler, window });
  return () => {
    listeners.get(name)?.delete(id);
  };
}

function eventHandle<T>(name: string, window?: string): EventHandle<T> {
  return {
    async listen(handler) {
      startStream();
      return listen(name, handler as EventCallback<unknown>, window);
    },
    async once(handler) {
      startStream();
      const stop = listen(
        name,
        (event) => {
          stop();
          (handler as EventCallback<unknown>)(event);
        },
        window,
      );
      return stop;
    },
    async emit(payload) {
      deliverEvent(name, payload);
    },
  };
}

// An event the window shell sends to this window alone (a drag of files over it), by its name.
export function windowEvent<T>(name: string): EventHandle<T> {
  return eventHandle<T>(name, windowLabel());
}

type EventTable<T> = { [K in keyof T]: EventHandle<T[K]> & ((window: string) => EventHandle<T[K]>) };

function makeEvents<T extends Record<string, unknown>>(names: { [K in keyof T]: string }): EventTable<T> {
  const table: Record<string, unknown> = {};
  for (const key of Object.keys(names) as (keyof T & string)[]) {
    const name = names[key];
    const bound = (window: string) => eventHandle(name, window);
    table[key] = Object.assign(bound, eventHandle(name));
  }
  return table as EventTable<T>;
}

function deliverChannel(id: number, message: ChannelMessage): void {
  channels.get(id)?.deliver(message);
}

const entry: NativeEntry = {
  event(name, payload) {
    if (!pageAnswers) deliverEvent(name, payload);
  },
  channel(id, message) {
    if (!pageAnswers) deliverChannel(id, message);
  },
  reply(number, text) {
    handedOver.set(number, text);
    return true;
  },
};
(globalThis as { __PEXA_BRIDGE__?: NativeEntry }).__PEXA_BRIDGE__ = entry;

let stream: EventSource | undefined;
function startStream(): void {
  if (native || stream || pageAnswers || typeof EventSource === "undefined" || !pageLocation) return;
  const url = endpoint(`/events?client=${encodeURIComponent(client)}&window=${encodeURIComponent(windowLabel())}`);
  stream = new EventSource(url);
  stream.onmessage = (message: MessageEvent<string>) => {
    const item = JSON.parse(message.data) as
      | { kind: "event"; name: string; payload: unknown }
      | { kind: "channel"; id: number; message: ChannelMessage };
    if (item.kind === "event") entry.event(item.name, item.payload);
    else entry.channel(item.id, item.message);
  };
}
// The practice window answers its own calls: it never opens the stream.
if (!native && windowLabel() !== "practice") startStream();

// ---- Commands, in the command table's order ----

export const commands = {
  /** The word for this hardware that every sentence naming it uses; reads a constant, touches no state, cannot fail. */
  async deviceNoun(): Promise<string> {
    return await invoke("device_noun", {});
  },
  /** The names of the operating system's parts that sentences mention (file browser, taskbar, where the key is kept); the icon chooser is offered only where the icon can change. */
  async platformNouns(): Promise<PlatformNouns> {
    return await invoke("platform_nouns", {});
  },
  /** The photo platform's display name. */
  async providerName(): Promise<string> {
    return await invoke("provider_name", {});
  },
  /** The desktop's accent and selection colours; null under high contrast. */
  async systemColors(): Promise<SystemColors | null> {
    return await invoke("system_colors", {});
  },
  /** Whether the calling window is the one in front. */
  async windowInFront(): Promise<boolean> {
    return await invoke("window_in_front", {});
  },
  /** A symbol drawn for text of that size on a display of that scale; null where none can be. */
  async systemSymbol(name: string, pointSize: number, weight: number, scale: number): Promise<Symbol | null> {
    return await invoke("system_symbol", { name, pointSize, weight, scale });
  },
  /** Reports the services this build carries and the state of its secrets. */
  async diagnostics(): Promise<Result<Diagnostics, DiagnosticsFault>> {
    try {
      return { status: "ok", data: await invoke("diagnostics", {}) };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as DiagnosticsFault };
    }
  },
  /** What a sign-in screen should be drawing; reads and changes nothing. */
  async session(): Promise<SessionView> {
    return await invoke("session", {});
  },
  /** Whether this machine is signed in, renewing a session that is due; asked on open and focus. */
  async restoreSession(): Promise<SessionView> {
    return await invoke("restore_session", {});
  },
  /** Signs in with the platform login and password typed into the main window's form. */
  async signIn(username: string, password: string): Promise<SessionView> {
    return await invoke("sign_in", { username, password });
  },
  /** Renews the held session when it is due, and does nothing else. */
  async renewIfDue(): Promise<SessionView> {
    return await invoke("renew_if_due", {});
  },
  /** The reading of the member directory this machine holds, asking for a fresher one when it is owed; null when none is held. */
  async refreshDirectory(): Promise<DirectoryReading | null> {
    return await invoke("refresh_directory", {});
  },
  /** Releases the login this machine is using and forgets what was held for it. */
  async signOut(): Promise<SessionView> {
    return await invoke("sign_out", {});
  },
  /** The held job list narrowed by the query; asks nobody anything. */
  async jobs(query: string, today: string): Promise<JobsView> {
    return await invoke("jobs", { query, today });
  },
  /** The held job list, adopting the list this login last pulled when none is held yet. */
  async restoreJobs(query: string, today: string): Promise<JobsView> {
    return await invoke("restore_jobs", { query, today });
  },
  /** Pulls the studio's job list from the platform again; a failure shows as the view's refusal. */
  async refreshJobs(query: string, today: string): Promise<JobsView> {
    return await invoke("refresh_jobs", { query, today });
  },
  /** Where every listed job stands on this machine, and the act its row offers. */
  async holdings(): Promise<Holdings> {
    return await invoke("holdings", {});
  },
  /** What this machine has read back from other cameras: counted off the files, and the passes since launch. */
  async peerFiles(): Promise<PeersReadout> {
    return await invoke("peer_files", {});
  },
  /** Tells the Job menu which row is selected, or that none is. */
  async selectJob(job: JobKey | null): Promise<null> {
    return await invoke("select_job", { job });
  },
  /** Shows the Job menu's acts for a job at a point; a choice reaches the page as the act event. */
  async popupJobMenu(job: JobKey, x: number, y: number): Promise<null> {
    return await invoke("popup_job_menu", { job, x, y });
  },
  /** Shows a menu the page describes at a point of the calling window; answers the chosen row's id. */
  async popupMenu(entries: MenuEntry[], x: number, y: number): Promise<string | null> {
    return await invoke("popup_menu", { entries, x, y });
  },
  /** Previews the picked photos of a job, follows a new pick or closes; answers null at once. */
  async quickLook(job: JobKey, photos: string[], at: string | null, how: Look, asked: LookAsk): Promise<null> {
    return await invoke("quick_look", { job, photos, at, how, asked });
  },
  /** Says whether a photo is picked on the showing screen, enabling the File menu's preview item. */
  async offerQuickLook(offered: boolean): Promise<null> {
    return await invoke("offer_quick_look", { offered });
  },
  /** Whether the showing screen offers Edit → Search. */
  async offerSearch(offered: boolean): Promise<null> {
    return await invoke("offer_search", { offered });
  },
  /** A menu chord the page caught, pressed as the menu bar would. */
  async pressMenuItem(id: string): Promise<null> {
    return await invoke("press_menu_item", { id });
  },
  /** Whether the showing screen offers the File menu's Open Job item. */
  async offerOpenJob(offered: boolean): Promise<null> {
    return await invoke("offer_open_job", { offered });
  },
  /** Whether the inspector item may be pressed, and whether it reads Hide or Show. */
  async showInspector(offered: boolean, showing: boolean): Promise<null> {
    return await invoke("show_inspector", { offered, showing });
  },
  /** Moves the window from a press on the page's own title bar. */
  async dragWindow(): Promise<null> {
    return await invoke("drag_window", {});
  },
  /** Maximises the window, or puts it back, from a double press on that bar. */
  async zoomWindow(): Promise<null> {
    return await invoke("zoom_window", {});
  },
  /** Brings a listed job's people and codes onto this machine, sealed, and reads its mailbox once. */
  async downloadRoster(job: JobKey, progress: Channel<DownloadStep>): Promise<Downloaded> {
    return await invoke("download_roster", { job, progress });
  },
  /** Ends a job on this machine in the act its row was drawing; every refusal is an arm. */
  async finishJob(job: JobKey, control: CloseControlDto, warned: UploadLeftDto | null): Promise<Finished> {
    return await invoke("finish_job", { job, control, warned });
  },
  /** Puts an ended job back on the list as one to shoot again. */
  async reopenJob(job: JobKey): Promise<Reopened> {
    return await invoke("reopen_job", { job });
  },
  /** A job's names for the question, read once per screen and then answered from memory. */
  async subjects(job: JobKey, asked: Asked): Promise<SubjectsView> {
    return await invoke("subjects", { job, asked });
  },
  /** A job's names read again from disk for the question. */
  async rereadSubjects(job: JobKey, asked: Asked): Promise<SubjectsView> {
    return await invoke("reread_subjects", { job, asked });
  },
  /** One person's log over the held names; empty where the job's names are not held. */
  async subjectTimeline(job: JobKey, subject: string, order: SubjectOrderDto): Promise<SubjectEntryDto[]> {
    return await invoke("subject_timeline", { job, subject, order });
  },
  /** Which way this machine is set to draw a clock. */
  async hourCycle(): Promise<HourCycle> {
    return await invoke("hour_cycle", {});
  },
  /** The kept app icon choice, or null where the kept text names none. */
  async appIcon(): Promise<AppIconChoice | null> {
    return await invoke("app_icon", {});
  },
  /** The icons shipped, in the order the settings window offers them. */
  async appIcons(): Promise<AppIconRow[]> {
    return await invoke("app_icons", {});
  },
  /** Keeps the icon choice and draws it on every open window, or neither. */
  async chooseAppIcon(choice: AppIconChoice): Promise<AppIconChosen> {
    return await invoke("choose_app_icon", { choice });
  },
  /** Whether the computer is kept awake while photos upload, as this process holds it (read from its file once, at launch). */
  async keepAwake(): Promise<boolean> {
    return await invoke("keep_awake", {});
  },
  /** Keeps the choice for the next launch and holds it from now on, a running upload included, or neither where the file could not be written. */
  async chooseKeepAwake(keepAwake: boolean): Promise<KeepAwakeChosen> {
    return await invoke("choose_keep_awake", { keepAwake });
  },
  /** The photo tile size kept for every job, as a percentage (100 to 300). */
  async tileSize(): Promise<number> {
    return await invoke("tile_size", {});
  },
  /** Keeps the tile size for later launches and answers it held to 100..300, kept or not. */
  async chooseTileSize(percent: number): Promise<number> {
    return await invoke("choose_tile_size", { percent });
  },
  /** Whether the welcome greets this user at this launch. */
  async welcomeOwed(): Promise<boolean> {
    return await invoke("welcome_owed", {});
  },
  /** Notes that the welcome was continued; a failure is dropped. */
  async welcomeContinued(): Promise<null> {
    return await invoke("welcome_continued", {});
  },
  /** Whether tips are shown and which have retired. */
  async tips(): Promise<Kept> {
    return await invoke("tips", {});
  },
  /** Retires the tip for good and answers what is kept now. */
  async retireTip(tip: Tip): Promise<Kept> {
    return await invoke("retire_tip", { tip });
  },
  /** Where this machine stands with practice, for the job list's offer. */
  async guide(): Promise<Guide> {
    return await invoke("guide", {});
  },
  /** Notes that the job list's offer of practice was dismissed without opening it. */
  async declinePractice(): Promise<null> {
    return await invoke("decline_practice", {});
  },
  /** Opens the practice photo day in its own window, or brings it forward. */
  async openPractice(): Promise<null> {
    return await invoke("open_practice", {});
  },
  /** Whether the tiles can grow, and shrink. */
  async offerTileZoom(larger: boolean, smaller: boolean): Promise<null> {
    return await invoke("offer_tile_zoom", { larger, smaller });
  },
  /** The grouping kept for the job under the signed-in account, or null. */
  async groupBy(job: JobKey): Promise<string | null> {
    return await invoke("group_by", { job });
  },
  /** Keeps the job's grouping, or removes it for null. */
  async chooseGroupBy(job: JobKey, field: string | null): Promise<null> {
    return await invoke("choose_group_by", { job, field });
  },
  /** The names screen's grouping choices for View → Group By, and the one chosen. */
  async offerGroupBy(choices: string[], chosen: string | null): Promise<null> {
    return await invoke("offer_group_by", { choices, chosen });
  },
  /** The Flag rows for the selected card, or null to withdraw them. */
  async offerFlags(offer: FlagMenuOffer | null): Promise<null> {
    return await invoke("offer_flags", { offer });
  },
  /** What the Photos items may do with the photos picked now. */
  async offerPhotos(offer: PhotosOffer): Promise<null> {
    return await invoke("offer_photos", { offer });
  },
  /** Lets the held names go; the next question reads from disk. */
  async closeSubjects(): Promise<null> {
    return await invoke("close_subjects", {});
  },
  /** The login as the sign-in will use it. */
  async normalizeLogin(raw: string): Promise<string> {
    return await invoke("normalize_login", { raw });
  },
  /** Shows the system's folder picker and binds what was picked as a drop would. */
  async chooseFolder(job: JobKey, warned: UploadLeftDto | null): Promise<Chosen> {
    return await invoke("choose_folder", { job, warned });
  },
  /** Binds the dropped folders to the job, in turn; answers the job's scan state or why not. */
  async bindFolder(job: JobKey, paths: string[], warned: UploadLeftDto | null): Promise<Bound> {
    return await invoke("bind_folder", { job, paths, warned });
  },
  /** The Photo Folders sheet's reading of the job. */
  async sourceFolders(job: JobKey): Promise<Result<Folders, string>> {
    try {
      return { status: "ok", data: await invoke("source_folders", { job }) };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as string };
    }
  },
  /** Takes one attached folder out of the job, confirmed from the reading with that print. */
  async removeSourceFolder(job: JobKey, path: string, shown: string): Promise<Result<null, string>> {
    try {
      return { status: "ok", data: await invoke("remove_source_folder", { job, path, shown }) };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as string };
    }
  },
  /** Takes a changed copy off hold, as one more file of its photo or as a new photo. */
  async reviewSourcePhoto(job: JobKey, source: string, shown: string): Promise<Result<null, string>> {
    try {
      return { status: "ok", data: await invoke("review_source_photo", { job, source, shown }) };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as string };
    }
  },
  /** Opens an attached, reachable folder of the job in the file viewer. */
  async openSourceFolder(job: JobKey, path: string): Promise<Result<null, string>> {
    try {
      return { status: "ok", data: await invoke("open_source_folder", { job, path }) };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as string };
    }
  },
  /** Lets the job go of its folders and of everything read out of them. */
  async unbindFolder(job: JobKey, warned: UploadLeftDto | null): Promise<Unbound> {
    return await invoke("unbind_folder", { job, warned });
  },
  /** Scans the job's folders under the machine's one slot, sending each step; answers how it ended. */
  async scan(job: JobKey, progress: Channel<ScanStep>): Promise<Scanned> {
    return await invoke("scan", { job, progress });
  },
  /** Asks the job's running scan to stop after the file in hand. */
  async pauseScan(job: JobKey): Promise<Paused> {
    return await invoke("pause_scan", { job });
  },
  /** Asks the job's running scan to cancel, or ends its paused scan now. */
  async cancelScan(job: JobKey, warned: UploadLeftDto | null): Promise<Canceling> {
    return await invoke("cancel_scan", { job, warned });
  },
  /** Where the job's scan stands, every photo with its filing, and the calibration section; the sheet, or a part of its photos, left out where it is one of the digests the page holds. */
  async photoSheet(job: JobKey, known: string | null, parts: string[] | null, each?: (record: PhotoSheetPart) => void): Promise<PhotoSheetReply> {
    return await invoke("photo_sheet", { job, known, parts }, { field: "parts", first: "digest", each });
  },
  /** What a commit of the job would write, take out and hold back, and what a put-back reaches. */
  async commitPlan(job: JobKey): Promise<CommitReading> {
    return await invoke("commit_plan", { job });
  },
  /** Writes the job's access codes into its photos under the machine's one slot, sending each step. */
  async commitJob(job: JobKey, progress: Channel<CommitStep>): Promise<CommitOutcome> {
    return await invoke("commit_job", { job, progress });
  },
  /** Puts every photo the job's commits wrote back to its header before the first write. */
  async restoreJob(job: JobKey, progress: Channel<CommitStep>): Promise<RestoreOutcome> {
    return await invoke("restore_job", { job, progress });
  },
  /** The photos a camera body shot near a calibration pass, or on its whole day. */
  async calibrationCandidates(job: JobKey, body: string, device: string, atMs: Instant, wholeDay: boolean): Promise<PhotoRefDto[]> {
    return await invoke("calibration_candidates", { job, body, device, atMs, wholeDay });
  },
  /** Puts a picked photo through the heavier screen reading and keeps what it read. */
  async tryPhotoAsCalibration(job: JobKey, photo: string): Promise<Tried> {
    return await invoke("try_photo_as_calibration", { job, photo });
  },
  /** Keeps a time read off a phone's screen by eye and answers the offset it gives. */
  async readCalibrationByEye(job: JobKey, photo: string, device: string, hhMmSs: string): Promise<ReadByEye> {
    return await invoke("read_calibration_by_eye", { job, photo, device, hhMmSs });
  },
  /** Keeps a photo as a photo of the screen that gives no reading. */
  async designateCalibrationPhoto(job: JobKey, photo: string): Promise<Designated> {
    return await invoke("designate_calibration_photo", { job, photo });
  },
  /** Ends the hold a phone's screen puts on the cameras that photographed it. */
  async dismissScreen(job: JobKey, session: string): Promise<ScreenDismissed> {
    return await invoke("dismiss_screen", { job, session });
  },
  /** Files the photos under a person, a group or nobody, one decision line each. */
  async movePhotos(job: JobKey, photos: string[], to: MoveTargetDto | null): Promise<Moved> {
    return await invoke("move_photos", { job, photos, to });
  },
  /** Keeps the photo under the person it is drawn under, as a confirmed decision. */
  async confirmPhoto(job: JobKey, photo: string, to: string): Promise<Moved> {
    return await invoke("confirm_photo", { job, photo, to });
  },
  /** Takes back one press of a move or a confirmation. */
  async undoMove(job: JobKey, press: PressDto): Promise<Undone> {
    return await invoke("undo_move", { job, press });
  },
  /** Hides photos of the job, one line each. */
  async hidePhotos(job: JobKey, photos: string[]): Promise<Hid> {
    return await invoke("hide_photos", { job, photos });
  },
  /** Shows hidden photos of the job again. */
  async unhidePhotos(job: JobKey, photos: string[]): Promise<Hid> {
    return await invoke("unhide_photos", { job, photos });
  },
  /** The photos the job hides, those that read and those that did not. */
  async hiddenPhotos(job: JobKey): Promise<HiddenPhotosDto> {
    return await invoke("hidden_photos", { job });
  },
  /** How many of the photos the platform holds already, from the job's upload ledger. */
  async photosOnProvider(job: JobKey, photos: string[]): Promise<number> {
    return await invoke("photos_on_provider", { job, photos });
  },
  /** Raises or clears a mark on a person of the open names, in this machine's journal of the job. */
  async setFlag(job: JobKey, key: string, flag: FlagKindDto, raised: boolean): Promise<FlagWritten> {
    return await invoke("set_flag", { job, key, flag, raised });
  },
  /** Makes the photos a camera body's screen photos under a pass, reading the new ones. */
  async setCalibrationPhotos(job: JobKey, body: string, device: string, atMs: Instant, photos: string[]): Promise<SetCalibrationPhotos> {
    return await invoke("set_calibration_photos", { job, body, device, atMs, photos });
  },
  /** Downloads, verifies and puts in place the build the last check found, then restarts. */
  async installUpdate(): Promise<Installed> {
    return await invoke("install_update", {});
  },
  /** One reading of the uploads: the signed-in login's queue, a row per job, another login's waiting queue, and this launch's start timing and album rereads. */
  async uploads(): Promise<UploadsShown> {
    return await invoke("uploads", {});
  },
  /** Stops the job's upload as the screen drew it, press being the press its row named; what was uploaded stays uploaded. */
  async stopUpload(job: JobKey, press: number): Promise<Stopping> {
    return await invoke("stop_upload", { job, press });
  },
  /** Records that every fix listed for the photo of frame in the job's upload was done; one-way. */
  async markFixDone(job: JobKey, frame: string, photo: string): Promise<Marked> {
    return await invoke("mark_fix_done", { job, frame, photo });
  },
  /** Marks every listed fix done in one write (Mark All as Fixed), asking nothing first. */
  async markFixesDone(job: JobKey, fixes: FixKey[]): Promise<Marked> {
    return await invoke("mark_fixes_done", { job, fixes });
  },
  /** Clears every clearable row off the uploads popover (ended, or stopped by the photographer) and answers how many went; one in progress is passed over. */
  async clearUploads(): Promise<number> {
    return await invoke("clear_uploads", {});
  },
  /** Renames a job's unreadable upload record beside itself, so the job is held no more. */
  async setAsideUploadRecord(job: JobKey): Promise<SetAside> {
    return await invoke("set_aside_upload_record", { job });
  },
  /** Opens the job's photos page of the platform's web app in the default browser; takes a job, never an address; answers whether the system took it. */
  async showJobInProvider(job: JobKey): Promise<boolean> {
    return await invoke("show_job_in_provider", { job });
  },
  /** Opens an article of the platform's help in the default browser; takes the article, never an address; answers whether the system took it. */
  async showHelpArticle(article: Article): Promise<boolean> {
    return await invoke("show_help_article", { article });
  },
  /** The platform's name for its own tool for uploading photos by hand. */
  async manualUploadTool(): Promise<string> {
    return await invoke("manual_upload_tool", {});
  },
  /** The photo platform web app's names for its two fixing items. */
  async fixMenuItems(): Promise<FixMenuItems> {
    return await invoke("fix_menu_items", {});
  },
  /** Reads what an upload of the job would do under every album scheme, sending its progress. */
  async surveyUpload(job: JobKey, asked: boolean, fresh: boolean, progress: Channel<SurveyProgress>): Promise<Surveying> {
    return await invoke("survey_upload", { job, asked, fresh, progress });
  },
  /** Stops the survey of the job's upload that the operator asked for; answers at once. */
  async stopUploadSurvey(job: JobKey): Promise<null> {
    return await invoke("stop_upload_survey", { job });
  },
  /** Confirms what the sheet showed under one album scheme and queues the job's upload. */
  async uploadJob(job: JobKey, fields: string[], seen: string): Promise<UploadPressed> {
    return await invoke("upload_job", { job, fields, seen });
  },
  /** Sets the upload queue going again; answers at once. */
  async retryUploads(): Promise<null> {
    return await invoke("retry_uploads", {});
  },
  /** Opens the settings window, whose first section is the account. */
  async showAccount(): Promise<null> {
    return await invoke("show_account", {});
  },
  /** Whether this machine has a lid, asked of the system once per process. */
  async hasLid(): Promise<boolean> {
    return await invoke("has_lid", {});
  },
};

// ---- Events, in name order ----

export const events = makeEvents<{
  actOnTheSelectedJob: ActOnTheSelectedJob;
  flagFromMenu: FlagFromMenu;
  groupBy: GroupBy;
  guideChanged: GuideChanged;
  openDiagnostics: OpenDiagnostics;
  openJob: OpenJob;
  photosMenuPressed: PhotosMenuPressed;
  photosReread: PhotosReread;
  quickLook: QuickLook;
  quickLookShown: QuickLookShown;
  scanSlotFreed: ScanSlotFreed;
  search: Search;
  showUploadedJob: ShowUploadedJob;
  showWelcome: ShowWelcome;
  tileZoom: TileZoom;
  tipsChanged: TipsChanged;
  toggleInspector: ToggleInspector;
  updateChecked: UpdateChecked;
  updateProgress: UpdateProgress;
  uploadsChanged: UploadsChanged;
}>({
  actOnTheSelectedJob: "act-on-the-selected-job",
  flagFromMenu: "flag-from-menu",
  groupBy: "group-by",
  guideChanged: "guide-changed",
  openDiagnostics: "open-diagnostics",
  openJob: "open-job",
  photosMenuPressed: "photos-menu-pressed",
  photosReread: "photos-reread",
  quickLook: "quick-look",
  quickLookShown: "quick-look-shown",
  scanSlotFreed: "scan-slot-freed",
  search: "search",
  showUploadedJob: "show-uploaded-job",
  showWelcome: "show-welcome",
  tileZoom: "tile-zoom",
  tipsChanged: "tips-changed",
  toggleInspector: "toggle-inspector",
  updateChecked: "update-checked",
  updateProgress: "update-progress",
  uploadsChanged: "uploads-changed",
});

// ---- Constants shared with the native side ----

export const INSPECTOR_ITEM = "inspector" as const;
export const OPEN_JOB_ITEM = "open-job" as const;
export const PRACTICE_EXIT = "https://practice.pexa.invalid/exit" as const;
export const PRACTICE_FINISHED = "https://practice.pexa.invalid/finished" as const;
export const QUICK_LOOK_ITEM = "quick-look" as const;
export const SEARCH_ITEM = "search" as const;
export const ZOOM_IN_ITEM = "zoom-in" as const;
export const ZOOM_OUT_ITEM = "zoom-out" as const;

// ---- Types ----

/** Why this machine's list of accounts could not be used. */
export type AccountsFault =
  /** Something is filed there that is not the list. */
  | { fault: "damaged" }
  /** The keychain refused the read. */
  | { fault: "refused"; detail: KeychainRefusal };

/** A Job menu item or the job row's context menu was chosen: the act the selected row offers. */
export type ActOnTheSelectedJob = {
  /** What the selected row offers, which is what the press asked for. */
  act: RowOffer;
};

/** Whoever a record says appended it, as far as this machine can say. */
export type ActorDto = {
  /** The identity the appending device claimed, as the journal spells it. Never drawn. */
  id: string;
  /** The name this machine can give that identity, or null. */
  name: string | null;
};

/** The jobs queued before this one. */
export type AheadShown = {
  /** How many. */
  jobs: number;
  /** What they still have to send. */
  bytes: number;
};

/** One album that an upload under one scheme fills. */
export type AlbumShown = {
  /** Its name, as the upload gives it. */
  name: string;
  /** The job already holds an album of that name. */
  existing: boolean;
  /** That album is one for everyone with access to the job. */
  forEveryone: boolean;
  /** The plan's photos for it. */
  photos: number;
  /** Its photos filed under exactly one person once the upload is done. */
  individual: number;
  /** Its photos the upload sends. */
  new: number;
  /** Its photos on the platform that the upload changes. */
  updated: number;
  /** Its photos already on the platform as the plan wants them. */
  here: number;
  /** Its photos sitting in another album of the job. */
  elsewhere: number;
  /** The people its photos are filed under. */
  people: PersonShown[];
  /** Its group photos. */
  groupPhotos: GroupPhotosShown | null;
};

/** One of the app icons this build ships. */
export type AppIconChoice =
  | "warm-reveal"
  | "inside-out"
  | "plum-anchor";

/** What choosing an app icon came to. */
export type AppIconChosen =
  /** The windows show the choice, and the next launch draws it too. */
  | { outcome: "applied"; detail: AppIconChoice }
  /** Nothing changed on screen, and the kept choice is as before. */
  | { outcome: "refused"; detail: AppIconRefusal };

/** Why an app icon choice was not applied. */
export type AppIconRefusal =
  /** The icon file for the choice is missing or is not a usable icon. */
  | "not-shipped"
  /** No window could be asked to change. */
  | "could-not-draw"
  /** The choice could not be written down, so nothing was drawn. */
  | "could-not-keep";

/** One row of the app icon chooser. */
export type AppIconRow = {
  /** The icon. */
  choice: AppIconChoice;
  /** Its display name. */
  name: string;
};

/** The platform's help articles the page may name. */
export type Article =
  /** How many individual photos an album should hold: the learn-more link under the note about albums over 300 photos. */
  | "album-photo-limit";

/** The names screen's question. */
export type Asked = {
  /** What was typed into the search field. */
  query: string;
  /** The narrowing, broadest level first. */
  within: GroupDto[];
  /** Which half of a name leads. */
  order: SubjectOrderDto;
  /** The dimension to cut sections by. */
  groupBy: string | null;
};

/** Which section of a job list a job belongs to. */
export type BandDto =
  /** A shoot still being worked: today's, a later one, one a few days behind, or one whose day is not agreed yet. */
  | "active"
  /** A shoot far enough behind that nobody is still working it. */
  | "past";

/** Why a folder was not bound to a job. */
export type BindRefusal =
  /** Nobody is signed in. */
  | { refusal: "no-login" }
  /** More than one thing was dropped. */
  | { refusal: "several-dropped" }
  /** What was dropped (or picked) is not a folder. */
  | { refusal: "not-a-folder" }
  /** The folder could not be listed. */
  | { refusal: "could-not-be-read" }
  /** The machine's one slot is held. */
  | { refusal: "a-scan-is-running" }
  /** Photos in the folder still carry codes Pexa wrote. */
  | { refusal: "photos-still-carry-codes" }
  /** The job's upload is in progress. */
  | { refusal: "an-upload-is-in-progress" }
  /** The job's upload ledger will not read. */
  | { refusal: "the-upload-record-will-not-read" }
  /** The job's ended upload left more than was warned of. */
  | { refusal: "the-upload-left-work"; detail: UploadLeftWork }
  /** Another job already has this folder. */
  | { refusal: "bound-to-another-job"; detail: OtherJob }
  /** This job's people are not on this machine. */
  | { refusal: "no-names-for-this-job" }
  /** This machine could not keep the binding. */
  | { refusal: "could-not-be-kept"; detail: KeptWhy };

/** A camera body and how many photos it shot. */
export type BodyCountDto = {
  /** Its serial, or its model where it stamps none. */
  body: string;
  model: string;
  photos: number;
};

/** A body calibrated against two phones. */
export type BodyOnTwoDevicesDto = {
  body: string;
  devices: string[];
};

/** What the search for a body's photos of the phone's clock came to. */
export type BodyOutcomeDto =
  /** Readings that agree. */
  | { outcome: "found"; detail: FoundDto }
  /** Readings that disagree. */
  | { outcome: "contradicted"; detail: ContradictedDto }
  /** Photos near the pass, none read. */
  | { outcome: "none-decoded"; detail: NoneDecodedDto }
  /** The body shot nothing near the pass. */
  | { outcome: "nothing-shot-nearby" }
  /** It photographed another session's screen. */
  | { outcome: "foreign-code"; detail: ForeignCodeDto }
  /** The phone has no pass that day. */
  | { outcome: "no-pass-on-this-phone"; detail: NoPassDto };

/** A camera body under a pass. */
export type BodyRowDto = {
  body: string;
  model: string;
  outcome: BodyOutcomeDto;
  designated: PhotoRefDto[];
};

/** What binding a folder came to. */
export type Bound =
  /** The folder is this job's. */
  | { outcome: "bound"; detail: ScanStateDto }
  /** Nothing was bound, and why. */
  | { outcome: "refused"; detail: BindRefusal };

/** The phone's clock the photo shows. */
export type CalibrationPhotoDto = {
  passAtMs: number;
  shownMs: number;
  device: string;
  phone: string | null;
};

/** Each day's passes and each camera body's outcome. */
export type CalibrationView = {
  days: DayDto[];
  refused: BodyOnTwoDevicesDto | null;
  attention: number;
};

/** What asking for a cancel came to. */
export type Canceling =
  /** The running scan stops after the file in hand and erases or puts back what it read. */
  | { outcome: "asked" }
  /** The paused or interrupted scan is erased; the job has no folder now. */
  | { outcome: "canceled" }
  /** The job is back at its last finished scan, its photos and work kept. */
  | { outcome: "canceled-and-kept" }
  /** Nothing is being read and nothing waits to be continued. */
  | { outcome: "not-scanning" }
  /** The scan running is another job's. */
  | { outcome: "another-jobs" }
  /** Photos still carry codes Pexa wrote; nothing was erased. */
  | { outcome: "photos-still-carry-codes" }
  /** The job's upload is in progress; nothing was asked. */
  | { outcome: "an-upload-is-in-progress" }
  /** The job's upload ledger will not read. */
  | { outcome: "the-upload-record-will-not-read" }
  /** The ended upload left more than was warned of; press again with it. */
  | { outcome: "the-upload-left-work"; left: UploadLeftDto }
  /** The check whether a cancel may erase did not come back; nothing changed. */
  | { outcome: "unchanged" }
  /** The last finished scan cannot be put back; the scan can only be continued. */
  | { outcome: "only-continues" }
  /** Putting the last finished scan back failed; the scan stays unfinished. */
  | { outcome: "could-not-go-back" }
  /** What the scan read could not be removed; it stays paused. */
  | { outcome: "could-not-be-removed" };

/** What an update check came to. */
export type CheckOutcome =
  /** This build is the newest. */
  | { outcome: "up-to-date" }
  /** A newer build can be installed. */
  | { outcome: "available"; version: string }
  /** The check did not get an answer. */
  | { outcome: "could-not-check" };

/** What the folder picker came to. */
export type Chosen =
  /** A folder was chosen and bound. */
  | { outcome: "bound"; detail: ScanStateDto }
  /** The picker was dismissed. */
  | { outcome: "dismissed" }
  /** A folder was chosen and could not be bound. */
  | { outcome: "refused"; detail: BindRefusal };

/** What one photo in a chosen set of screen photos came to. */
export type ChosenPhoto =
  /** Newly chosen, and it read. */
  | { outcome: "decoded"; detail: ScreenReadDto }
  /** Newly chosen, and it would not read. */
  | { outcome: "designated" }
  /** No longer chosen: set aside. */
  | { outcome: "excluded" }
  /** Nothing was written about this photo, and why. */
  | { outcome: "refused"; detail: InputRefusal };

/** One photo of a chosen set and what became of it. */
export type ChosenPhotoDto = {
  /** The photo id. */
  photo: string;
  outcome: ChosenPhoto;
};

/** The photos whose standing the set changed. */
export type ChosenSetDto = {
  /** Newly chosen first, in the order asked; then those set aside, by id. */
  outcomes: ChosenPhotoDto[];
};

/** Which of the two acts ends a job: a claim about the job, not a preference. */
export type CloseControlDto =
  /** Nobody shot this job, so ending it is tidying. */
  | "remove-from-device"
  /** Work was recorded, so ending it claims the work is finished; also drawn when the journal will not read. */
  | "done";

/** How many photos' codes are not an answer now. */
export type CodeReadinessDto = {
  notRead: number;
  unresolved: number;
  stale: number;
  unreadable: number;
};

/** One reason the job cannot commit. */
export type CommitBlockerDto =
  /** A walk-up the platform never created. */
  | { blocker: "unbound-walk-up"; device: string; seq: number }
  /** A photo naming more people than the upload files one under. */
  | { blocker: "over-subject-ceiling"; frame: string; named: number; ceiling: number }
  /** The merged log cannot be trusted here. */
  | { blocker: "integrity"; finding: FindingDto };

/** What a commit came to. */
export type CommitOutcome =
  /** The pass ran over the photos. */
  | { outcome: "written"; detail: CommitWritten }
  /** The gate refused the job; nothing was written. */
  | { outcome: "blocked"; detail: CommitReadinessDto }
  /** Nothing was attempted. */
  | { outcome: "refused"; detail: CommitRefusal };

/** What the job's commit would come to, counted. */
export type CommitReadinessDto = {
  /** Photos with at least one row of the plan. */
  frames: number;
  /** Rows of the plan. */
  deliveries: number;
  /** Distinct people across the rows. */
  subjects: number;
  /** Files the commit writes codes into. */
  codeFrames: number;
  /** Photos held out over the code limit. */
  overCodeLimit: OverCodeLimitDto | null;
  /** Rows the operator decided. */
  adjudicated: number;
  /** Phones whose events the log holds for the job. */
  devices: number;
  /** Why the job cannot commit. */
  blockers: CommitBlockerDto[];
  /** Raw photos the commit would write into. */
  notJpeg: string[];
  /** Findings that inform without blocking. */
  informational: number;
  /** Files carrying a write of Pexa's. */
  committed: number;
  /** Files to write that do not carry their codes. */
  toWrite: number;
  /** Files carrying a write the commit would take out. */
  toReset: number;
  /** Where each photo's own code stands. */
  codes: CodeReadinessDto;
};

/** What a commit of the job would do, and what a put-back reaches. */
export type CommitReading = {
  /** Files carrying a write of Pexa's. */
  committed: number;
  /** The reading, or why none could be made. */
  reading: Reading;
};

/** Why no reading of the job could be made; nothing was attempted. */
export type CommitRefusal =
  /** Nobody is signed in. */
  | { refusal: "no-login" }
  /** No folder is bound to the job. */
  | { refusal: "no-folder" }
  /** A folder is bound and no scan of it has finished. */
  | { refusal: "not-scanned" }
  /** The machine's one slot is held for this job. */
  | { refusal: "a-scan-is-running" }
  /** The job's people are not on this machine. */
  | { refusal: "no-names-for-this-job" }
  /** The key the names are kept under could not be reached. */
  | { refusal: "no-key" }
  /** Nothing says whom any photo shows. */
  | { refusal: "nothing-recorded" }
  /** Some photos' own codes are not yet an answer. */
  | { refusal: "codes-not-read"; codes: CodeReadinessDto }
  /** The index, journals or names would not read. */
  | { refusal: "could-not-be-read" }
  /** A camera was calibrated against two phones. */
  | { refusal: "not-calibrated"; body: string }
  /** The codes could not be asked for and none are sealed here. */
  | { refusal: "no-codes" }
  /** The platform reads nothing off a photo. */
  | { refusal: "nothing-to-write-into" }
  /** People with no code, or more than one. */
  | { refusal: "without-a-code"; without: string[]; several: string[] }
  /** Raw photos the plan delivers. */
  | { refusal: "not-jpeg"; frames: string[] };

/** What a commit or a put-back says while it runs. */
export type CommitStep =
  /** The plan is being read and the codes joined to it. */
  | { step: "preparing" }
  /** Files attempted during a commit. */
  | { step: "written"; detail: StepCount }
  /** Photos tried during a put-back. */
  | { step: "put-back"; detail: StepCount };

/** What a commit that ran over the photos came to. */
export type CommitWritten = {
  /** Photos that now carry their codes. */
  written: number;
  /** Photos a write was taken back out of. */
  putBack: number;
  /** Photos that could not be written or put back. */
  refused: FrameRefusalDto[];
  /** Some photos could not be written because their disk takes no writes (a card locked). */
  readOnly: boolean;
  /** Photos left alone because a copy beside them on a card may share their data. */
  sharing: string[];
  /** When the sealed codes used were fetched. */
  codesAsOfMs: number | null;
  /** Photos held out over the code limit. */
  overCodeLimit: OverCodeLimitDto | null;
};

/** The kind of file. */
export type ContainerDto =
  | "jpeg"
  | "png"
  | "tiff"
  | "cr3";

/** The readings that disagree. */
export type ContradictedDto = {
  photos: PhotoRefDto[];
};

/** The day of a shoot, as the page draws one. */
export type Day = {
  /** The year. */
  year: number;
  /** The month, 1 to 12. */
  month: number;
  /** The day of the month. */
  day: number;
  /** Days from the shoot to today, negative before it; null where today could not be read. */
  daysAgo: number | null;
};

/** A day with calibration passes. */
export type DayDto = {
  day: string;
  passes: PassDto[];
};

/** What designating a photo as the screen came to. */
export type Designated =
  /** Kept. */
  | { outcome: "kept" }
  /** Not kept, and why. */
  | { outcome: "refused"; detail: InputRefusal };

/** This machine's device key, or why this readout has none to show. */
export type DeviceKeyStatus =
  /** The public half of the device key, as it is told to a service. */
  | { state: "filed"; message: string }
  /** Nothing is filed, because nothing has needed one yet. */
  | { state: "not-yet" }
  /** The keychain refused, in one of the ways it can. */
  | { state: "refused"; message: KeychainRefusal };

/** What this build is, and what it talks to. */
export type Diagnostics = {
  /** This build's own version, the one the updater compares a manifest against. */
  appVersion: string;
  /** The version of the linked matching core. */
  coreVersion: string;
  /** Whether this build checks for a newer one, where, and if not why not. */
  updates: UpdateChecking;
  /** The backend service this build talks to and leaves its journals with. */
  apiUrl: string;
  /** How this launch's roster-key mint ended. */
  rosterKey: RosterKeyStatus;
  /** What this launch's retention pass did; null while it is still running. */
  retention: PassStatus | null;
  /** The public half of the key this machine signs as, or why it has none. */
  deviceKey: DeviceKeyStatus;
  /** What this machine can put a name to on other cameras; null where it holds no directory. */
  colleagues: DirectoryReading | null;
  /** Every job of the signed-in login pointed at a folder, with what its last walk passed over. */
  scans: ScanCountsDto[];
  /** The last thing the scan pass was unable to keep, in the system's own words. */
  lastScanFault: string | null;
};

/** Why this readout could not be assembled at all. */
export type DiagnosticsFault =
  /** The thread the mint runs on ended without reporting. */
  | { fault: "mint-never-answered" };

/** What this machine can say of the colleagues it can name: counts and instants, never a name. */
export type DirectoryReading = {
  /** Distinct people the directory names. */
  people: number;
  /** Of those, people with no live membership left. */
  former: number;
  /** When the directory was issued. */
  issuedAtMs: number;
  /** The last instant it may be read. */
  expiresAtMs: number;
};

/** The subjects are on this machine, sealed. */
export type DownloadKept = {
  /** How many people the sealed file holds. */
  subjects: number;
  /** What reading the job's mailbox came to. */
  journals: Journals;
  /** Whether the codes were fetched and sealed. */
  codes: boolean;
  /** How many photos this download took the name from. */
  noLongerMatching: number;
};

/** Which leg of a roster download is running. */
export type DownloadStep =
  /** The platform is being asked for the people on this job. */
  | { step: "subjects" }
  /** The people are sealed here and their codes are being asked for. */
  | { step: "codes" }
  /** The job's mailbox is being read back. */
  | { step: "journals" };

/** What a roster download came to. */
export type Downloaded =
  /** The subjects are on this machine, sealed. */
  | { outcome: "kept"; detail: DownloadKept }
  /** Nothing was downloaded, and why. */
  | { outcome: "refused"; detail: RosterRefusal }
  /** The login changed underneath the pull; nothing was written. */
  | { outcome: "somebody-elses-now" };

/** A queue of another login, held on this machine. */
export type ElsewhereShown = {
  /** The other login as typed at its sign-in; null where unknown. */
  login: string | null;
  /** Number of jobs waiting in that queue. */
  jobs: number;
  /** That queue's jobs in running order; empty while nobody is signed in. */
  rows: UploadRow[];
};

/** One appearance's colours, with the window in front and without. */
export type Emphases = {
  /** While the window is in front. */
  key: Swatch;
  /** While it is not. */
  unemphasized: Swatch;
};

/** One event of a device's log for the job. */
export type EventRefDto = {
  device: string;
  seq: number;
};

/** A photo that did not upload in the run under way, and why. */
export type FailedShown = {
  /** The frame, the photo as the scan names it. */
  frame: string;
  /** Why it failed. */
  why: FailureShown;
  /** The names of the people it is filed under; empty where it is filed under nobody or they cannot all be named. */
  people: string[];
  /** It goes as a group photo, filed under nobody. */
  group: boolean;
};

/** Why a photo failed. */
export type FailureShown =
  /** The platform refused the photo; the HTTP status of the refusal. */
  | { failure: "refused"; status: number }
  /** The photo's bytes were never sent: its file would not read, or a code could not be cut out of it. */
  | { failure: "not-sent"; refusal: string }
  /** The file could not be read while it was being uploaded. */
  | { failure: "unreadable" }
  /** The photo reached the platform but could not be filed under its people; 0 where there was no status. */
  | { failure: "not-filed"; status: number }
  /** The photo's filings could not be read back from the platform. */
  | { failure: "filings-will-not-read" }
  /** The upload was never answered; the status recorded with it. */
  | { failure: "never-answered"; status: number }
  /** The photo did not settle on the platform. */
  | { failure: "did-not-settle" }
  /** Where the photo stands on the platform could not be told. */
  | { failure: "unplaced" };

/** Where the photo falls among the taps. */
export type FallsDto = {
  before: FallsEdgeDto;
  tap: FallsTapDto;
  after: FallsEdgeDto;
  bandMs: number;
  resumes: number[];
};

/** What lies on one side of the photo's tap. */
export type FallsEdgeDto =
  /** Another tap. */
  | { edge: "tap"; atMs: number; names: TapNamesDto }
  /** The recording's start or stop. */
  | { edge: "session"; atMs: number | null };

/** A tap. */
export type FallsTapDto = {
  atMs: number;
  names: TapNamesDto;
};

/** One branch of the narrowing menu. */
export type FilterOptionDto = {
  /** The steps selecting it, broadest first. */
  path: GroupDto[];
  /** The branches one level below, as indices. */
  deeper: number[];
  /** How many people it selects. */
  subjects: number;
};

/** What the merge of the journals found. */
export type FindingDto =
  /** Positions that never arrived. */
  | { finding: "seq-gap"; device: string; missingFrom: number; missingThrough: number }
  /** The session never declared itself done. */
  | { finding: "missing-session-end"; device: string }
  /** The terminus promised positions that never arrived. */
  | { finding: "truncated-session"; device: string; missingFrom: number; missingThrough: number }
  /** Events landed after the terminus. */
  | { finding: "events-after-session-end"; device: string; endSeq: number; lastSeq: number }
  /** The session declared itself done more than once. */
  | { finding: "repeated-session-end"; device: string; at: number[] }
  /** The terminus cannot count its own run. */
  | { finding: "inconsistent-session-end"; device: string; endSeq: number; lastSeq: number }
  /** One position answered more than one way. */
  | { finding: "contested-seq"; device: string; seq: number; variants: number }
  /** A retraction of an event that never arrived. */
  | { finding: "dangling-supersession"; device: string; event: EventRefDto; target: EventRefDto }
  /** One tap corrected two ways. */
  | { finding: "branched-supersession"; target: EventRefDto; superseders: EventRefDto[] }
  /** A retraction aimed at something that is not a tap. */
  | { finding: "misdirected-supersession"; device: string; event: EventRefDto; target: EventRefDto }
  /** A correction by somebody other than the tap's author. */
  | { finding: "supersession-across-actors"; device: string; event: EventRefDto; target: EventRefDto }
  /** A walk-up bound to two subjects. */
  | { finding: "contested-binding"; provisional: EventRefDto; subjects: number[] }
  /** A binding written by a device other than the one that minted the reference. */
  | { finding: "foreign-binding"; binder: string; provisional: EventRefDto };

/** What ending a job on this machine came to. */
export type Finished =
  /** The job is ended and its subjects are off this machine. */
  | { outcome: "removed" }
  /** The job is ended and its subjects stay until its work has left. */
  | { outcome: "subjects-stay-for-now" }
  /** The control was drawn against a state the job is no longer in; nothing changed. */
  | { outcome: "stale"; detail: FinishedStale }
  /** The job is ended and some of its subjects are still on this machine. */
  | { outcome: "ended-but-holding" }
  /** Nothing was ended and nothing was destroyed. */
  | { outcome: "could-not-end-it" }
  /** A roster download is running; nothing changed. */
  | { outcome: "a-download-is-running" }
  /** The machine's one slot is held; nothing changed. */
  | { outcome: "a-scan-is-running" }
  /** This job's upload is in progress; nothing changed. */
  | { outcome: "an-upload-is-in-progress" }
  /** This job's upload ledger will not read; nothing changed. */
  | { outcome: "the-upload-record-will-not-read" }
  /** The ended upload left more than was warned of; nothing changed. */
  | { outcome: "the-upload-left-work"; detail: UploadLeftDto };

/** What the job draws now. */
export type FinishedStale = {
  /** The control the job draws now. */
  now: CloseControlDto;
};

/** One fix as a screen hands it back to be marked done. */
export type FixKey = {
  /** The frame the fix is listed for. */
  frame: string;
  /** The platform's id of the photo. */
  photo: string;
};

/** The fix a photo needs, each person by name. */
export type FixKindShown =
  /** Move the photo from the person it is filed under and should not be to the person it belongs to. */
  | { fix: "move"; from: string | null; to: string | null }
  /** Replace the code of the photo's only person, who should not be there, by the code of to. */
  | { fix: "replace-code"; from: string | null; to: string | null }
  /** Delete the photo from the platform; why says what is wrong where it stands. */
  | { fix: "delete"; why: WrongShown }
  /** The photo may be a duplicate. */
  | { fix: "maybe-duplicate" };

/** The photo platform's web-app words for the menu items with which a photo to fix is put right. */
export type FixMenuItems = {
  /** The item that moves one of a photo's codes to another person's. */
  movePhoto: string;
  /** The item that files a photo under another code. */
  addCode: string;
};

/** A photo to fix in the platform's web app. */
export type FixShown = {
  /** The frame, as the scan names it. */
  frame: string;
  /** The platform's id of the photo; a mark of the fix done hands it back. */
  photo: string;
  /** The photo's name in its album. */
  name: string;
  /** The fix it needs. */
  fix: FixKindShown;
  /** It is a group photo. */
  group: boolean;
  /** Its place among its job's fixes, done or not; the list is drawn in this order. */
  listed: number;
};

/** A press of one of the Flag rows on its way to the page that wrote the offer, the job and the row key riding with it so that the page decides about the card the offer was for. */
export type FlagFromMenu = {
  job: JobKey;
  key: string;
  flag: FlagKindDto;
  raised: boolean;
};

/** What an operator marked against somebody who was in front of the camera, or who was not. */
export type FlagKindDto =
  /** They were not there. */
  | "absent"
  /** Somebody should look at what was taken. */
  | "needs-review"
  /** Their eyes were closed. */
  | "eyes-closed"
  /** They are owed another go. */
  | "reshoot-requested";

/** What the names screen offers for the Flag submenu, for one card of one job. */
export type FlagMenuOffer = {
  job: JobKey;
  key: string;
  rows: FlagMenuRow[];
};

/** One Flag item: which flag, whether a press raises it (false clears it), its text and whether it may be pressed. */
export type FlagMenuRow = {
  flag: FlagKindDto;
  raised: boolean;
  title: string;
  enabled: boolean;
};

/** Whether a mark reached the disk. */
export type FlagWritten =
  /** The mark is on disk; the re-read says what it comes to. */
  | { outcome: "saved" }
  /** Nobody or no time to write it as; nothing was written. */
  | { outcome: "unavailable"; detail: WhyNoMark }
  /** The mark was not kept; trying again is the remedy. */
  | { outcome: "not-saved" };

/** Whether marks can be made here. */
export type FlagsOffer =
  /** Marks can be raised and cleared here. */
  | { offer: "offered" }
  /** They cannot; `why` says so in one sentence. */
  | { offer: "not-offered"; detail: WhyNoMark };

/** One photo on its way now. */
export type FlyingShown = {
  /** The photo's id, as the scan names the frame. */
  frame: string;
  /** Bytes of its body given to the network so far. */
  sent: number;
  /** Length of its body. */
  size: number;
  /** The names of the people it is filed under. */
  people: string[];
  /** It goes up as a group photo filed under nobody. */
  group: boolean;
};

/** One attached folder. */
export type Folder = {
  /** The folder's path as display text. */
  path: string;
  /** Whether it is a reachable folder now. */
  available: boolean;
  /** The job's files under it. */
  files: number;
  /** Files under it that Pexa wrote codes to. */
  recovery: number;
};

/** A job's attached folders and changed copies. */
export type Folders = {
  /** The attached folders. */
  roots: Folder[];
  /** The changed copies on hold. */
  holds: HeldSource[];
  /** The fingerprint a change confirmed from this reading carries. */
  print: string;
  /** Files under the attached folders. */
  physicalFiles: number;
  /** Distinct visible photos among them. */
  logicalPhotos: number;
};

/** The photo and the session it shows. */
export type ForeignCodeDto = {
  photo: PhotoRefDto;
  session: string;
};

/** A phone screen of another session. */
export type ForeignScreenDto = {
  session: string;
  holding: boolean;
};

/** The body's clock reading. */
export type FoundDto = {
  photos: PhotoRefDto[];
  offsetMs: number;
  windowMs: number;
  typed: boolean;
  secondUndecoded: PhotoRefDto | null;
};

/** The folders are listed. */
export type FoundStep = {
  /** Files accepted. */
  photos: number;
  /** "_original" backups skipped. */
  skippedBackups: number;
  /** Other files skipped. */
  skippedOther: number;
  /** Sub-folders that could not be listed. */
  unreadableDirs: number;
};

/** One photo a pass could not write or put back. */
export type FrameRefusalDto = {
  /** The photo as the scan named it. */
  frame: string;
  /** Why. */
  why: FrameWhyDto;
};

/** One photo of a person (or of the group row), as the outline's tiles draw it. */
export type FrameShown = {
  /** The frame, by the scan's name. */
  frame: string;
  /** What the upload does with it. */
  state: PhotoShown;
};

/** The filing of one photo. */
export type FrameStatusDto =
  /** Inside one subject's interval, clear of both edges. */
  | "assigned"
  /** Near a tap, and settled onto one side of it by the photos around it; filed with that side's subject. */
  | "boundary"
  /** Filed by the code in the file: no tap could reach it, or the taps near it could not choose and the code names one of them. */
  | "tagged"
  /** Near a tap, and the photos around it could not say which side it belongs to; filed with nobody until somebody looks. */
  | "undecided"
  /** The code in the file names someone the taps do not; filed with nobody until somebody looks. */
  | "tag-disagrees"
  /** The code in the file names nobody on the roster; filed with nobody until somebody looks. */
  | "unknown-tag"
  /** Shot before the first tap of its partition. */
  | "before-first-tap"
  /** Its camera body has no clock offset in force at the shutter instant. */
  | "uncalibrated"
  /** Landed in the interval of a retracted tap. */
  | "voided-subject"
  /** Landed in the interval of a tap the log disagrees with itself about. */
  | "unresolved-subject"
  /** Its interval spans a journal sequence number that never arrived. */
  | "missing-taps"
  /** A photograph of a phone's clock screen, not of a subject. */
  | "calibration-frame"
  /** Only its code would file it, and its camera photographed the screen of a phone whose log is not here. */
  | "awaiting-phone-log";

/** Why one photo was refused. */
export type FrameWhyDto =
  /** Something else wrote the file since Pexa last saw it. */
  | { why: "changed-since" }
  /** The kept header is missing or does not rebuild the file. */
  | { why: "no-way-back" }
  /** Not a JPEG or PNG file the writer can write into. */
  | { why: "not-writable" }
  /** The file carries a code the write cannot take out. */
  | { why: "carries-another-code" }
  /** The metadata would not read and something in it spells the code prefix. */
  | { why: "not-checked" }
  /** The file is not where it was. */
  | { why: "gone" }
  /** The disk refused. */
  | { why: "could-not-be-written" };

/** View → Group By: the names screen's grouping. */
export type GroupBy = {
  /** The dimension chosen, null for one list. */
  field: string | null;
};

/** One group a photo may be filed under. */
export type GroupDestinationDto = {
  /** The group. */
  group: GroupReadingDto;
  /** What the narrowing does to it. */
  narrowed: GroupNarrowedDto;
};

/** One value of one subdivision of a roster: the pair a narrowing is made of. */
export type GroupDto = {
  /** Which subdivision: the photo platform's own dimension name, passed through untranslated. */
  field: string;
  /** Which of its values. */
  value: string;
};

/** What the standing narrowing does to a group's card. */
export type GroupNarrowedDto =
  /** Every level is about this group and it is within all of them, or nothing is narrowed. */
  | "kept"
  /** Within every level about it, while some level is about another dimension. */
  | "other"
  /** Outside a level about it. */
  | "hidden";

/** An album's group photos, drawn as a person's row but filed under nobody. */
export type GroupPhotosShown = {
  /** The photos, in the album's order. */
  frames: FrameShown[];
  /** Photos the upload sends. */
  new: number;
  /** Photos on the platform that the upload changes, wherever they sit. */
  updated: number;
  /** The other album some of the photos sit in. */
  elsewhere: string | null;
};

/** A group as a photo filed under it reads. */
export type GroupReadingDto =
  /** The group on the names held now. */
  | { reading: "resolved"; key: string; field: string; dimension: string; value: string; scope: SectionScopeDto; scopeField: string | null };

/** Why a group names nothing on the names held now. */
export type GroupUnresolvedDto =
  /** The person it was named by is not on the names. */
  | "anchor-absent"
  /** The names offer no such grouping. */
  | "field-not-offered"
  /** The person holds no value there. */
  | "no-value";

/** Where this machine stands with the practice photo day. */
export type Guide = {
  /** Practice has been opened, from the menu or the jobs list's offer. */
  opened: boolean;
  /** Its lesson reached its last step. */
  finished: boolean;
  /** The jobs list's offer was dismissed without opening it. */
  declined: boolean;
};

/** Where this machine stands with practice has changed. */
export type GuideChanged = {
  /** What is stored now. */
  guide: Guide;
};

/** A phone screen photographed whose journal is not here. */
export type HeldScreenDto = {
  session: string;
  body: string;
  shotAtMs: number | null;
};

/** A changed copy on hold. */
export type HeldSource = {
  /** Its tile's address, where known. */
  thumbnail: string | null;
  /** Its key in the catalog. */
  id: string;
  /** Its path as display text. */
  path: string;
};

/** What a hide or an unhide came to. */
export type Hid =
  /** Every photo named is hidden, or shown again. */
  | { outcome: "done"; detail: HidDto }
  /** Nothing was written, and why. */
  | { outcome: "refused"; detail: HideRefusal };

/** The lines a hide or an unhide kept. */
export type HidDto = {
  /** Distinct photos, one line each. */
  count: number;
};

/** The photos the operator hid in one job. */
export type HiddenPhotosDto = {
  /** Those that read, in shutter order. */
  photos: PhotoRefDto[];
  /** Those that yielded no reading, by id. */
  unreadable: UnreadableDto[];
};

/** Why a hide or an unhide wrote nothing. */
export type HideRefusal =
  /** Nobody is signed in. */
  | { refusal: "no-login" }
  /** No folder is bound. */
  | { refusal: "no-folder" }
  /** The first photo named not in the state the change needs. */
  | { refusal: "no-such-photo"; photo: string }
  /** The index or the hidden record could not be read. */
  | { refusal: "could-not-be-read" }
  /** The lines could not be kept. */
  | { refusal: "could-not-be-kept"; why: string }
  /** The slot is held for this job. */
  | { refusal: "slot-held"; by: SlotHolder }
  /** The job's upload runs, or its record will not read. */
  | { refusal: "uploading" };

/** What the job list needs to say what this machine holds. */
export type Holdings = {
  /** This reading's number: higher is later. */
  reading: number;
  /** One per listed job, in list order. */
  jobs: JobHolding[];
  /** Whether this machine could not list what it keeps at all. */
  couldNotBeRead: boolean;
};

/** What the reader's own settings say a clock looks like. */
export type HourCycle =
  /** Nothing is forced, so the region decides. */
  | "by-region"
  /** A 24-hour clock, whatever the region would have drawn. */
  | "twenty-four-hour"
  /** A 12-hour clock, whatever the region would have drawn. */
  | "twelve-hour";

/** Where a symbol's ink lies inside its image, in pixels. */
export type Ink = {
  /** The first column inked. */
  left: number;
  /** The first row inked. */
  top: number;
  /** The last column inked. */
  right: number;
  /** The last row inked. */
  bottom: number;
};

/** Why something the operator told the calibration was not taken. */
export type InputRefusal =
  /** Nobody is signed in. */
  | { refusal: "no-login" }
  /** No folder is bound to the job: its scan state does not read. */
  | { refusal: "no-folder" }
  /** A photo named is not in the job's photo index. */
  | { refusal: "no-such-photo" }
  /** The photo, or what the command had to read about it, could not be read. */
  | { refusal: "could-not-be-read" }
  /** This machine could not keep the input. */
  | { refusal: "could-not-be-kept"; why: string }
  /** The slot is held for this job by work other than an upload. */
  | { refusal: "a-scan-is-running" }
  /** The phone's time zone is not known, so a typed time cannot be placed. */
  | { refusal: "zone-unknown" }
  /** What was typed is not a time. */
  | { refusal: "not-a-time" }
  /** The device named is not a phone on this job. */
  | { refusal: "not-a-phone-on-this-job" };

/** Why an install did not happen. */
export type InstallRefusal =
  /** No newer build is held. */
  | { refusal: "nothing-to-install" }
  /** The slot is held or photos are uploading. */
  | { refusal: "a-scan-is-running" }
  /** The build did not arrive whole and signed; nothing changed. */
  | { refusal: "could-not-download" }
  /** The build arrived and could not be put in place. */
  | { refusal: "could-not-install" };

/** What pressing Install came to. */
export type Installed =
  /** The new build is in place and the application is reopening as it. */
  | { outcome: "restarting" }
  /** Nothing was installed. */
  | { outcome: "refused"; detail: InstallRefusal };

/** An instant in milliseconds since 1970, as a command argument. */
export type Instant = number;

/** One job, as what this machine holds for it. */
export type JobHolding = {
  /** The job's id. */
  job: number;
  /** Where the job stands on this machine. */
  state: StandingDto;
  /** How many people it has. */
  subjects: SubjectsDto | null;
  /** When the roster held here was pulled. */
  pulledAtMs: number | null;
  /** When somebody ended the job, where a marker says so. */
  closedAtMs: number | null;
  /** Which act ended it. */
  closedBy: CloseControlDto | null;
  /** The one act the row has left to offer. */
  offer: RowOffer | null;
  /** Whether the job can be opened into its own screen. */
  openable: boolean;
  /** Whether a colleague's journal pulled here holds taps for it. */
  colleaguesTaps: boolean;
};

/** The studio's own id for a job (the photo platform's job number), as a command argument. */
export type JobKey = number;

/** One job, as a row of the job list needs it. */
export type JobRow = {
  /** The job's id: the row's key. */
  id: number;
  /** The line the row leads with. */
  lead: string;
  /** The job's name when the lead is its client's, else empty. */
  detail: string;
  /** The row's section. */
  band: BandDto;
  /** The day of the shoot; null when none is set. */
  day: Day | null;
  /** How many people the studio expects: a planning figure. */
  expected: number | null;
};

/** Why the last pull of the job list came to nothing. */
export type JobsRefusal =
  /** Nothing answered, or what answered asked to be asked again later. */
  | "could-not-reach"
  /** The studio login was not accepted, or does not reach these records. */
  | "would-not-accept-the-login"
  /** An answer arrived that this build cannot use, and waiting will not change it. */
  | "nothing-here-mends-it";

/** Everything the job list screen draws, for the query it answers. */
export type JobsView = {
  /** The rows the query finds, in the held order. */
  rows: JobRow[];
  /** How many jobs the list holds before the query. */
  held: number;
  /** When the held list was asked for; null until a list is held. */
  pulledAtMs: number | null;
  /** Why the last pull came to nothing. */
  refusal: JobsRefusal | null;
  /** The query answered, as it was given. */
  query: string;
};

/** What the journal half of a download came to. */
export type Journals =
  /** A pass ran over the job's mailbox. */
  | { outcome: "read"; detail: PullReport }
  /** The store this pass would write could not be opened. */
  | { outcome: "not-opened"; detail: MailboxNotOpened }
  /** No pull was attempted at all, and why. */
  | { outcome: "not-asked"; detail: NotAsked };

/** What reading the phones' journals came to. */
export type JournalsDto = {
  journals: JournalsStateDto;
};

/** What the journals beside the roster came to. */
export type JournalsRead =
  /** No colleague's journal with anything in it is on this machine. */
  | { state: "nothing-here" }
  /** The journals were read. */
  | { state: "read"; unnamed: number }
  /** A journal would not read. */
  | { state: "could-not-be-read" };

/** What reading the phones' journals came to. */
export type JournalsStateDto =
  /** No phone's journal of the job holds anything. */
  | "nothing-here"
  /** The journals were read. */
  | "read"
  /** The journals would not read. */
  | "could-not-be-read";

/** What became of a keep-awake choice. */
export type KeepAwakeChosen =
  /** Stored for the next launch and held from now on. */
  | "kept"
  /** The choice could not be written down, so nothing changed. */
  | "could-not-keep";

/** Which tips are done with, and whether tips are shown. */
export type Kept = {
  /** Show Tips is off. */
  hidden: boolean;
  /** Every tip dismissed or acted on. */
  retired: Tip[];
};

/** What the filesystem said, for Diagnostics. */
export type KeptWhy = {
  why: string;
};

/** A move out of an older store did not settle. */
export type KeychainNotMoved = {
  /** The system's code, where there is one. */
  status: number | null;
};

/** Why this machine was not given a secret it needs; its numbers are codes, never sentences. */
export type KeychainRefusal =
  /** The system refused an add, a read, a replacement or a removal. */
  | { fault: "refused"; detail: KeychainRefused }
  /** Something of the wrong size is filed under the name, and was left alone. */
  | { fault: "wrong-size"; detail: KeychainWrongSize }
  /** Something is filed and cannot be read back. */
  | { fault: "unreadable"; detail: KeychainUnreadable }
  /** The system would not supply the randomness a new secret is drawn from. */
  | { fault: "no-entropy" }
  /** What is filed is not a key this machine can sign with. */
  | { fault: "not-a-key" }
  /** The call did not finish; whether it took effect is not known. */
  | { fault: "did-not-finish" }
  /** A move out of an older store did not settle. */
  | { fault: "not-moved"; detail: KeychainNotMoved }
  /** This platform has no secret store in this version. */
  | { fault: "unsupported" }
  /** No keychain answered on this machine, so nothing can be filed or read back. */
  | { fault: "no-keychain" };

/** The system refused an add, a read, a replacement or a removal. */
export type KeychainRefused = {
  /** The system's code. */
  status: number;
};

/** Something is filed and cannot be read back. */
export type KeychainUnreadable = {
  /** The system's code. */
  status: number;
};

/** Something of the wrong size is filed under the name, and was left alone. */
export type KeychainWrongSize = {
  /** Bytes filed. */
  filed: number;
  /** Bytes expected. */
  expected: number;
};

/** What the passes since launch came to. */
export type LastPass = {
  /** Every pass resumed where it left off. */
  resumedWhole: boolean;
  /** Some pass stopped at its page ceiling. */
  endedAtThePageCeiling: boolean;
  /** Every stranded peer, in job order. */
  stranded: StrandedInJob[];
  /** When the oldest of those passes was asked for. */
  observedAtMs: number;
};

/** A photo that an ended upload left undone. */
export type LeftShown = {
  /** The frame, the photo as the scan names it. */
  frame: string;
  /** Why, where the ledger says; null where it names no reason. */
  why: FailureShown | null;
  /** The names of the people it is filed under; empty where it is filed under nobody or they cannot all be named. */
  people: string[];
  /** It goes as a group photo, filed under nobody. */
  group: boolean;
};

/** What a press, a pick or a screen closing asks of the preview. */
export type Look =
  /** A press: show the photos, or close the preview where it is up. */
  | "toggle"
  /** The pick moved: show the new photos where the preview is up. */
  | "follow"
  /** The pick emptied, or the screen that raised it is going away. */
  | "close";

/** Where a quick-look ask stands in the asking page's order. */
export type LookAsk = {
  /** Drawn once per load of the page. */
  page: number;
  /** Counted up from 1 per ask of that load. */
  seq: number;
};

/** Why a job's mailbox could not be opened for reading. */
export type MailboxNotOpened =
  /** Another pull holds this job's peer files. */
  | "already-being-read"
  /** The journal directory, its lock or its peer sidecars would not read. */
  | "could-not-be-read"
  /** The cursor reset a damaged store is owed could not be written. */
  | "could-not-be-stored";

/** What marking a photo's fixes done came to. */
export type Marked =
  /** The mark is in the ledger; the row is drawn fixed once it is read again. */
  | { outcome: "marked" }
  /** What was handed back is not a photo's id. */
  | { outcome: "not-a-photo" }
  /** No login is signed in. */
  | { outcome: "no-login" }
  /** The ledger could not be written. */
  | { outcome: "not-kept" };

/** One row of a menu the page asks for. */
export type MenuEntry =
  /** A row that can be chosen. */
  | { kind: "item"; id: string; title: string; enabled: boolean; checked: boolean | null; symbol: string | null; subtitle: string | null }
  /** A rule between groups of rows. */
  | { kind: "separator" }
  /** A title over the rows below it, which cannot be chosen. */
  | { kind: "header"; title: string }
  /** A row that opens more rows. */
  | { kind: "submenu"; title: string; symbol: string | null; checked: boolean | null; entries: MenuEntry[] };

/** Why a move wrote nothing. */
export type MoveRefusal =
  /** Nobody is signed in. */
  | { refusal: "no-login" }
  /** No folder is bound. */
  | { refusal: "no-folder" }
  /** The first photo named that the job does not show. */
  | { refusal: "no-such-photo"; photo: string }
  /** The row names nobody a photo can be filed under. */
  | { refusal: "nobody-there" }
  /** The group is not among the groups of the names open now. */
  | { refusal: "group-gone" }
  /** A file of the job's scan could not be read. */
  | { refusal: "could-not-be-read" }
  /** A line could not be kept. */
  | { refusal: "could-not-be-kept"; why: string }
  /** The slot is held for this job by work other than an upload. */
  | { refusal: "a-scan-is-running" }
  /** The key the job's codes are sealed under could not be reached. */
  | { refusal: "no-key" }
  /** Some photos' codes are not an answer about the codes held now. */
  | { refusal: "codes-not-read"; codes: CodeReadinessDto }
  /** The photo is no longer drawn under that person alone. */
  | { refusal: "changed" };

/** Where a move files its photos, by the key the page was handed. */
export type MoveTargetDto =
  /** A person, by the names list's row key. */
  | { kind: "name"; key: string }
  /** A group, by its group key. */
  | { kind: "group"; key: string };

/** What a move or a confirmation came to. */
export type Moved =
  /** Every photo is filed where it was moved. */
  | { outcome: "moved"; detail: MovedDto }
  /** Nothing was written, and why. */
  | { outcome: "refused"; detail: MoveRefusal };

/** The operator's move that stands for the photo. */
export type MovedDto = {
  from: SubjectRefDto[];
  fromGroup: PhotoGroupReadingDto | null;
  atMs: number;
  changedSince: boolean;
  confirmed: boolean;
};

/** A tap near the photo. */
export type NearbyTapDto = {
  atMs: number;
  names: TapNamesDto;
  filed: boolean;
  doubtful: boolean;
};

/** How many photos the body shot that day. */
export type NoPassDto = {
  photos: number;
};

/** What was looked at. */
export type NoneDecodedDto = {
  lookedAt: number;
  fromMs: number;
  toMs: number;
  nearest: PhotoRefDto[];
};

/** Why this machine put no question to a job's mailbox. */
export type NotAsked =
  /** The roster just sealed would not open again. */
  | "the-roster-would-not-open"
  /** The roster this download sealed is no longer on the disk. */
  | "the-roster-is-no-longer-there"
  /** The roster is there and no key will ever open it again. */
  | "the-roster-could-not-be-trusted"
  /** The roster names no studio. */
  | "the-roster-names-no-studio"
  /** This machine has no device identity. */
  | "this-machine-has-no-key"
  /** The key this machine signs mailbox questions with could not be read back. */
  | "the-key-could-not-be-read"
  /** What this machine presents to the relay would not go in a request header. */
  | "the-credentials-would-not-go-in-a-header"
  /** This build is older than something it was handed. */
  | "the-app-is-too-old";

/** Why a job could not be surveyed or its upload confirmed. */
export type NotReady =
  /** Nobody is signed in, or not the login the read began under. */
  | { why: "no-login" }
  /** The job could not be read, for one of the commit's reasons. */
  | { why: "unread"; refusal: CommitRefusal }
  /** The machine's one slot is held. */
  | { why: "slot-held"; by: SlotHolder }
  /** The commit's gate holds the plan back. */
  | { why: "blocked"; blockers: CommitBlockerDto[] }
  /** People with no photo password on the job, or more than one. */
  | { why: "without-a-password"; without: string[]; several: string[] }
  /** People the upload delivers to who are not on the job's names here. */
  | { why: "not-on-the-names"; names: string[] }
  /** Delivered frames the scan's photo index holds no row for. */
  | { why: "unscanned"; frames: string[] }
  /** The platform refused the login. */
  | { why: "login-refused" }
  /** The session ended while the platform was being read. */
  | { why: "signed-out" }
  /** An update is being installed. */
  | { why: "installing" }
  /** The platform's read waits a moment. */
  | { why: "waiting" }
  /** Nothing answered. */
  | { why: "unreachable" }
  /** The platform no longer holds the job as it was downloaded. */
  | { why: "download-again" }
  /** The platform faulted on the job's reads, or an album would not list whole. */
  | { why: "try-later" }
  /** The upload could not be kept on disk. */
  | { why: "not-kept" }
  /** The upload would send a person's photo into albums for everyone. */
  | { why: "album-for-everyone"; albums: string[] }
  /** What the sheet showed is no longer what would be sent. */
  | { why: "changed" }
  /** Something this machine got wrong. */
  | { why: "fault" };

/** The offset a reading gives the photo's body. */
export type OffsetDto = {
  /** Milliseconds in the display coordinate. */
  offsetMs: number;
};

/** Help → Diagnostics: the main window opens the diagnostics sheet. */
export type OpenDiagnostics = null;

/** File → Open Job…: the job page opens its switcher; always open, never close. */
export type OpenJob = null;

/** The job that has the folder. */
export type OtherJob = {
  job: JobKey;
};

/** The photos held out of the commit over the code limit. */
export type OverCodeLimitDto = {
  limit: number;
  photos: OverLimitPhotoDto[];
  uploadCovers: boolean;
  earlier: number;
};

/** A photo held out over the code limit. */
export type OverLimitPhotoDto = {
  frame: string;
  named: number;
};

/** Why this machine could not get the platform client pair from the maker's service. */
export type PairFault =
  /** No reply from the maker's service. */
  | { fault: "could-not-reach" }
  /** The service could not help right now. */
  | { fault: "try-later" }
  /** The service's own configuration is wrong. */
  | { fault: "misconfigured" }
  /** A refusal or reply this build does not know. */
  | { fault: "unrecognized" }
  /** Anything else. */
  | { fault: "nothing-here-mends-it" };

/** What one launch sweep over this machine did. */
export type Pass = {
  /** Jobs whose names came off this machine. */
  erased: number;
  /** Jobs meant to lose their names that could not. */
  held: number;
  /** A roster folder would not list; nothing else means anything. */
  couldNotBeRead: boolean;
  /** Jobs whose colleagues' records or retired journal went. */
  peersRemoved: number;
  /** Jobs whose colleagues' records are still here unnamed. */
  peersHeld: number;
  /** A folder the peer walk read would not list. */
  peersCouldNotBeRead: boolean;
  /** Scan directories cleared of what can be made again. */
  scansRemoved: number;
  /** Scan directories still holding what a close clears. */
  scansHeld: number;
  /** A folder the scan walk read would not list. */
  scansCouldNotBeRead: boolean;
};

/** One calibration pass of a phone. */
export type PassDto = {
  device: string;
  phone: string | null;
  atMs: number;
  zoneKnown: boolean;
  bodies: BodyRowDto[];
};

/** What this launch's sweep came to, or why there was none. */
export type PassStatus =
  /** The pass ran. */
  | { state: "ran"; detail: Pass }
  /** The key names are kept under would not come, so no pass ran. */
  | { state: "no-key"; detail: KeychainRefusal };

/** Why a running queue waits. */
export type PauseShown =
  /** The queue's login is signed out. */
  | { pause: "signed-out" }
  /** The login's sign-in is being renewed. */
  | { pause: "renewing" }
  /** An update is being installed. */
  | { pause: "installing" }
  /** The platform asked the uploads to wait; how long, in whole seconds. */
  | { pause: "asked-to-wait"; seconds: number }
  /** The queue's jobs are not in the job list yet. */
  | { pause: "not-listed" };

/** What asking for a pause came to. */
export type Paused =
  /** The scan stops after the file in hand. */
  | { outcome: "asked" }
  /** Nothing is being read. */
  | { outcome: "not-scanning" }
  /** The scan running is another job's. */
  | { outcome: "another-jobs" };

/** What this machine's journal tree holds. */
export type PeerCounts = {
  /** Job directories under this machine's journal tree. */
  jobs: number;
  /** Peer files those jobs hold between them. */
  peers: number;
  /** Of those, the files this machine has set aside. */
  frozen: number;
  /** Stored pull state was not wholly readable somewhere. */
  stateWasLost: boolean;
};

/** The peer files counted off the disk. */
export type PeerHoldings =
  /** This machine's journal tree was walked. */
  | { state: "counted"; detail: PeerCounts }
  /** Nobody has set this machine up. */
  | { state: "this-machine-has-no-key" }
  /** Nothing could be counted. */
  | { state: "could-not-be-read" };

/** What this machine read back from other cameras. */
export type PeersReadout = {
  /** The counts, read off the files on every call. */
  held: PeerHoldings;
  /** The passes since launch; null when none read a mailbox. */
  lastPass: LastPass | null;
  /** The last mailbox a pass could not open. */
  unopenable: Unopenable;
};

/** One person an album's photos are filed under, as the outline draws them. */
export type PersonShown = {
  /** The person, spelled as an id. */
  key: string;
  /** Their name off the sealed roster. */
  name: string;
  /** Their photos in the album. */
  frames: FrameShown[];
  /** Photos the upload sends. */
  new: number;
  /** Photos on the platform that the upload changes, wherever they sit. */
  updated: number;
  /** The other album some of the photos sit in. */
  elsewhere: string | null;
};

/** One photo of the job with its images, instants and filing. */
export type PhotoDto = {
  sourcePaths: string[];
  id: string;
  tile: string;
  thumbnail: string;
  large: string;
  body: string;
  model: string;
  shotAtMs: number;
  correctedAtMs: number | null;
  offsetMs: number | null;
  orientation: number;
  width: number | null;
  height: number | null;
  status: FrameStatusDto | null;
  subjects: SubjectRefDto[];
  matched: SubjectRefDto[];
  group: PhotoGroupReadingDto | null;
  matchedGroup: PhotoGroupReadingDto | null;
  tagged: TaggedDto | null;
  tapped: SubjectRefDto[];
  moved: MovedDto | null;
  tapAtMs: number | null;
  gapBeforeMs: number | null;
  gapAfterMs: number | null;
  device: string | null;
  phone: string | null;
  calibration: CalibrationPhotoDto | null;
  foreignScreen: ForeignScreenDto | null;
  falls: FallsDto | null;
  nearby: NearbyTapDto[];
};

/** A group photo's group as the names list open for the job reads it. */
export type PhotoGroupReadingDto =
  /** The group on the names held now. */
  | { reading: "resolved"; key: string; field: string; dimension: string; value: string; scope: SectionScopeDto; scopeField: string | null }
  /** It names no group on the names held now. */
  | { reading: "unresolved"; why: GroupUnresolvedDto }
  /** No names list of this job is open. */
  | { reading: "not-read" };

/** A photo as a list names it, with its images. */
export type PhotoRefDto = {
  id: string;
  tile: string;
  thumbnail: string;
  body: string;
  model: string;
  shotAtMs: number;
};

/** One photo of the job as a row: its fields' values in their order. */
export type PhotoRowDto = [
  sourcePaths: string[],
  id: string,
  tile: string,
  thumbnail: string,
  large: string,
  body: string,
  model: string,
  shotAtMs: number,
  correctedAtMs: number | null,
  offsetMs: number | null,
  orientation: number,
  width: number | null,
  height: number | null,
  status: FrameStatusDto | null,
  subjects: SubjectRefDto[],
  matched: SubjectRefDto[],
  group: PhotoGroupReadingDto | null,
  matchedGroup: PhotoGroupReadingDto | null,
  tagged: TaggedDto | null,
  tapped: SubjectRefDto[],
  moved: MovedDto | null,
  tapAtMs: number | null,
  gapBeforeMs: number | null,
  gapAfterMs: number | null,
  device: string | null,
  phone: string | null,
  calibration: CalibrationPhotoDto | null,
  foreignScreen: ForeignScreenDto | null,
  falls: FallsDto | null,
  nearby: NearbyTapDto[],
];

/** The PhotoDto a PhotoRowDto stands for. */
export function photoDtoOfRow(row: PhotoRowDto): PhotoDto {
  return {
    sourcePaths: row[0],
    id: row[1],
    tile: row[2],
    thumbnail: row[3],
    large: row[4],
    body: row[5],
    model: row[6],
    shotAtMs: row[7],
    correctedAtMs: row[8],
    offsetMs: row[9],
    orientation: row[10],
    width: row[11],
    height: row[12],
    status: row[13],
    subjects: row[14],
    matched: row[15],
    group: row[16],
    matchedGroup: row[17],
    tagged: row[18],
    tapped: row[19],
    moved: row[20],
    tapAtMs: row[21],
    gapBeforeMs: row[22],
    gapAfterMs: row[23],
    device: row[24],
    phone: row[25],
    calibration: row[26],
    foreignScreen: row[27],
    falls: row[28],
    nearby: row[29],
  };
}

/** Everything the job screen draws about photos, in one arrival. */
export type PhotoSheet = {
  /** Where the job's scan stands. */
  state: ScanStateDto;
  /** Every photo, matched where the job can be. */
  photos: PhotosView;
  /** The calibration section. */
  calibration: CalibrationView;
  /** The operator's journals that would not read and count as empty. */
  unread: UnreadJournalDto[];
};

/** A run's image addresses, each photo's as one key under one prefix. */
export type PhotoSheetImages = {
  /** What every address written here starts with. */
  prefix: string;
  /** What a tile's address ends with. */
  tile: string;
  /** What a thumbnail's address ends with. */
  thumbnail: string;
  /** What a large picture's address ends with. */
  large: string;
  /** Each photo's image key, null where its entry carries its own addresses. */
  keys: (string | null)[];
};

/** A run of the sheet's photos, by the digest of its texts. */
export type PhotoSheetPart = {
  /** The SHA-256 of the run's texts but its image keys, in hexadecimal. */
  digest: string;
  /** The SHA-256 of the run's image keys' text, in hexadecimal; null where it has none. */
  imagesDigest: string | null;
  /** The run's photos as rows, each ruler null; null where it is one the page named. */
  photos: PhotoRowDto[] | null;
  /** The rulers no run before this one carries; null where it is one the page named. */
  falls: PhotoSheetRuler[] | null;
  /** The key of each photo's ruler, null where it has none; null where it is one the page named. */
  fallsOf: (string | null)[] | null;
  /** The image addresses its entries leave null; null where none does, or where both the run and its image keys are ones the page named. */
  images: PhotoSheetImages | null;
  /** The lists of people its entries leave null; null where it is one the page named. */
  people: PhotoSheetPeople | null;
};

/** A run's lists of people, each written once. */
export type PhotoSheetPeople = {
  /** The lists its photos name, in the order first met. */
  lists: SubjectRefDto[][];
  /** Each photo's subjects, by their list's place. */
  subjectsOf: number[];
  /** Each photo's matched people, by their list's place. */
  matchedOf: number[];
};

/** The photo sheet and its digest, its photos in parts; what the page holds by digest left out. */
export type PhotoSheetReply = {
  /** The sheet, its photos those it carries then the parts'; null where it is the one the page named. */
  sheet: PhotoSheet | null;
  /** The SHA-256 of the sheet's text and its parts' digests, in hexadecimal. */
  digest: string;
  /** The sheet's photos in runs, in order; none where the sheet is null. */
  parts: PhotoSheetPart[];
};

/** A ruler of taps, by its key. */
export type PhotoSheetRuler = {
  /** The first half of the SHA-256 of the ruler's text, in hexadecimal. */
  key: string;
  /** The ruler. */
  falls: FallsDto;
};

/** What one photo of the upload is. */
export type PhotoShown =
  /** The upload sends it. */
  | "new"
  /** On the platform, and changed by the upload. */
  | "updated"
  /** On the platform as the plan wants it. */
  | "here"
  /** In another album of the job and left as it is there, or listed to delete. */
  | "elsewhere"
  /** In another album of the job, and changed by the upload where it sits. */
  | "updated-elsewhere";

/** A Photos menu press that acts on the photos the page has picked. */
export type PhotosMenuAct =
  | "hide"
  | "moveTo"
  | "removeName"
  | "showHidden";

/** A Photos menu item was pressed; it acts on the photos the page has picked. */
export type PhotosMenuPressed = {
  act: PhotosMenuAct;
};

/** What the page's picked photos let the Photos menu offer. */
export type PhotosOffer = {
  /** At least one photo is picked. */
  hide: boolean;
  /** At least one photo is picked and a job's folder holds it. */
  moveTo: boolean;
  /** The pick holds a photo with a name to take off. */
  removeName: boolean;
  /** A job's review screen is showing. */
  showHidden: boolean;
};

/** A re-reading of a job's photos has ended and its index is written. */
export type PhotosReread = null;

/** A row's photo counts. */
export type PhotosShown = {
  /** Frames for which the upload ledger records a photo on the platform. */
  uploaded: number;
  /** Frames the latest confirmed plan sends; null where the plan does not say. */
  confirmed: number | null;
};

/** Every photo of the job with the job-wide facts beside them. */
export type PhotosView = {
  photos: PhotoDto[];
  journals: JournalsDto;
  uncalibrated: BodyCountDto[];
  heldScreens: HeldScreenDto[];
  namesPulledAtMs: number | null;
  checking: number;
};

/** The names of the operating system's parts that sentences mention, and two facts sentences and screens depend on. */
export type PlatformNouns = {
  /** Which platform's keys and window chrome the page draws: "mac" or "windows". */
  platform: string;
  /** The file browser, as in "Open in {fileManager}". */
  fileManager: string;
  /** What holds the running app's icon. */
  dock: string;
  /** The store that holds the machine's key. */
  keychain: string;
  /** Whether a person can unlock that store. */
  keychainCanBeUnlocked: boolean;
  /** Whether that store can put a permission dialog behind the window. */
  keychainMayAsk: boolean;
  /** The folder under which the app keeps its own files. */
  appDataFolder: string;
  /** Every character that separates the parts of a path on this host. */
  pathSeparators: string;
  /** Whether the running app's icon can be switched at run time. */
  appIconCanChange: boolean;
};

/** One press of a move, as its undo names it. */
export type PressDto = {
  /** The photo. */
  photo: string;
  /** The instant the move answered. */
  atMs: number;
};

/** A press confirmed and queued. */
export type PressQueued = {
  /** The number of this press in the job's upload ledger. */
  press: number;
};

/** Why the platform's token endpoint did not hand over a token. */
export type ProviderRefusal =
  /** The login or the password was refused. */
  | { code: "credentials-refused" }
  /** The platform refused this application's own request. */
  | { code: "client-refused" }
  /** The platform granted more than was asked. */
  | { code: "provider-untrusted" }
  /** The platform is down or throttling. */
  | { code: "provider-unavailable" }
  /** A reply this build could not read. */
  | { code: "unreadable" }
  /** The request provably never left this machine. */
  | { code: "never-sent" }
  /** No reply, and no proof the request was not received. */
  | { code: "no-reply" }
  /** A status this build has no rule for. */
  | { code: "unrecognized"; detail: UnrecognizedStatus }
  /** The password was accepted and the studios could not be read. */
  | { code: "studios-not-read" };

/** Why a pass over a job's mailbox stopped short, in the classes a screen can act on. */
export type PullRefusal =
  /** Another attempt can answer it. */
  | "worth-asking-again"
  /** The relay refused, and another attempt does not change that. */
  | "refused-outright"
  /** The relay no longer accepts this build. */
  | "the-app-must-be-updated"
  /** A page was read and this machine could not write it down. */
  | "could-not-be-stored";

/** What one pass of one job's mailbox did. */
export type PullReport = {
  /** Peer files the pass extended or froze. */
  peers: number;
  /** Batches appended across them. */
  appended: number;
  /** Peer files frozen behind a recorded refusal. */
  frozen: number;
  /** Rows the relay answered with, across every page. */
  rows: number;
  /** Whether the stored pull state was resumed whole. */
  resumeWasWhole: boolean;
  /** Whether the pass stopped at one of its own ceilings. */
  endedAtThePageCeiling: boolean;
  /** Peers waiting on a batch, as of the last page. */
  stranded: StrandedPeer[];
  /** Why the pass stopped short, where it did. */
  refusal: PullRefusal | null;
};

/** The state of the signed-in login's upload queue. */
export type QueueShown =
  /** No job is uploading. */
  | { state: "idle" }
  /** This job is uploading. */
  | { state: "running"; job: number }
  /** The queue is held, with what it waits for. */
  | { state: "paused"; pause: PauseShown }
  /** The whole queue has stopped; its jobs remain queued. */
  | { state: "stopped"; stop: QueueStopShown };

/** Why the whole queue stopped; its jobs stay queued. */
export type QueueStopShown =
  /** The platform refused the login. */
  | { stop: "login-refused" }
  /** Nothing answered. */
  | { stop: "unreachable" }
  /** The queue could not be kept on disk; why is what the file system said. */
  | { stop: "not-kept"; why: string };

/** File → Preview Photo: the job page toggles its preview of the picked photo. */
export type QuickLook = null;

/** Whether a system quick look panel over the application's photos is up. */
export type QuickLookShown = {
  shown: boolean;
};

/** What a time read by eye came to. */
export type ReadByEye =
  /** Kept, and the offset it gives. */
  | { outcome: "kept"; detail: OffsetDto }
  /** Not kept, and why. */
  | { outcome: "refused"; detail: InputRefusal };

/** Capture instants and bodies are being read. */
export type ReadStep = {
  /** Files with a reading so far. */
  done: number;
  /** Files to read. */
  of: number;
  /** Every body met so far. */
  bodies: BodyCountDto[];
};

/** A readiness reading, or the refusal in its place. */
export type Reading =
  /** The job was read. */
  | { status: "read"; detail: CommitReadinessDto }
  /** Why it could not be. */
  | { status: "refused"; detail: CommitRefusal };

/** What a stopped upload asks of the photographer. */
export type RemedyShown =
  /** The account has too little room: needed is what is left to send, free what the account has free. */
  | { remedy: "free-space"; needed: number; free: number }
  /** The platform would not accept the login; sign out and in again. */
  | { remedy: "sign-in-again" }
  /** The job changed on the platform; download it again, then upload again. */
  | { remedy: "download-again" }
  /** The platform could not take the job now; try again later. */
  | { remedy: "try-later" }
  /** Nothing the photographer can do; Diagnostics holds what support needs. */
  | { remedy: "contact-support" }
  /** The upload would put a person's photos into albums that every customer sees. */
  | { remedy: "album-for-everyone"; albums: string[] };

/** The login being renewed. */
export type Renewing = {
  /** The login. */
  label: string;
};

/** What putting an ended job back on the list came to. */
export type Reopened =
  /** The marker is gone and this is a job that can be shot again. */
  | "put-back"
  /** It stands: the job is still ended. */
  | "could-not";

/** One album read again during this launch. */
export type RereadShown = {
  /** The job whose run read it. */
  job: number;
  /** The album, by the platform's number for it. */
  album: string;
  /** When, counted from the start of that job's run. */
  atMs: number;
  /** What came of the reading. */
  how: RereadingShown;
};

/** What came of reading an album again. */
export type RereadingShown =
  /** Read alongside the uploads; it matched what the run held. */
  | "refreshed"
  /** Read alongside the uploads; one of the run's photos had disappeared, was renamed or changed. */
  | "ours-changed"
  /** Read alongside the uploads; a photo outside the run had appeared, changed or disappeared. */
  | "others-changed"
  /** Read alongside the uploads; the readings never agreed. */
  | "disagreed"
  /** Read alongside the uploads; a reading got no answer. */
  | "faulted"
  /** Read again by the run's pass after its agreement aged; its photos then carried on. */
  | "waited"
  /** Read again by the run's pass after its agreement aged; its photos are held for the following pass. */
  | "unsettled";

/** What a put-back that ran came to. */
export type RestoreDone = {
  /** Photos that hold what they held before their first commit. */
  restored: number;
  /** Photos that could not be put back. */
  refused: FrameRefusalDto[];
  /** Some photos could not be reset because their disk takes no writes (a card locked). */
  readOnly: boolean;
  /** Photos left alone because a copy beside them on a card may share their data. */
  sharing: string[];
  /** Unfinished copies of photos that an ended run left beside them, removed by this one. */
  removedTemporaries: number;
  /** Photos put back in place from the copy a cut-short write left beside them. */
  recovered: string[];
};

/** What a put-back run came to. */
export type RestoreOutcome =
  /** The run went over every written photo. */
  | { outcome: "restored"; detail: RestoreDone }
  /** Nothing was attempted. */
  | { outcome: "refused"; detail: CommitRefusal };

/** The account's storage, as the sheet's capacity bar draws it. */
export type RoomShown = {
  /** Bytes it holds. */
  used: number;
  /** Bytes it may hold. */
  allowed: number;
  /** Bytes left. */
  free: number;
  /** It has no limit. */
  unlimited: boolean;
};

/** How this launch's roster-key mint ended, for the Diagnostics surface. */
export type RosterKeyStatus =
  /** No key was filed; this launch drew one and filed it. */
  | { state: "created" }
  /** A key was already filed and was left untouched. */
  | { state: "preexisting" }
  /** The keychain refused, in one of the ways it can. */
  | { state: "refused"; message: KeychainRefusal };

/** Why a job's subjects are not on this machine. */
export type RosterRefusal =
  /** Nothing answered, or it asked to be asked again later. */
  | "could-not-reach"
  /** The studio login was not accepted, or does not reach these records. */
  | "would-not-accept-the-login"
  /** An answer arrived that this build cannot use, and waiting will not change it. */
  | "nothing-here-mends-it"
  /** The job has nobody on it. */
  | "nobody-on-the-job"
  /** Another job's subjects are being downloaded. */
  | "already-downloading"
  /** This machine could not keep them. */
  | "could-not-be-kept"
  /** The job is closed and this machine could not put it back on the list. */
  | "could-not-put-the-job-back";

/** The one act a job's row has left to offer, never more than one. */
export type RowOffer =
  /** Pull this job's subjects onto this machine. */
  | { act: "download" }
  /** Put an ended job back on the list as one to shoot again. */
  | { act: "reopen" }
  /** End the job, in whichever act the control names. */
  | { act: "finish"; control: CloseControlDto };

/** Where one job's upload stands. */
export type RowShown =
  /** In the queue, with place jobs to run before it. */
  | { standing: "waiting"; place: number; photos: number | null; uploaded: number; bytes: number | null; toFix: FixShown[]; fixed: FixShown[] }
  /** Uploading now. */
  | { standing: "uploading"; photos: number; finished: number; failed: FailedShown[]; flying: FlyingShown[]; sentBytes: number; photoBytes: number; filled: number; rate: number; steadiness: SteadinessShown; toSend: number | null; storage: StorageShown | null; toFix: FixShown[]; fixed: FixShown[] }
  /** The run finished with its read-back. */
  | { standing: "ended"; atMs: number; photos: PhotosShown; toFix: FixShown[]; fixed: FixShown[]; notUploaded: LeftShown[]; unconfirmed: LeftShown[] }
  /** The run stopped early for a reason of this job; the job left the queue. */
  | { standing: "stopped"; atMs: number; photos: PhotosShown; remedy: RemedyShown; cause: StopCause; toFix: FixShown[]; fixed: FixShown[] }
  /** The photographer stopped it. */
  | { standing: "discarded"; atMs: number; photos: PhotosShown; toFix: FixShown[]; fixed: FixShown[]; failed: LeftShown[] }
  /** Left unfinished and off the queue without a recorded stop. */
  | { standing: "interrupted"; photos: PhotosShown; toFix: FixShown[]; fixed: FixShown[] }
  /** The job's upload ledger cannot be read. */
  | { standing: "unreadable" };

/** What the last walk of a job's folder passed over. */
export type ScanCountsDto = {
  /** The job. */
  job: number;
  /** Photos read. */
  photos: number;
  /** Photos that would not read. */
  unreadable: number;
  /** _original backups passed over. */
  skippedBackups: number;
  /** Other files passed over. */
  skippedOther: number;
  /** Folders that could not be listed. */
  unreadableDirs: number;
  /** Tiles read from the whole file. */
  tilesFromFullDecode: number;
  /** How long the photos were looked over before the first commit. */
  reviewMs: number | null;
};

/** Read to the end. */
export type ScanFinished = {
  /** Files read. */
  photos: number;
  /** Every body, and how many photos. */
  bodies: BodyCountDto[];
  /** Files that yielded no reading. */
  unreadable: number;
  /** Photos given back from what a write cut short left, by key. */
  recovered: string[];
  /** Photos codes were written into that are not there, by key. */
  missing: string[];
  /** Photos on a card left beside a copy that may share their data, by key. */
  sharing: string[];
};

/** Paused, with what was read kept. */
export type ScanPaused = {
  /** Files whose instant and body were read. */
  done: number;
  /** Files the walk found. */
  of: number;
};

/** Where a job's scan stands. */
export type ScanPhaseDto =
  /** No folder has been chosen. */
  | { phase: "no-folder" }
  /** A folder, and nothing read out of it yet. */
  | { phase: "bound" }
  /** Reading now. */
  | { phase: "scanning"; detail: ScanProgressDto }
  /** Paused, with what was read kept. */
  | { phase: "paused"; detail: ScanProgressDto }
  /** A quit landed mid-scan. */
  | { phase: "interrupted"; detail: ScanProgressDto }
  /** Read to the end. */
  | { phase: "scanned"; detail: ScannedDto };

/** How far a scan read. */
export type ScanProgressDto = {
  done: number;
  /** The walk's total, where known. */
  of: number | null;
};

/** Why a scan did not start, or did not finish. */
export type ScanRefusal =
  /** Nobody is signed in. */
  | { refusal: "no-login" }
  /** No folder is bound. */
  | { refusal: "no-folder" }
  /** The folder is not where it was. */
  | { refusal: "folder-not-there" }
  /** The machine's one slot is held. */
  | { refusal: "a-scan-is-running" }
  /** The machine could not keep what it read. */
  | { refusal: "could-not-be-kept"; why: string };

/** The machine's one slot for photo work was let go. */
export type ScanSlotFreed = null;

/** Where a job's scan stands and what it found. */
export type ScanStateDto = {
  /** The bound folder; null where none is. */
  folder: string | null;
  state: ScanPhaseDto;
  bodies: BodyCountDto[];
  unreadable: UnreadableDto[];
  skippedBackups: number;
  skippedOther: number;
  unreadableDirs: number;
  tilesFromFullDecode: number;
  /** A scan finished before; a cancel returns to it. */
  kept: boolean;
  /** A cancel can end the scan this state describes. */
  cancelable: boolean;
  /** How many folders a cancel takes off. */
  cancelTakesOff: number;
};

/** Where a running scan has got to. */
export type ScanStep =
  /** The folders are being listed. */
  | { step: "counting" }
  /** The folders are listed. */
  | { step: "found"; detail: FoundStep }
  /** Capture instants and bodies are being read. */
  | { step: "read"; detail: ReadStep }
  /** Thumbnails are being made. */
  | { step: "thumbnailed"; detail: ThumbnailedStep }
  /** A pause was asked for; the file in hand is finishing. */
  | { step: "pausing" }
  /** A cancel was asked for; the file in hand is finishing. */
  | { step: "canceling" };

/** What a scan came to. */
export type Scanned =
  /** The scan read to the end. */
  | { outcome: "finished"; detail: ScanFinished }
  /** The scan stopped on a pause; what was read stays. */
  | { outcome: "paused"; detail: ScanPaused }
  /** Canceled; the job has no folder now. */
  | { outcome: "canceled" }
  /** Canceled; the job is back at its last finished reading. */
  | { outcome: "canceled-and-kept" }
  /** The last finished reading could not be put back; the scan stays unfinished. */
  | { outcome: "could-not-go-back" }
  /** What the canceled scan read could not be removed; it stays paused. */
  | { outcome: "could-not-be-removed" }
  /** Nothing started, or the scan could not finish, and why. */
  | { outcome: "refused"; detail: ScanRefusal };

/** A scan read to the end. */
export type ScannedDto = {
  photos: number;
  bodies: number;
  finishedAtMs: number;
};

/** One album scheme, as the job would upload under it. */
export type SchemeShown = {
  /** The platform's album fields the albums are named from; empty for one album. */
  fields: string[];
  /** Its albums, in name order. */
  albums: AlbumShown[];
  /** Bytes left to send under this scheme. */
  toSend: number;
  /** Its photos the upload sends. */
  toUpload: number;
  /** Its photos already on the platform that a run does something about. */
  toUpdate: number;
  /** Photos sent into an album the plan has since moved off. */
  toDelete: number;
  /** Albums for everyone into which this scheme would send a person's photo. */
  intoEveryone: string[];
  /** Its photos already on the platform with nothing to do. */
  already: number;
  /** Whether the bytes to send fit the account's storage. */
  fits: boolean;
  /** Its frames the job's upload ledger does not hold as this scheme sends them. */
  changes: number;
  /** The printed form of what the sheet draws under this scheme. */
  print: string;
};

/** What dismissing a screen's phone came to. */
export type ScreenDismissed =
  /** The dismissal is kept. */
  | { outcome: "kept" }
  /** No camera is held for that phone; nothing was written. */
  | { outcome: "holds-nothing" }
  /** Not kept, and why. */
  | { outcome: "refused"; detail: InputRefusal };

/** What a newly chosen photo's screen showed. */
export type ScreenReadDto = {
  /** The instant the screen showed, UTC. */
  epochMs: number;
  /** The session digits it carried. */
  session: string;
};

/** Edit → Search: the showing screen puts the cursor in its search field. */
export type Search = null;

/** One section of the rows. */
export type SectionDto = {
  /** The section's identity beside the view's groupBy. */
  key: string;
  /** The value; null for those holding none. */
  value: string | null;
  /** The scope the value is held within. */
  scope: SectionScopeDto;
  /** The members' row keys. */
  rows: string[];
  /** The group keys drawn first in it. */
  groups: string[];
};

/** The scope a value is held within. */
export type SectionScopeDto =
  /** No scope applies. */
  | { kind: "job" }
  /** Within this value of the scope dimension. */
  | { kind: "named"; value: string }
  /** Within nobody's value of the scope dimension. */
  | { kind: "unassigned" };

/** What this machine is showing. */
export type SessionPhase =
  /** Nothing has been read yet. */
  | { state: "starting" }
  /** No usable session. */
  | { state: "signed-out" }
  /** The token has run out and is being renewed. */
  | { state: "renewing"; detail: Renewing }
  /** A session that is good, or good enough to renew. */
  | { state: "signed-in"; detail: SignedIn };

/** What to say about the last attempt. */
export type SessionStanding =
  /** Nothing to say. */
  | { said: "nothing" }
  /** The credentials reached the end of their life. */
  | { said: "ended" }
  /** It did not work, and this is why. */
  | { said: "failed"; detail: SignInFault };

/** Everything a sign-in screen draws, in one answer. */
export type SessionView = {
  /** What this machine is showing. */
  phase: SessionPhase;
  /** Whether a request is in the air. */
  busy: boolean;
  /** What to say about the last attempt. */
  standing: SessionStanding;
};

/** What setting an unreadable upload record aside came to. */
export type SetAside =
  /**  Renamed beside itself, so the job is held no more. */
  | { outcome: "set-aside" }
  /**  The record reads, or is not there: nothing to set aside. */
  | { outcome: "nothing-to-set-aside" }
  /**  A scan, a close or a commit holds the job's slot. */
  | { outcome: "a-scan-is-running" }
  /**  No login is signed in. */
  | { outcome: "no-login" }
  /**  The rename did not happen. */
  | { outcome: "could-not"; why: string };

/** What choosing the screen photos of one calibration row came to. */
export type SetCalibrationPhotos =
  /** Each photo the set changed. */
  | { outcome: "set"; detail: ChosenSetDto }
  /** Nothing was looked at, and why. */
  | { outcome: "refused"; detail: InputRefusal };

/** A press on an upload notification naming a job. */
export type ShowUploadedJob = {
  /** The job. */
  job: JobKey;
};

/** Help → Learn Pexa → Show Welcome Again. */
export type ShowWelcome = null;

/** Why the last attempt did not end in a session. */
export type SignInFault =
  /** The token endpoint refused, or did not answer. */
  | { fault: "refused"; detail: ProviderRefusal }
  /** The client pair could not be had. */
  | { fault: "no-pair"; detail: PairFault }
  /** The login is good and reaches no studio. */
  | { fault: "no-studio" }
  /** The client-pair request never left. */
  | { fault: "could-not-prepare"; detail: KeychainRefusal }
  /** The list of accounts could not be read. */
  | { fault: "accounts"; detail: AccountsFault }
  /** The grant was good and this machine would not keep it. */
  | { fault: "not-kept"; detail: KeychainRefusal }
  /** The keychain would not release an ended session. */
  | { fault: "not-released"; detail: KeychainRefusal }
  /** Another copy of the application is renewing. */
  | { fault: "renewing-elsewhere" }
  /** Nothing was typed where a login belongs. */
  | { fault: "no-login" };

/** A session that is good, or good enough to renew. */
export type SignedIn = {
  /** The login as it was typed, normalised. */
  label: string;
  /** The studios the login reaches. */
  studios: number[];
  /** When the access token stops working. */
  accessExpiresAtMs: number;
  /** Whether a refresh token is left to renew with. */
  renewable: boolean;
};

/** Who holds the machine's one slot. */
export type SlotHolder =
  /** This job's scan or other work. */
  | "this-scan"
  /** Writing or putting back this job's codes. */
  | "this-codes"
  /** Another job, or none. */
  | "other";

/** Where one job stands on this machine, as one conclusion. */
export type StandingDto =
  /** The read could not reach the file, so nothing is decided and nothing is offered. */
  | "unknown"
  /** Nothing on this machine holds names a shoot could use. */
  | "absent"
  /** Downloaded, and nobody has ended the job. */
  | "held"
  /** Ended, and the names are still here. */
  | "held-and-closed"
  /** Ended, and the names have gone. */
  | "closed-and-empty";

/** How the last upload of this launch got to its first photo. */
export type StartedShown = {
  /** The job. */
  job: number;
  /** The press; null where the press handed the run nothing. */
  pressMs: number | null;
  /** From the queue until the storage, the job and its albums were read. */
  beforeMs: number;
  /** Making the first photo's album; 0 where it was there. */
  makingMs: number;
  /** Listing the albums, up to the first photo's upload. */
  listingMs: number;
  /** The whole time until the first photo's upload. */
  totalMs: number;
};

/** Whether a running job's rate may be used to estimate the time left. */
export type SteadinessShown =
  /** The two pacing windows have not both been measured yet. */
  | "unread"
  /** The time left is estimated from the rate. */
  | "steady"
  /** The last two windows fell below the pacing floor: no time left can be estimated. */
  | "unsteady";

/** How many were attempted of how many. */
export type StepCount = {
  done: number;
  of: number;
};

/** Why one job's upload stopped, for Diagnostics. */
export type StopCause =
  /** A file of the job could not be kept. */
  | { cause: "not-kept" }
  /** The files belong to another job. */
  | { cause: "not-this-job" }
  /** The job's upload record will not read. */
  | { cause: "ledger-unreadable" }
  /** The job's upload record could not be written; why is what the file system said. */
  | { cause: "ledger-not-kept"; why: string }
  /** The account has too little room; needed and free in bytes. */
  | { cause: "no-room"; needed: number; free: number }
  /** The platform no longer has the job. */
  | { cause: "job-not-found" }
  /** An album of the job is gone from the platform. */
  | { cause: "album-not-found" }
  /** A person's photos would land in albums every customer sees. */
  | { cause: "into-album-for-everyone"; albums: string[] }
  /** The platform would not make an album; error is its refusal. */
  | { cause: "album-not-made"; error: string }
  /** An album's photos would not list; album is its number. */
  | { cause: "album-will-not-list"; album: string }
  /** A password of the job changed on the platform; password is its number. */
  | { cause: "passwords-changed"; password: string }
  /** The platform refused the job's upload; error is its refusal. */
  | { cause: "refused"; error: string }
  /** The platform answered with a fault; status is its HTTP status. */
  | { cause: "faulted"; status: number }
  /** No stop. */
  | { cause: "no-stop" }
  /** The platform refused the login. */
  | { cause: "login-refused" }
  /** Nothing answered. */
  | { cause: "unreachable" }
  /** The queue could not be kept on disk; why is what the file system said. */
  | { cause: "queue-not-kept"; why: string };

/** What a press of Stop came to. */
export type Stopping =
  /** The upload is ended and off the queue. */
  | { outcome: "stopped" }
  /** The job was pressed again since the screen drew it, and that later press stands. */
  | { outcome: "pressed-again" }
  /** The upload had already ended, so nothing changed. */
  | { outcome: "already-ended" }
  /** A Stop pressed before is waiting for the uploads in flight and will end the upload; this press changed nothing. */
  | { outcome: "stopping" }
  /** No login is signed in, so there is no queue to stop it in. */
  | { outcome: "no-login" }
  /** The ledger or the queue could not be written; the upload may still be in progress. */
  | { outcome: "not-kept" };

/** The account's storage on the platform, in bytes. */
export type StorageShown = {
  /** Bytes stored in the account. */
  used: number;
  /** Bytes the account is allowed to store. */
  allowed: number;
  /** The account has no limit. */
  unlimited: boolean;
};

/** A peer whose file has stopped growing. */
export type StrandedInJob = {
  /** The job in whose mailbox it stopped. */
  job: number;
  /** The peer's whole device id. */
  deviceId: string;
  /** The batch index the file is waiting on. */
  batchIndex: number;
};

/** A peer whose file waits on a batch that has not arrived. */
export type StrandedPeer = {
  /** The peer's device id. */
  deviceId: string;
  /** The batch index the peer's file waits on. */
  batchIndex: number;
};

/** One thing that happened to one person, spelled for the page. */
export type SubjectEntryDto = {
  /** When the appending device said it happened, on its own clock. A display value only. */
  atMs: number;
  /** What happened. */
  kind: SubjectEntryKindDto;
  /** This machine is the one that appended it. */
  mine: boolean;
  /** Who the record says made it; null on every entry when this machine holds no operator identity. */
  actor: ActorDto | null;
  /** A later entry took this one back. */
  undone: boolean;
};

/** What one entry of a person's timeline was. */
export type SubjectEntryKindDto =
  /** Somebody sat down and an operator named them. */
  | { entry: "sat-down"; shared: boolean; added: boolean }
  /** A later tap replaces the one that named somebody else. */
  | { entry: "corrected" }
  /** A tap that should not have happened, withdrawn. */
  | { entry: "retracted" }
  /** A mark raised against them, or taken back off them. */
  | { entry: "flag"; flag: FlagKindDto; raised: boolean }
  /** Whether anything further is owed for them. */
  | { entry: "coverage"; settled: boolean }
  /** Somebody added at a camera, matched to the studio's own record. */
  | { entry: "bound" }
  /** The camera moved on: the next tap on the same phone named somebody else. */
  | { entry: "moved-on"; to: SubjectPointerDto[] };

/** Which half of a name leads: the operator's choice, so that the drawn name and the collation agree. */
export type SubjectOrderDto =
  /** The given name leads. The default: what a photographer calling the next person says out loud. */
  | "given-name"
  /** The family name leads. */
  | "family-name";

/** Somebody the camera moved to, as a screen can reach them. */
export type SubjectPointerDto = {
  /** What the names list calls this row, which is what a press selects by. */
  key: string;
  /** What to draw: the row's drawn name in the order the call asked for. */
  name: string;
};

/** A person a photo is filed under, with the names list's row key where it is listed. */
export type SubjectRefDto =
  /** A subject of the platform. */
  | { ref: "issued"; id: number; key: string | null }
  /** A walk-up minted on a phone. */
  | { ref: "provisional"; device: string; seq: number; key: string | null };

/** One person as a card draws them. */
export type SubjectRowDto = {
  /** The row key: opaque, compared byte by byte. */
  key: string;
  /** The name to draw, in the view's order. */
  name: string;
  /** What to compare when sorting. */
  sortKey: string;
  /** The person's values on the levels, joined with " · ". */
  detail: string;
  /** Standing taps naming this person. */
  taps: number;
  /** The latest of them; display only. */
  latestTapAtMs: number | null;
  /** The flags that stand, by kind. */
  flags: FlagKindDto[];
  /** How well the row answers the query; 0 best. */
  rank: number | null;
};

/** How many people a job has, as one value rather than two fields. */
export type SubjectsDto =
  /** Counted from what this machine holds. */
  | { from: "counted"; count: number }
  /** The studio's own figure, typed before anybody arrived. */
  | { from: "estimated"; count: number };

/** Why a job's names are not shown; every arm but the last is about a file. */
export type SubjectsRefusal =
  /** The job's roster file is not on this machine. */
  | "not-here"
  /** The roster file is there and would not open. */
  | "could-not-be-read"
  /** A newer build framed the roster file. */
  | "written-by-a-newer-build"
  /** The key the names are sealed under cannot be had. */
  | "no-key"
  /** Nothing is signed in. */
  | "no-login"
  /** The roster opened and holds nobody. */
  | "nobody-on-this-job";

/** The names screen's whole answer. */
export type SubjectsView = {
  job: JobKey;
  query: string;
  within: GroupDto[];
  withinLabel: string;
  order: SubjectOrderDto;
  arrangement: string[];
  offeredFlags: FlagKindDto[];
  flagsOffer: FlagsOffer;
  menu: FilterOptionDto[];
  roots: number[];
  rows: SubjectRowDto[];
  groupBy: string | null;
  groupScope: string | null;
  groups: GroupDestinationDto[];
  sections: SectionDto[];
  elsewhere: SubjectRowDto[];
  destinations: SubjectRowDto[];
  everyone: number;
  pulledAtMs: number;
  journals: JournalsRead;
  refusal: SubjectsRefusal | null;
};

/** How far the survey's check of the platform and the files has gone. */
export type SurveyProgress = {
  /** Parts done. */
  done: number;
  /** Parts in all. */
  of: number;
};

/** Everything the confirmation sheet draws, read before anything is confirmed. */
export type SurveyShown = {
  /** Frames the upload sends. */
  photos: number;
  /** People those frames are filed under. */
  names: number;
  /** Every scheme the platform offers, one album first. */
  schemes: SchemeShown[];
  /** The scheme the sheet opens on. */
  opensOn: number;
  /** The scheme the job last uploaded under. */
  uploadedUnder: number | null;
  /** Raw frames left out. */
  raws: string[];
  /** The account's storage. */
  storage: RoomShown;
  /** Every frame the upload sends that the scan holds, with its tile. */
  tiles: TileShown[];
  /** Whether a customer sees a filing as soon as it is made. */
  selling: boolean;
  /** The jobs queued before this one. */
  ahead: AheadShown | null;
};

/** What a survey came to. */
export type Surveying =
  /** The job was read; the sheet to draw. */
  | { outcome: "surveyed"; detail: SurveyShown }
  /** The job was not read, and why. */
  | { outcome: "not-ready"; detail: NotReady }
  /** The sheet's Cancel stopped the survey. */
  | { outcome: "stopped" };

/** One appearance's colours under one emphasis, as "#rrggbb". */
export type Swatch = {
  /** What a chosen control is filled with. */
  accent: string;
  /** The ink on the accent. */
  accentInk: string;
  /** What a selected row is washed with. */
  selection: string;
  /** The ink on that wash. */
  selectionInk: string;
  /** What selected text is washed with. */
  textHighlight: string;
};

/** One symbol, drawn for one box on one display. */
export type Symbol = {
  /** A data URL the page masks with. */
  url: string;
  /** The image's width in device pixels. */
  pixelsWide: number;
  /** The image's height in device pixels. */
  pixelsHigh: number;
  /** Device pixels per CSS pixel in this image. */
  pixelScale: number;
  /** Where the glyph's ink lies inside the image. */
  ink: Ink;
};

/** The system's colours under each appearance. */
export type SystemColors = {
  /** The light appearance. */
  light: Emphases;
  /** The dark appearance. */
  dark: Emphases;
};

/** What the photo's header code reads to. */
export type TaggedDto =
  /** The people it names. */
  | { tagged: "subjects"; subjects: SubjectRefDto[] }
  /** It names nobody, and why. */
  | { tagged: "unknown"; why: UnknownCodeDto };

/** What a tap names. */
export type TapNamesDto =
  /** People. */
  | { names: "named"; subjects: SubjectRefDto[] }
  /** The tap was taken back. */
  | { names: "undone" }
  /** What it names is not settled. */
  | { names: "unsettled" }
  /** A group. */
  | { names: "group"; group: PhotoGroupReadingDto };

/** Thumbnails are being made. */
export type ThumbnailedStep = {
  /** Files done so far. */
  done: number;
  /** Files to do. */
  of: number;
  /** The latest few photos. */
  recent: PhotoRefDto[];
};

/** One frame's tile. */
export type TileShown = {
  /** The frame, as the scan named it. */
  frame: string;
  /** The address of its tile image. */
  tile: string;
};

/** View → Zoom In or Zoom Out. */
export type TileZoom = {
  /** Larger where true, smaller where false. */
  larger: boolean;
};

/** One of the tips the screens show once. */
export type Tip =
  | "folder"
  | "matched"
  | "attention"
  | "correction"
  | "finish";

/** The tips setting was written from the menu. */
export type TipsChanged = {
  /** What is stored now. */
  kept: Kept;
};

/** View → Show Inspector or Hide Inspector. */
export type ToggleInspector = null;

/** What putting a picked photo through the heavier decode came to. */
export type Tried =
  /** It read. */
  | { outcome: "decoded"; detail: TriedDecodedDto }
  /** It did not read; reading the time by eye is next. */
  | { outcome: "still-undecoded" }
  /** Nothing was tried or kept, and why. */
  | { outcome: "refused"; detail: InputRefusal };

/** What a screen that read showed. */
export type TriedDecodedDto = {
  /** The instant the screen showed, UTC. */
  epochMs: number;
  /** The session digits it carried. */
  session: string;
  /** The offset it gives the body; null where the session names no phone on this job. */
  offsetMs: number | null;
};

/** What letting go of a folder came to. */
export type Unbound =
  /** The folder and everything read out of it are gone. */
  | { outcome: "unbound" }
  /** The machine's one slot is held. */
  | { outcome: "a-scan-is-running" }
  /** Nobody is signed in. */
  | { outcome: "no-login" }
  /** Photos still carry codes Pexa wrote. */
  | { outcome: "photos-still-carry-codes" }
  /** The job's upload is in progress. */
  | { outcome: "an-upload-is-in-progress" }
  /** The job's upload ledger will not read. */
  | { outcome: "the-upload-record-will-not-read" }
  /** The ended upload left more than was warned of. */
  | { outcome: "the-upload-left-work"; left: UploadLeftDto }
  /** The job's scan directory could not be removed. */
  | { outcome: "could-not-be-removed" };

/** Why an undo wrote nothing. */
export type UndoRefusal =
  /** Nobody is signed in. */
  | { refusal: "no-login" }
  /** No folder is bound. */
  | { refusal: "no-folder" }
  /** The decisions could not be read. */
  | { refusal: "could-not-be-read" }
  /** The press no longer stands, or was made over another decision. */
  | { refusal: "superseded" }
  /** The press took the name off the photo. */
  | { refusal: "took-the-name-off" }
  /** This machine could not keep the undo. */
  | { refusal: "could-not-be-kept"; why: string }
  /** The slot is held for this job by work other than an upload. */
  | { refusal: "a-scan-is-running" };

/** What an undo came to. */
export type Undone =
  /** The press is taken back. */
  | { outcome: "undone" }
  /** Nothing was written, and why. */
  | { outcome: "refused"; detail: UndoRefusal };

/** Why a header code names nobody. */
export type UnknownCodeDto =
  | "not-read"
  | "checking"
  | "stale"
  | "no-longer-matches"
  | "not-on-this-machine"
  | "names-nobody"
  | "unreadable"
  | "no-key";

/** The last mailbox a pass could not open. */
export type Unopenable =
  /** No pass has run since launch. */
  | { state: "no-pass-since-launch" }
  /** Every mailbox reached since launch opened. */
  | { state: "every-one-opened" }
  /** The last one that did not. */
  | { state: "would-not-open"; detail: UnopenedMailbox };

/** A mailbox that would not open. */
export type UnopenedMailbox = {
  /** The job whose mailbox it was. */
  job: number;
  /** Which door did not open. */
  why: WhyNotOpened;
  /** When the download that met it was asked for. */
  observedAtMs: number;
};

/** An operator's journal that would not read. */
export type UnreadJournalDto =
  /** calibration.jsonl */
  | "calibration"
  /** decisions.jsonl */
  | "decisions"
  /** screens.jsonl */
  | "screens";

/** An accepted file that yielded no reading. */
export type UnreadableDto = {
  id: string;
  container: ContainerDto;
  why: UnreadableWhyDto;
};

/** Why a file yielded no reading. */
export type UnreadableWhyDto =
  /** No capture metadata. */
  | { why: "no-exif" }
  /** No shutter instant. */
  | { why: "no-date-time-original" }
  /** A shutter instant that does not read. */
  | { why: "undecodable-stamp" }
  /** The file is not what it says. */
  | { why: "container"; detail: string }
  /** Reading it failed. */
  | { why: "io"; detail: string }
  /** The picture is damaged where its data should go on. */
  | { why: "would-not-decode" }
  /** The file ends before its picture does. */
  | { why: "cut-short" };

/** The status the reply carried. */
export type UnrecognizedStatus = {
  /** The HTTP status. */
  status: number;
};

/** An update check has ended. */
export type UpdateChecked = {
  /** What the check came to. */
  outcome: CheckOutcome;
};

/** Whether this build checks for a newer one, and where. */
export type UpdateChecking =
  /** It checks, at this address. */
  | { state: "checks"; endpoint: string }
  /** Its services are a development machine's. */
  | { state: "dev-pinned" }
  /** It carries debug assertions. */
  | { state: "debug-build" }
  /** It carries no key to verify a download against. */
  | { state: "no-key" };

/** An install has moved on. */
export type UpdateProgress = {
  /** Where the install has got to. */
  step: UpdateStep;
};

/** Where an install has got to. */
export type UpdateStep =
  /** The download is under way. */
  | { step: "downloading"; downloaded: number; total: number | null }
  /** The install has started. */
  | { step: "installing" };

/**  [`Left`], as the page is told it and hands it back with the press it
 warned before. */
export type UploadLeftDto = {
  /**  [`Left::to_fix`]. */
  toFix: number;
  /**  [`Left::failed`]. */
  failed: number;
};

/** What the upload left, and the folder to bind again. */
export type UploadLeftWork = {
  left: UploadLeftDto;
  folder: string;
};

/** What a press came to. */
export type UploadPressed =
  /** The plan was confirmed and the job queued. */
  | { outcome: "queued"; detail: PressQueued }
  /** Nothing was confirmed and nothing queued. */
  | { outcome: "refused"; detail: NotReady };

/** The row of one job. */
export type UploadRow = {
  /** The job. */
  job: number;
  /** The job's name as the job list leads with it; its id where the list does not hold it. */
  name: string;
  /** Whether the job list holds the job. */
  listed: boolean;
  /** The press of Upload the row is about; handed back with Stop. 0 where the ledger will not read. */
  press: number;
  /** Where the job's upload stands. */
  standing: RowShown;
  /** A press of Stop is under way, waiting for the uploads in flight. */
  stopping: boolean;
  /** Clear took the row off the uploads popover. */
  cleared: boolean;
};

/** A job that is uploading now, as far as it has got. */
export type UploadingShown = {
  /** Number of frames this upload delivers. */
  photos: number;
  /** How many of those frames have been carried through to their end. */
  finished: number;
  /** Frames that have failed so far, each with its reason. */
  failed: FailedShown[];
  /** Photos whose bodies are on the way right now. */
  flying: FlyingShown[];
  /** Bytes of photo bodies given to the network so far. */
  sentBytes: number;
  /** Bytes given to the network, counting each photo once. */
  photoBytes: number;
  /** How full the bar is drawn, in millionths; while the job runs never falling and at most 990,000. */
  filled: number;
  /** Bytes a second over the last two windows of the transfer's pacing. */
  rate: number;
  /** Whether rate may be used to estimate the time left. */
  steadiness: SteadinessShown;
  /** Bytes the job still had to send when it started; null where not measured. */
  toSend: number | null;
  /** The account's storage as read before the job started; null where not read. */
  storage: StorageShown | null;
  /** Photos of an earlier upload of this job that still need fixing. */
  toFix: FixShown[];
  /** Those the photographer marked done. */
  fixed: FixShown[];
};

/** The uploads' reading moved; screens read it again. */
export type UploadsChanged = null;

/** The whole uploads picture in one reading. */
export type UploadsShown = {
  /** The state of the signed-in login's upload queue. */
  queue: QueueShown;
  /** The queued jobs in running order, then the finished jobs newest first. */
  rows: UploadRow[];
  /** A queue of another login on this machine; null where there is none. */
  elsewhere: ElsewhereShown | null;
  /** The start timing of the latest upload of this launch that sent a photo. */
  started: StartedShown | null;
  /** Albums read again during this launch, most recent first. */
  rereads: RereadShown[];
};

/** Why no mark can be made here. */
export type WhyNoMark = {
  /** One sentence for the reader. */
  why: string;
};

/** Which door of a mailbox did not open. */
export type WhyNotOpened =
  /** The store could not be opened. */
  | { outcome: "not-opened"; detail: MailboxNotOpened }
  /** No pull was attempted. */
  | { outcome: "not-asked"; detail: NotAsked };

/** What is wrong where a photo stands, with its people and albums named. */
export type WrongShown =
  /** Filed under the wrong people: filed is everybody it is filed under, wanted everybody it belongs to; a list is null where anybody on it cannot be named. */
  | { wrong: "filed-under-somebody-else"; filed: string[] | null; wanted: string[] | null }
  /** In the wrong album: album is the album it is in, belongsIn the album it belongs in. */
  | { wrong: "in-another-album"; album: string | null; belongsIn: string | null }
  /** The job no longer delivers this photo; group tells whether it went up as a group photo. */
  | { wrong: "no-longer-delivered"; filed: string[] | null; group: boolean }
  /** Its kind changed: a group photo where wanted names anybody, a person's photo where it names nobody. */
  | { wrong: "kind-changed"; filed: string[] | null; wanted: string[] | null };
