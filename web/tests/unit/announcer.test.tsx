import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { Announcer, LiveRegions, sentenceMs, useAnnouncer, type Sentence } from "../../src/announcer";

describe("Announcer", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("speaks sentences said at once one after the other, each for its time", () => {
    const shown: Sentence[] = [];
    const announcer = new Announcer((s) => shown.push(s));
    const long = "x".repeat(40); // 40 × 65 = 2600 ms
    announcer.say("One.");
    announcer.say(long, true);
    announcer.say("Three.");
    expect(shown.map((s) => s.text)).toEqual(["One."]);

    vi.advanceTimersByTime(999);
    expect(shown).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(shown.map((s) => s.text)).toEqual(["One.", long]);
    expect(shown[1].fault).toBe(true);

    vi.advanceTimersByTime(2599);
    expect(shown).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(shown.map((s) => s.text)).toEqual(["One.", long, "Three."]);

    // The last one stays; a sentence said after the queue ran dry is shown at once.
    vi.advanceTimersByTime(60_000);
    expect(shown).toHaveLength(3);
    announcer.say("Four.");
    expect(shown.map((s) => s.text).at(-1)).toBe("Four.");
    announcer.dispose();
  });

  it("gives the same text said twice two stamps", () => {
    const shown: Sentence[] = [];
    const announcer = new Announcer((s) => shown.push(s));
    announcer.say("Again.");
    vi.advanceTimersByTime(1000);
    announcer.say("Again.");
    expect(shown).toHaveLength(2);
    expect(shown[0].stamp).not.toBe(shown[1].stamp);
    announcer.dispose();
  });

  it("times a sentence by its characters, at least one second", () => {
    expect(sentenceMs("")).toBe(1000);
    expect(sentenceMs("x".repeat(15))).toBe(1000);
    expect(sentenceMs("x".repeat(16))).toBe(1040);
    expect(sentenceMs("é".repeat(20))).toBe(1300);
  });

  it("puts faults in the alert region and the rest in the status region", () => {
    let say: ((text: string, fault?: boolean) => void) | undefined;
    function Probe() {
      const announcer = useAnnouncer();
      say = announcer.say;
      return <LiveRegions spoken={announcer.spoken} />;
    }
    const view = render(<Probe />);
    act(() => say!("Saved."));
    expect(view.getByRole("status").textContent).toBe("Saved.");
    expect(view.getByRole("alert").textContent).toBe("");
    act(() => say!("It failed.", true));
    expect(view.getByRole("status").textContent).toBe("Saved.");
    act(() => vi.advanceTimersByTime(1000));
    expect(view.getByRole("alert").textContent).toBe("It failed.");
    expect(view.getByRole("status").textContent).toBe("");
    view.unmount();
  });
});
