import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const bindings = vi.hoisted(() => {
  const handlers = new Map<string, (e: { payload: unknown }) => void>();
  const event = (name: string) => ({
    listen: vi.fn(async (handler: (e: { payload: unknown }) => void) => {
      handlers.set(name, handler);
      return () => handlers.delete(name);
    }),
  });
  return {
    handlers,
    commands: {
      tips: vi.fn(),
      retireTip: vi.fn(),
      systemSymbol: vi.fn(),
      quickLook: vi.fn(async () => null),
    },
    events: { tipsChanged: event("tips-changed"), showWelcome: event("show-welcome") },
  };
});
vi.mock("../../src/bindings", () => ({ commands: bindings.commands, events: bindings.events }));

import type { Kept, Tip } from "../../src/bindings";
import {
  drawSymbol,
  forgetSymbols,
  inkCentered,
  SystemSymbol,
} from "../../src/standing/SystemSymbol";
import {
  chooseTip,
  NO_SUPPRESSIONS,
  TipBox,
  TipsProvider,
  tipSentence,
  useJobTip,
  useTips,
  type TipFacts,
} from "../../src/standing/tips";
import { mayPlay, TeddyDrop } from "../../src/standing/welcome";
import { askQuickLook } from "../../src/standing/quickLook";

const { commands } = bindings;

beforeEach(() => {
  commands.tips.mockResolvedValue({ hidden: false, retired: [] });
  commands.retireTip.mockResolvedValue({ hidden: false, retired: [] });
  commands.systemSymbol.mockResolvedValue(null);
});

afterEach(() => {
  vi.clearAllMocks();
  forgetSymbols();
});

const facts = (f: Partial<TipFacts>): TipFacts => ({
  noFolder: false,
  waiting: 0,
  moves: "",
  matched: false,
  selected: false,
  queued: false,
  ...f,
});
const all = () => true;

