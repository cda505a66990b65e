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
