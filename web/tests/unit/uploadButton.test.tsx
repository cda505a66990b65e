import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const commands = vi.hoisted(() => ({ surveyUpload: vi.fn() }));
vi.mock("../../src/bindings", () => ({
  commands,
  Channel: class {
    onmessage = () => {};
  },
}));
const menus = vi.hoisted(() => ({ menuUnder: vi.fn() }));
vi.mock("../../src/menus/menus", () => menus);

import type { MenuRow } from "../../src/menus/menus";
import { faceLabel, faceOf } from "../../src/upload/beside";
import type { UploadRow } from "../../src/upload/shown";
import { CHANGE_COUNT_WAIT_MS, toldSurveyed, UploadButton, uploadMenuRows } from "../../src/upload/UploadButton";
import { boardRow, endedStanding, photosOf, uploadingStanding, waitingStanding } from "./boardFixture";
import { scheme, survey } from "./uploadFixture";

const ended: UploadRow = boardRow(7, "Lincoln", endedStanding());
const discarded: UploadRow = { ...ended, standing: { standing: "discarded", atMs: 0, photos: photosOf(3, 10), toFix: [], fixed: [], failed: [] } };
const interrupted: UploadRow = { ...ended, standing: { standing: "interrupted", photos: photosOf(3, 10), toFix: [], fixed: [] } };
const active: UploadRow = { ...ended, standing: waitingStanding() };

describe("the upload button's words", () => {
  it.each<[UploadRow | null, number | null, string]>([
    [null, 4, "Upload to GotPhoto…"],
    [ended, null, "Upload to GotPhoto…"],
    [ended, 0, "Uploaded"],
    [ended, 1, "Upload 1 Change…"],
    [ended, 12, "Upload 12 Changes…"],
    [discarded, 0, "Upload to GotPhoto…"],
    [interrupted, 3, "Upload 3 Changes…"],
    [active, 3, "Queued"],
  ])("row %j with %s changes reads %s", (row, changes, label) => expect(faceLabel(faceOf(row, false, true, changes), "GotPhoto")).toBe(label));
});

describe("the upload rows of the button's menu", () => {
  const uploading: UploadRow = { ...ended, standing: uploadingStanding() };
  // Each row as its title and whether it is offered; a separator as "-".
  it.each<[string, UploadRow | null, string[]]>([
    ["none", null, []],
    ["waiting", active, ["Stop Uploading:on", "-"]],
    ["uploading", uploading, ["Stop Uploading:on", "-"]],
    ["stopping", { ...uploading, stopping: true }, ["Stop Uploading:off", "-"]],
    ["ended", ended, ["Upload Again…:on", "-"]],
    ["discarded", discarded, ["Upload Again…:on", "-"]],
    ["interrupted", interrupted, ["Upload Again…:on", "-"]],
  ])("with the upload %s", (_, row, shown) => {
    const stop = vi.fn(async () => {});
    const again = vi.fn();
    const rows = uploadMenuRows(row, { stop }, again);
    expect(rows.map((r) => (r.kind === "item" ? `${r.title}:${r.enabled === false ? "off" : "on"}` : "-"))).toEqual(shown);
    const first = rows[0];
    if (first?.kind !== "item") return;
    first.choose();
    if (first.title === "Stop Uploading") expect(stop).toHaveBeenCalledWith(row);
    else expect(again).toHaveBeenCalledTimes(1);
  });
});

describe("Upload Again… from the button's menu", () => {
  afterEach(() => vi.clearAllMocks());
  // A job held back from uploading says why instead of opening the upload sheet. The page hears
  // the menu open.
  it.each<[string, boolean, "onOpen" | "onExplain"]>([
    ["ready", false, "onOpen"],
    ["held", true, "onExplain"],
  ])("of a job %s", (_, held, called) => {
    commands.surveyUpload.mockReturnValue(new Promise(() => {}));
    const on = { onOpen: vi.fn(), onExplain: vi.fn() };
    const onMenu = vi.fn();
    render(<UploadButton job={7} provider="GotPhoto" row={ended} held={held} atRest={false} photos={1} {...on} onMenu={onMenu} />);
    fireEvent.click(screen.getByRole("button", { name: "More ways to finish this job" }));
    expect(onMenu).toHaveBeenCalledTimes(1);
    const rows = menus.menuUnder.mock.calls[0][1] as MenuRow[];
    const again = rows.find((r) => r.kind === "item" && r.title === "Upload Again…");
    if (again?.kind === "item") again.choose();
    expect(on[called]).toHaveBeenCalledTimes(1);
    expect(on.onOpen.mock.calls.length + on.onExplain.mock.calls.length).toBe(1);
  });
});

