import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

vi.mock("../../src/bindings", () => ({ commands: {}, Channel: class {} }));

import { ScanBand, type ScanController } from "../../src/scan/ScanBand";
import { foldStep, startRunning, type Running } from "../../src/scan/words";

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
    expect(screen.getByText("4 of 12")).toBeTruthy();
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
