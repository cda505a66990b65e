import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

const commands = vi.hoisted(() => ({
  sourceFolders: vi.fn(),
  openSourceFolder: vi.fn(async () => ({ status: "ok", data: null })),
  removeSourceFolder: vi.fn(),
  reviewSourcePhoto: vi.fn(),
  popupMenu: vi.fn(async (): Promise<string | null> => null),
}));
vi.mock("../../src/bindings", () => ({ commands, events: {}, Channel: class {} }));

import type { Folders } from "../../src/bindings";
import { FoldersSheet } from "../../src/folders/FoldersSheet";

afterEach(() => vi.clearAllMocks());

const reading: Folders = {
  roots: [
    { path: "/srv/Day 1", available: true, files: 3, recovery: 0 },
    { path: "/media/card/Day 2", available: false, files: 1, recovery: 0 },
  ],
  holds: [],
  print: "p".repeat(64),
  physicalFiles: 4,
  logicalPhotos: 4,
};

async function sheet() {
  commands.sourceFolders.mockResolvedValue({ status: "ok", data: reading });
  render(<FoldersSheet job={101} fileManager="Files" onClose={() => {}} onAdd={() => {}} />);
  const row = (await screen.findByText("/srv/Day 1", {}, { timeout: 5000 })).closest("li")!;
  const away = screen.getByText("/media/card/Day 2").closest("li")!;
  return { row, away };
}

describe("a folder row's context menu", () => {
  it("offers Open and Remove Folder…, Open dimmed for an unavailable folder", async () => {
    const { row, away } = await sheet();
    fireEvent.contextMenu(row, { clientX: 50, clientY: 60 });
    await waitFor(() => expect(commands.popupMenu).toHaveBeenCalledTimes(1));
    expect(commands.popupMenu).toHaveBeenLastCalledWith(
      [
        { kind: "item", id: "0", title: "Open in Files", enabled: true, checked: null, symbol: null, subtitle: null },
        { kind: "separator" },
        { kind: "item", id: "2", title: "Remove Folder…", enabled: true, checked: null, symbol: null, subtitle: null },
      ],
      50,
      60,
    );

    // From the keyboard (0, 0): the row's left edge plus 24, its bottom edge.
    away.getBoundingClientRect = () => ({ left: 10, top: 80, right: 300, bottom: 120 }) as DOMRect;
    fireEvent.contextMenu(away, { clientX: 0, clientY: 0 });
    await waitFor(() => expect(commands.popupMenu).toHaveBeenCalledTimes(2));
    const [entries, x, y] = commands.popupMenu.mock.lastCall as unknown as [{ enabled?: boolean }[], number, number];
    expect([entries[0].enabled, entries[2].enabled, x, y]).toEqual([false, true, 34, 120]);
  });

  it("runs the chosen row: Open reaches the file viewer, Remove Folder… asks", async () => {
    const { row } = await sheet();
    commands.popupMenu.mockResolvedValueOnce("0");
    fireEvent.contextMenu(row, { clientX: 5, clientY: 5 });
    await waitFor(() => expect(commands.openSourceFolder).toHaveBeenCalledWith(101, "/srv/Day 1"), { timeout: 5000 });

    commands.popupMenu.mockResolvedValueOnce("2");
    fireEvent.contextMenu(row, { clientX: 5, clientY: 5 });
    expect(await screen.findByRole("heading", { name: "Remove this folder from the job?" }, { timeout: 5000 })).toBeTruthy();
    expect(commands.removeSourceFolder).not.toHaveBeenCalled();
  });
});