describe("the button's arrow", () => {
  afterEach(() => vi.clearAllMocks());
  // Drawn whatever the job's row, its menu holds the upload's rows and then the job's write and
  // reset as they are offered.
  it.each<[string, UploadRow | null, string[]]>([
    ["none", null, ["Write Codes into Photos…:off", "Reset Photos…:on"]],
    ["waiting", active, ["Stop Uploading:on", "-", "Write Codes into Photos…:off", "Reset Photos…:on"]],
  ])("with the upload %s", (_, row, shown) => {
    commands.surveyUpload.mockReturnValue(new Promise(() => {}));
    const more: MenuRow[] = [
      { kind: "item", title: "Write Codes into Photos…", enabled: false, subtitle: "Scan this job's photos first", choose: vi.fn() },
      { kind: "item", title: "Reset Photos…", choose: vi.fn() },
    ];
    render(<UploadButton job={7} provider="GotPhoto" row={row} atRest={false} photos={1} onOpen={vi.fn()} more={more} />);
    fireEvent.click(screen.getByRole("button", { name: "More ways to finish this job" }));
    const rows = menus.menuUnder.mock.calls[0][1] as MenuRow[];
    expect(rows.map((r) => (r.kind === "item" ? `${r.title}:${r.enabled === false ? "off" : "on"}` : "-"))).toEqual(shown);
    expect(rows.at(-2)).toBe(more[0]);
  });
});