describe("tip choice", () => {
  it.each<[Partial<TipFacts>, Tip | null]>([
    [{ noFolder: true, waiting: 3, matched: true }, "folder"],
    [{ waiting: 3, moves: "1>a", matched: true }, "attention"],
    [{ moves: "1>a", matched: true }, "correction"],
    [{ matched: true }, "matched"],
    [{ matched: true, selected: true }, "finish"],
    [{ matched: true, selected: true, queued: true }, null],
    [{}, null],
  ])("%o shows %s", (f, tip) => {
    expect(chooseTip(facts(f), all, NO_SUPPRESSIONS)).toBe(tip);
  });

  it("shows nothing else while the job has no folder, and skips retired tips", () => {
    expect(chooseTip(facts({ noFolder: true, waiting: 2 }), (t) => t !== "folder", NO_SUPPRESSIONS)).toBeNull();
    expect(chooseTip(facts({ waiting: 2, moves: "x" }), (t) => t !== "attention", NO_SUPPRESSIONS)).toBe("correction");
  });

  it("words the attention tip for one photo or more", () => {
    const w = { moveTo: "Move to…", removeName: "Remove Name", notMatched: "Not matched", uploadLabel: "Upload to GotPhoto…" };
    expect(tipSentence("attention", 1, w)).toMatch(/^This photo needs your judgment\. Double-click it/);
    expect(tipSentence("attention", 4, w)).toMatch(/^These photos need/);
    expect(tipSentence("finish", 0, w)).toBe(
      "When every photo has a name, Upload to GotPhoto… puts each one in its person's gallery.",
    );
  });

  it("suppresses attention once fewer wait and retires it when it was drawn", async () => {
    let current = facts({ waiting: 5, matched: true, selected: true });
    const Screen = () => {
      const tip = useJobTip(current);
      return tip ? <TipBox tip={tip}>{tip}</TipBox> : <p>none</p>;
    };
    const view = render(
      <TipsProvider>
        <Screen />
      </TipsProvider>,
    );
    await screen.findByText("attention");
    current = facts({ waiting: 4, matched: true, selected: true });
    view.rerender(
      <TipsProvider>
        <Screen />
      </TipsProvider>,
    );
    await waitFor(() => expect(commands.retireTip).toHaveBeenCalledWith("attention"));
    expect(screen.getByText("none")).toBeTruthy();
    // More waiting again: attention stays away.
    current = facts({ waiting: 6, matched: true, selected: true });
    view.rerender(
      <TipsProvider>
        <Screen />
      </TipsProvider>,
    );
    expect(screen.getByText("none")).toBeTruthy();
    current = facts({ waiting: 0, matched: true, selected: true });
    view.rerender(
      <TipsProvider>
        <Screen />
      </TipsProvider>,
    );
    await screen.findByText("finish");
    current = facts({ waiting: 0, matched: true, selected: true, queued: true });
    view.rerender(
      <TipsProvider>
        <Screen />
      </TipsProvider>,
    );
    await waitFor(() => expect(commands.retireTip).toHaveBeenCalledWith("finish"));
    expect(screen.getByText("none")).toBeTruthy();
  });

  it("suppresses correction once the moves change, and retires only tips that were drawn", async () => {
    commands.tips.mockResolvedValue({ hidden: true, retired: [] });
    let current = facts({ moves: "1>a" });
    const Screen = () => <p>{useJobTip(current) ?? "none"}</p>;
    const view = render(
      <TipsProvider>
        <Screen />
      </TipsProvider>,
    );
    await waitFor(() => expect(commands.tips).toHaveBeenCalled());
    current = facts({ moves: "1>b" });
    view.rerender(
      <TipsProvider>
        <Screen />
      </TipsProvider>,
    );
    expect(screen.getByText("none")).toBeTruthy();
    expect(commands.retireTip).not.toHaveBeenCalled();
  });

  it("lets an event or a retirement win over a late first answer, and dismisses to the names row", async () => {
    let answer: (k: Kept) => void = () => {};
    commands.tips.mockReturnValue(new Promise<Kept>((resolve) => (answer = resolve)));
    const Shows = () => {
      const tips = useTips();
      return <p>{tips.on ? `on ${tips.shows("folder")}` : "off"}</p>;
    };
    render(
      <main className="stage">
        <div role="grid">
          <div role="row" tabIndex={0}>
            Anna
          </div>
        </div>
        <TipsProvider>
          <Shows />
          <TipBox tip="folder">Your original photos stay as they are.</TipBox>
        </TipsProvider>
      </main>,
    );
    await waitFor(() => expect(bindings.handlers.has("tips-changed")).toBe(true));
    act(() => bindings.handlers.get("tips-changed")!({ payload: { kept: { hidden: false, retired: [] } } }));
    await act(async () => answer({ hidden: true, retired: [] }));
    expect(screen.getByText("on true")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Dismiss Tip" }));
    expect(screen.getByText("on false")).toBeTruthy();
    expect(commands.retireTip).toHaveBeenCalledWith("folder");
    expect(document.activeElement?.textContent).toBe("Anna");
  });
});

describe("TeddyDrop", () => {
  it("allows a play only 1,000 ms after the last allowed one ended", () => {
    expect(mayPlay(5, null)).toBe(true);
    expect(mayPlay(1000 + 2700 + 999, 1000)).toBe(false);
    expect(mayPlay(1000 + 2700 + 1000, 1000)).toBe(true);
  });

  it("replays on a press only once the gate opens", () => {
    const animate = vi.fn(() => ({ cancel: vi.fn(), currentTime: 0 }));
    (Element.prototype as unknown as { animate: unknown }).animate = animate;
    let now = 0;
    render(<TeddyDrop open={true} now={() => now} />);
    const parts = animate.mock.calls.length;
    expect(parts).toBe(6);
    const button = screen.getByRole("button", { name: "Drop the teddy bear again" });
    now = 2000;
    fireEvent.click(button);
    expect(animate).toHaveBeenCalledTimes(parts);
    now = 2300 + 1000;
    fireEvent.click(button);
    expect(animate).toHaveBeenCalledTimes(2 * parts);
    delete (Element.prototype as unknown as { animate?: unknown }).animate;
  });

  it("stands still, without a button, where reduced motion is preferred", () => {
    const animate = vi.fn();
    (Element.prototype as unknown as { animate: unknown }).animate = animate;
    const matchMedia = window.matchMedia;
    window.matchMedia = ((query: string) => ({
      matches: query === "(prefers-reduced-motion: reduce)",
      addEventListener: () => {},
      removeEventListener: () => {},
    })) as unknown as typeof window.matchMedia;
    const { container } = render(<TeddyDrop open={true} />);
    expect(screen.queryByRole("button")).toBeNull();
    expect(container.querySelector("div.bear svg")).toBeTruthy();
    expect(animate).not.toHaveBeenCalled();
    window.matchMedia = matchMedia;
    delete (Element.prototype as unknown as { animate?: unknown }).animate;
  });
});

const drawn = { url: "data:x", pixelsWide: 32, pixelsHigh: 32, pixelScale: 2, ink: { left: 0, top: 0, right: 31, bottom: 31 } };

describe("SystemSymbol", () => {
  it("asks a failed symbol again and keeps a null", async () => {
    commands.systemSymbol.mockRejectedValueOnce("no runtime").mockResolvedValueOnce(drawn).mockResolvedValueOnce(null);
    expect(await drawSymbol("xmark", 13, 400, 2)).toBeNull();
    expect(await drawSymbol("xmark", 13, 400, 2)).toEqual(drawn);
    expect(await drawSymbol("xmark", 13, 400, 2)).toEqual(drawn);
    expect(await drawSymbol("moon", 13, 400, 2)).toBeNull();
    expect(await drawSymbol("moon", 13, 400, 2)).toBeNull();
    expect(commands.systemSymbol).toHaveBeenCalledTimes(3);
  });

  it("counts a call that throws before answering as a failed one", async () => {
    commands.systemSymbol.mockImplementationOnce(() => {
      throw new TypeError("no bridge");
    });
    expect(await drawSymbol("folder", 13, 400, 2)).toBeNull();
    commands.systemSymbol.mockResolvedValueOnce(drawn);
    expect(await drawSymbol("folder", 13, 400, 2)).toEqual(drawn);
  });

  it("names its symbol, and is an image only when given a label", () => {
    commands.systemSymbol.mockResolvedValue(null);
    const { container } = render(
      <>
        <SystemSymbol name="ellipsis" className="sigil" />
        <SystemSymbol name="person.3" label="Everyone" />
      </>,
    );
    const [plain, labelled] = [...container.querySelectorAll(".system-symbol")];
    expect([plain.getAttribute("data-symbol"), plain.getAttribute("aria-hidden"), plain.getAttribute("role")]).toEqual(["ellipsis", "true", null]);
    expect(screen.getByRole("img", { name: "Everyone" })).toBe(labelled);
    // The strut that sets the baseline is drawn by the style sheet, so it adds nothing to the text.
    expect(container.textContent).toBe("");
  });

  it("centres the ink and sizes the mask in CSS pixels", () => {
    expect(inkCentered({ ...drawn, ink: { left: 2, top: 0, right: 28, bottom: 31 } })).toMatchObject({
      width: "16.5px",
      height: "16px",
      maskSize: "16px 16px",
      maskPosition: "0.5px 0px",
    });
  });

  it("draws blank until the native side answers, then the mask", async () => {
    commands.systemSymbol.mockResolvedValue(drawn);
    const computed = window.getComputedStyle;
    vi.spyOn(window, "getComputedStyle").mockImplementation((element) => {
      const style = computed(element);
      return { ...style, fontSize: "13.1px", fontWeight: "bold", getPropertyValue: style.getPropertyValue.bind(style) };
    });
    const { container } = render(<SystemSymbol name="xmark" className="here" />);
    expect(container.querySelector(".system-symbol.here > i.blank")).toBeTruthy();
    await waitFor(() => expect(container.querySelector("i.drawn")).toBeTruthy());
    expect(container.querySelector(".system-symbol")!.getAttribute("aria-hidden")).toBe("true");
    // The size rounded to a quarter pixel; a weight that is not a number is 400.
    expect(commands.systemSymbol).toHaveBeenCalledWith("xmark", 13, 400, 1);
    vi.restoreAllMocks();
  });
});

describe("askQuickLook", () => {
  it("counts the asks of one page load from 1", () => {
    const first = askQuickLook(1, [], null, "close");
    const second = askQuickLook(1, ["/s/A.JPG"], "/s/A.JPG", "toggle");
    expect(second.page).toBe(first.page);
    expect(second.seq).toBe(first.seq + 1);
    expect(commands.quickLook).toHaveBeenLastCalledWith(1, ["/s/A.JPG"], "/s/A.JPG", "toggle", second);
  });
});