describe("the paths a Windows sheet shows", () => {
  it("drops the verbatim prefix, names the folder by its last part and lets the path break after separators", async () => {
    const windows: Folders = {
      ...reading,
      roots: [
        { path: "\\\\?\\UNC\\nas\\photos\\Day 1\\", available: true, files: 3, recovery: 0 },
        { path: "\\\\?\\D:\\Export", available: true, files: 1, recovery: 0 },
        { path: "\\\\?\\Volume{1}\\x", available: true, files: 1, recovery: 0 },
      ],
    };
    commands.sourceFolders.mockResolvedValue({ status: "ok", data: windows });
    render(<FoldersSheet job={101} fileManager="File Explorer" separators={"\\/"} onClose={() => {}} onAdd={() => {}} />);
    await screen.findByText("Day 1", {}, { timeout: 5000 });
    const rows = [...document.querySelectorAll(".folders-list li")];
    expect(
      rows.map((li) => [
        li.querySelector(".folder-name")!.textContent,
        li.querySelector(".folder-path")!.textContent,
        li.querySelectorAll(".folder-path wbr").length,
      ]),
    ).toEqual([
      ["Day 1", "\\\\nas\\photos\\Day 1\\", 5],
      ["Export", "D:\\Export", 1],
      ["x", "\\\\?\\Volume{1}\\x", 4],
    ]);
    expect(screen.getByRole("button", { name: "Open in File Explorer: \u2068D:\\Export\u2069" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Remove Folder: \u2068\\\\nas\\photos\\Day 1\\\u2069" }));
    const asked = await screen.findByRole("dialog", { name: "Remove this folder from the job?" });
    expect(asked.querySelector(".folder-path")!.textContent).toBe("\\\\nas\\photos\\Day 1\\");
  });
});

// Two roots, one unavailable, and three held copies: five rows, so the list scrolls.
const withHolds: Folders = {
  roots: [
    { path: "/srv/Day 1", available: true, files: 1, recovery: 2 },
    { path: "/media/card/Day 2", available: false, files: 0, recovery: 0 },
  ],
  holds: [
    { thumbnail: "http://t/1.tile.jpg", id: "k1", path: "/srv/Day 1/a.jpg" },
    { thumbnail: null, id: "k2", path: "/srv/Day 1/b.jpg" },
    { thumbnail: null, id: "k3", path: "/srv/Day 1/c.jpg" },
  ],
  print: "p".repeat(64),
  physicalFiles: 4,
  logicalPhotos: 4,
};

describe("changes confirmed from the reading", () => {
  it("words the sheet, removes and reviews with the reading's print, and reads again after each", async () => {
    commands.sourceFolders.mockResolvedValue({ status: "ok", data: withHolds });
    const changed = vi.fn();
    window.addEventListener("pexa-source-folders-changed", changed as EventListener);
    render(<FoldersSheet job={101} fileManager="Files" onClose={() => {}} onAdd={() => {}} />);
    await screen.findByText("/srv/Day 1", {}, { timeout: 5000 });
    expect(screen.getByText("Photo Folders")).toBeTruthy();
    expect(screen.getByText("Photos from these folders appear together in this job.")).toBeTruthy();
    expect(screen.getByText("Unavailable. Reconnect the drive to use this folder.")).toBeTruthy();
    expect(document.querySelector(".folders-list")!.className).toContain("scrolls");
    expect(screen.getByText("Identical copies appear once. Writing codes updates every copy in these folders.")).toBeTruthy();
    expect(screen.getByText("Leave it on hold by closing this sheet. Reviewing it as new puts it under Not matched, ready for you to choose its name.")).toBeTruthy();
    expect(screen.getAllByText("This copy changed outside Pexa. It stays on hold until you review it.").length).toBe(3);
    expect(screen.getByAltText("Changed photo awaiting review").getAttribute("src")).toBe("http://t/1.tile.jpg");
    const openB = screen.getByRole("button", { name: "Open in Files: \u2068/media/card/Day 2\u2069" }) as HTMLButtonElement;
    expect(openB.disabled).toBe(true);

    // removal
    commands.removeSourceFolder.mockResolvedValueOnce({ status: "ok", data: null });
    fireEvent.click(screen.getByRole("button", { name: "Remove Folder: \u2068/srv/Day 1\u2069" }));
    const asked = await screen.findByRole("dialog", { name: "Remove this folder from the job?" });
    expect(asked.textContent).toContain("The folder and its files stay untouched. Photos with no other attached copy leave the job. Pexa keeps their history so adding the folder again can reconnect your work.");
    expect(asked.textContent).toContain("Pexa stops writing codes to and uploading from its 1 file. Reset cannot reach the 2 files Pexa wrote codes to here until you add the folder again.");
    expect(document.activeElement?.textContent).toBe("Cancel");
    const calls = commands.sourceFolders.mock.calls.length;
    fireEvent.click(screen.getByRole("button", { name: "Remove Folder" }));
    await waitFor(() => expect(commands.removeSourceFolder).toHaveBeenCalledWith(101, "/srv/Day 1", "p".repeat(64)));
    await waitFor(() => expect(changed).toHaveBeenCalledTimes(1));
    expect((changed.mock.calls[0]![0] as CustomEvent).detail).toBe(101);
    await waitFor(() => expect(commands.sourceFolders.mock.calls.length).toBe(calls + 1));

    // review with an error answer
    commands.reviewSourcePhoto.mockResolvedValueOnce({ status: "error", error: "This job changed. Review the folders again." });
    fireEvent.click(screen.getByRole("button", { name: "Review as New Photo: \u2068/srv/Day 1/b.jpg\u2069" }));
    await waitFor(() => expect(commands.reviewSourcePhoto).toHaveBeenCalledWith(101, "k2", "p".repeat(64)));
    expect(await screen.findByText("This job changed. Review the folders again.")).toBeTruthy();
    await waitFor(() => expect(commands.sourceFolders.mock.calls.length).toBe(calls + 2));
    expect(changed).toHaveBeenCalledTimes(1);
    // the error line stays after the reading again and the reading is kept
    expect(screen.getByText("/srv/Day 1")).toBeTruthy();
    expect(screen.getByText("This job changed. Review the folders again.")).toBeTruthy();
    window.removeEventListener("pexa-source-folders-changed", changed as EventListener);
  });

  it("drops an answer that a later reading overtook", async () => {
    let first: (v: unknown) => void = () => {};
    commands.sourceFolders.mockImplementationOnce(() => new Promise((r) => (first = r)));
    commands.sourceFolders.mockResolvedValue({ status: "ok", data: { ...withHolds, roots: [withHolds.roots[0]!], holds: [] } });
    const { rerender } = render(<FoldersSheet job={101} fileManager="Files" onClose={() => {}} onAdd={() => {}} />);
    rerender(<FoldersSheet job={102} fileManager="Files" onClose={() => {}} onAdd={() => {}} />);
    await screen.findByText("/srv/Day 1", {}, { timeout: 5000 });
    await act(async () => first({ status: "ok", data: withHolds }));
    expect(screen.queryByText("/media/card/Day 2")).toBeNull();
    expect(document.querySelector(".folders-list")!.className).not.toContain("scrolls");
  });
});