describe("the change count", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    vi.clearAllMocks();
  });

  const draw = (row: UploadRow | null, atRest = true) =>
    render(<UploadButton job={7} provider="GotPhoto" row={row} atRest={atRest} photos={1} onOpen={() => {}} />);

  it("is asked of an unasked survey after the page rests, again while the slot is held", async () => {
    const counted = survey({ opensOn: 1 });
    counted.schemes[1] = scheme(["Group"], { changes: 4 });
    commands.surveyUpload
      .mockResolvedValueOnce({ outcome: "not-ready", detail: { why: "slot-held", by: "this-scan" } })
      .mockResolvedValueOnce({ outcome: "surveyed", detail: counted });
    draw(ended);
    await act(async () => vi.advanceTimersByTime(CHANGE_COUNT_WAIT_MS - 1));
    expect(commands.surveyUpload).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(commands.surveyUpload).toHaveBeenCalledWith(7, false, false, expect.anything());
    await act(async () => vi.advanceTimersByTime(CHANGE_COUNT_WAIT_MS));
    expect(commands.surveyUpload).toHaveBeenCalledTimes(2);
    expect(screen.getByRole("button", { name: "Upload 4 Changes…" }).textContent).toBe("Upload 4 Changes…");
  });

  it("stands at its last count while photos read again are asked about, and is asked afresh for a new press", async () => {
    const counted = (changes: number) => {
      const s = survey({ opensOn: 0 });
      s.schemes[0] = scheme(["Group"], { changes });
      return { outcome: "surveyed", detail: s };
    };
    let answer: (v: unknown) => void = () => {};
    commands.surveyUpload.mockResolvedValueOnce(counted(9)).mockImplementationOnce(() => new Promise((r) => (answer = r)));
    const button = (photos: number, row: UploadRow = ended) => (
      <UploadButton job={7} provider="GotPhoto" row={row} atRest photos={photos} onOpen={() => {}} />
    );
    const { rerender, container } = render(button(1));
    const label = () => container.querySelector("button")!.textContent;
    await act(async () => vi.advanceTimersByTime(CHANGE_COUNT_WAIT_MS));
    expect(label()).toBe("Upload 9 Changes…");
    rerender(button(2));
    await act(async () => vi.advanceTimersByTime(CHANGE_COUNT_WAIT_MS));
    expect(commands.surveyUpload).toHaveBeenCalledTimes(2);
    expect(label()).toBe("Upload 9 Changes…");
    await act(async () => answer(counted(10)));
    expect(label()).toBe("Upload 10 Changes…");
    rerender(button(2, { ...ended, press: (ended.press ?? 0) + 1 }));
    expect(label()).toBe("Upload to GotPhoto…");
  });

  // A write or a reset changes the bytes the count is made of: a count read before or during it,
  // or a survey begun before it and answered after, never words the button afterwards, at any
  // size of the job (a large job's survey outlasts the press of Reset Photos).
  it("is asked afresh once a write or a reset of the job has run, whatever was read before or during it", async () => {
    const counted = (changes: number) => {
      const s = survey({ opensOn: 0 });
      s.schemes[0] = scheme([], { changes });
      return { outcome: "surveyed", detail: s };
    };
    let during: (v: unknown) => void = () => {};
    commands.surveyUpload
      .mockResolvedValueOnce(counted(0))
      .mockImplementationOnce(() => new Promise((r) => (during = r)))
      .mockResolvedValueOnce(counted(403));
    const button = (photos: number, running: boolean) => (
      <UploadButton job={7} provider="GotPhoto" row={ended} atRest photos={photos} codesRunning={running} onOpen={() => {}} />
    );
    const { rerender, container } = render(button(1, false));
    const label = () => container.querySelector("button")!.textContent;
    await act(async () => vi.advanceTimersByTime(CHANGE_COUNT_WAIT_MS));
    expect(label()).toBe("Uploaded");
    // The page's own survey of a large job is still reading when the reset is pressed.
    rerender(button(2, false));
    await act(async () => vi.advanceTimersByTime(CHANGE_COUNT_WAIT_MS));
    expect(commands.surveyUpload).toHaveBeenCalledTimes(2);
    rerender(button(2, true));
    expect(label()).toBe("Upload to GotPhoto…");
    await act(async () => during(counted(1829)));
    await act(async () => vi.advanceTimersByTime(5 * CHANGE_COUNT_WAIT_MS));
    expect(commands.surveyUpload).toHaveBeenCalledTimes(2);
    expect(label()).toBe("Upload to GotPhoto…");
    rerender(button(2, false));
    await act(async () => vi.advanceTimersByTime(CHANGE_COUNT_WAIT_MS));
    expect(label()).toBe("Upload 403 Changes…");
  });

  // The sheet's survey and the button's count are one reckoning: the sheet's answer words the
  // button, and an older survey of the button's own answering later does not undo it.
  it("takes the count of the upload sheet's latest survey", async () => {
    const counted = (changes: number) => {
      const s = survey({ opensOn: 0 });
      s.schemes[0] = scheme([], { changes });
      return s;
    };
    let own: (v: unknown) => void = () => {};
    commands.surveyUpload.mockImplementationOnce(() => new Promise((r) => (own = r)));
    const { container } = draw(ended);
    const label = () => container.querySelector("button")!.textContent;
    await act(async () => vi.advanceTimersByTime(CHANGE_COUNT_WAIT_MS));
    await act(async () => toldSurveyed(7, counted(20050)));
    expect(label()).toBe("Upload 20050 Changes…");
    await act(async () => toldSurveyed(8, counted(5)));
    expect(label()).toBe("Upload 20050 Changes…");
    await act(async () => own({ outcome: "surveyed", detail: counted(1829) }));
    expect(label()).toBe("Upload 20050 Changes…");
  });

  // The end of an upload reads the job's photos again: the page is not at rest with its photos
  // read until that read is back, and a survey asked meanwhile would be followed by another once
  // it lands, both reading every file of the job.
  it("is asked only once a read of the page's photos is back, a rest after it", async () => {
    commands.surveyUpload.mockResolvedValue({ outcome: "surveyed", detail: survey() });
    const button = (photos: number, reading: boolean) => (
      <UploadButton job={7} provider="GotPhoto" row={ended} atRest photos={photos} reading={() => reading} onOpen={() => {}} />
    );
    const { rerender } = render(button(1, true));
    await act(async () => vi.advanceTimersByTime(5 * CHANGE_COUNT_WAIT_MS));
    expect(commands.surveyUpload).not.toHaveBeenCalled();
    rerender(button(2, false));
    await act(async () => vi.advanceTimersByTime(CHANGE_COUNT_WAIT_MS - 1));
    expect(commands.surveyUpload).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(commands.surveyUpload).toHaveBeenCalledTimes(1);
  });

  it("is not asked without a finished upload or while the page is busy, and a failure reads as unread", async () => {
    draw(null);
    draw(active);
    draw(ended, false);
    await act(async () => vi.advanceTimersByTime(5 * CHANGE_COUNT_WAIT_MS));
    expect(commands.surveyUpload).not.toHaveBeenCalled();
    commands.surveyUpload.mockRejectedValue("gone");
    const view = draw(ended);
    await act(async () => vi.advanceTimersByTime(CHANGE_COUNT_WAIT_MS));
    expect(view.container.querySelector("button")!.textContent).toBe("Upload to GotPhoto…");
  });
});
