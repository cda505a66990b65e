import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

const commands = vi.hoisted(() => ({
  groupBy: vi.fn(),
  subjects: vi.fn(),
  closeSubjects: vi.fn(async () => null),
}));
const events = vi.hoisted(() => ({ search: { listen: vi.fn(async () => () => {}) } }));
vi.mock("../../src/bindings", () => ({ commands, events }));

import type { Asked, SubjectRowDto, SubjectsView } from "../../src/bindings";
import { NamesList } from "../../src/names/NamesList";
import { view } from "./namesFixture";

afterEach(() => vi.clearAllMocks());

const person = (key: string, name: string): SubjectRowDto => ({
  key, name, sortKey: name, detail: "", taps: 0, latestTapAtMs: null, flags: [], rank: null,
});

describe("the names list", () => {
  it("asks with the kept grouping, draws only the latest answer, and lets the names go on leaving", async () => {
    commands.groupBy.mockResolvedValue("Group");
    const answers: ((v: SubjectsView) => void)[] = [];
    commands.subjects.mockImplementation((_job: number, _asked: Asked) => new Promise((r) => answers.push(r)));
    const { unmount } = render(<NamesList job={7} device="computer" />);
    await waitFor(() => expect(commands.subjects).toHaveBeenCalledTimes(1));
    expect(commands.subjects.mock.calls[0][1]).toEqual({ query: "", within: [], order: "given-name", groupBy: "Group" });
    expect(screen.getByText("Opening this job's names…")).toBeTruthy();

    const all = [person("subject:1", "Ann Lee"), person("subject:2", "Bo Zed")];
    await act(async () => answers[0](view({ rows: all, everyone: 40 })));
    fireEvent.change(screen.getByLabelText("Find a name"), { target: { value: "an" } });
    fireEvent.change(screen.getByLabelText("Find a name"), { target: { value: "ann" } });
    await waitFor(() => expect(commands.subjects).toHaveBeenCalledTimes(3));
    await act(async () => answers[2](view({ query: "ann", rows: [person("subject:1", "Ann Lee")], everyone: 40 })));
    await act(async () => answers[1](view({ query: "an", rows: all, everyone: 40 })));  // stale
    expect(screen.getByText("1 of 40")).toBeTruthy();
    expect(screen.queryByText("Bo Zed")).toBeNull();

    unmount();
    expect(commands.closeSubjects).toHaveBeenCalled();
  });

  it("draws a refusal's notice, and the empty state with its way back", async () => {
    commands.groupBy.mockRejectedValue(new Error("no"));
    commands.subjects.mockResolvedValueOnce(view({ refusal: "not-here" }));
    const { unmount } = render(<NamesList job={7} device="computer" />);
    expect(await screen.findByText("Names are not on this computer. Download this job again from the row on the jobs list.")).toBeTruthy();
    unmount();

    commands.subjects.mockResolvedValue(view({ job: 8, query: "zz", everyone: 2 }));
    render(<NamesList job={8} device="computer" />);
    expect(await screen.findByText("Nobody matches what you typed.")).toBeTruthy();
    fireEvent.click(screen.getByText("Show everyone"));
    await waitFor(() => expect(commands.subjects).toHaveBeenCalledTimes(3));
  });
});
