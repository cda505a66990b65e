import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

vi.mock("../../src/bindings", () => ({ commands: { systemSymbol: vi.fn(async () => null) }, Channel: class {} }));

import { CancelQuestion, ScanBand, type ScanController } from "../../src/scan/ScanBand";
import { foldStep, startRunning, type Band, type Running } from "../../src/scan/words";

function controller(running: Running | null): ScanController {
  return { running, said: null, dismiss: vi.fn(), tell: vi.fn(), start: vi.fn(), pause: vi.fn(), cancel: vi.fn() };
}

describe("the scan band", () => {
  it("takes Pause and Cancel while reading, and neither once a pause is on its way", () => {
    const reading = foldStep(
      { ...startRunning(7, null), of: 12 },
      7,
      { step: "read", detail: { done: 4, of: 12, bodies: [{ body: "A", model: "Cam A", photos: 4 }] } },
    );
    const c = controller(reading);
    const onCancel = vi.fn();
    const { rerender } = render(<ScanBand job={7} controller={c} state={null} onChoose={vi.fn()} onCancel={onCancel} />);
    expect(screen.getByText("0 of 12")).toBeTruthy();
    expect(screen.getByText("1 camera")).toBeTruthy();
    expect(screen.getByText("4 photos read")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Pause" }));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(c.pause).toHaveBeenCalledTimes(1);
    expect(onCancel).toHaveBeenCalledTimes(1);

    const pausing = controller(foldStep(reading, 7, { step: "pausing" }));
    rerender(<ScanBand job={7} controller={pausing} state={null} onChoose={vi.fn()} onCancel={onCancel} />);
    const pause = screen.getByRole("button", { name: "Pause" });
    expect(pause.getAttribute("aria-disabled")).toBe("true");
    fireEvent.click(pause);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(pausing.pause).not.toHaveBeenCalled();
    expect(onCancel).toHaveBeenCalledTimes(1);
  });
});

describe("a scan's count", () => {
  const recent: import("../../src/bindings").PhotoRefDto[] = [];
  const bodies = [{ body: "A", model: "Cam A", photos: 394 }];
  it("never runs back when the tile pass starts after the reading pass", () => {
    // The steps as the native side sends them, the reading pass over every photo and then the tile
    // pass, each with the lead's count and the bar's fill after it.
    const steps: [import("../../src/bindings").ScanStep, string, string][] = [
      [{ step: "found", detail: { photos: 394, skippedBackups: 0, skippedOther: 0, unreadableDirs: 0 } }, "0 of 394", "0%"],
      [{ step: "read", detail: { done: 200, of: 394, bodies } }, "0 of 394", "0%"],
      [{ step: "read", detail: { done: 394, of: 394, bodies } }, "0 of 394", "0%"],
      [{ step: "thumbnailed", detail: { done: 197, of: 394, recent } }, "197 of 394", "50%"],
      [{ step: "thumbnailed", detail: { done: 394, of: 394, recent } }, "394 of 394", "100%"],
    ];
    let running = startRunning(7, null);
    const { rerender, container } = render(
      <ScanBand job={7} controller={controller(running)} state={null} onChoose={vi.fn()} onCancel={vi.fn()} />,
    );
    const drawn = steps.map(([step]) => {
      running = foldStep(running, 7, step);
      rerender(<ScanBand job={7} controller={controller(running)} state={null} onChoose={vi.fn()} onCancel={vi.fn()} />);
      return [container.querySelector(".scan-count")?.textContent, container.querySelector<HTMLElement>(".meter-fill")?.style.width];
    });
    expect(drawn).toEqual(steps.map(([, count, fill]) => [count, fill]));
  });
});

describe("the wells and the cancel question", () => {
  it.each<[string, import("../../src/bindings").ScanStateDto | null, string]>([
    ["a job without a folder", null, "No photos yet"],
    ["a job whose folder is not read yet", {
      folder: "/shoot/Day 1", state: { phase: "bound" }, bodies: [], unreadable: [], skippedBackups: 0, skippedOther: 0,
      unreadableDirs: 0, tilesFromFullDecode: 0, kept: false, cancelable: true, cancelTakesOff: 0,
    }, "Not scanned yet"],
  ])("%s draws its well with a folder symbol", (_, state, heading) => {
    render(<ScanBand job={7} controller={controller(null)} state={state} onChoose={vi.fn()} onCancel={vi.fn()} />);
    const well = screen.getByRole("region", { name: heading });
    expect([...well.querySelectorAll("[data-symbol]")].map((e) => e.getAttribute("data-symbol"))).toEqual(["folder"]);
    expect(well.querySelector("[data-symbol] + h2")?.textContent).toBe(heading);
  });

  it("asks in a modal sheet, the destructive way first, keeping the scan with the focus and on Escape", () => {
    const onKeep = vi.fn();
    const onConfirm = vi.fn();
    const band: Band = { band: "paused", done: 3, of: 10, bodies: [], interrupted: false, kept: false, cancelable: true, cancelTakesOff: 0 };
    render(<CancelQuestion band={band} onKeep={onKeep} onConfirm={onConfirm} />);
    const sheet = screen.getByRole("dialog", { name: "Cancel scanning this folder?" });
    expect(sheet.classList.contains("asking")).toBe(true);
    expect(sheet.getAttribute("aria-describedby")).toBe("cancel-scan-question-body");
    expect(document.getElementById("cancel-scan-question-body")?.textContent).toBe(
      "The 3 photos scanned so far are thrown away and the job goes back to having no folder. The photos themselves are not touched.",
    );
    const ways = [...sheet.querySelectorAll(".ways button")];
    expect(ways.map((b) => [b.textContent, b.className])).toEqual([
      ["Cancel Scan", "destructive"],
      ["Keep Scanning", "secondary"],
    ]);
    expect(document.activeElement).toBe(ways[1]);
    fireEvent(sheet, new Event("cancel", { cancelable: true }));
    expect(onKeep).toHaveBeenCalledTimes(1);
    expect(onConfirm).not.toHaveBeenCalled();
  });
});
