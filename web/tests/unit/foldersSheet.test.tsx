import { fireEvent, render, screen, waitFor } from "@testing-library/react";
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
