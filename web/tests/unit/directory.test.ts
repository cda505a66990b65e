import { renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { commands } from "../../src/bindings";
import { heldDirectory, onDirectory, useDirectoryRefresh } from "../../src/directory/refresh";

describe("directory refresh", () => {
  afterEach(() => vi.restoreAllMocks());

  it("asks once ready and on every focus, keeping the last non-null reading", async () => {
    const reading = { people: 2, former: 1, issuedAtMs: 5, expiresAtMs: 9 };
    const ask = vi
      .spyOn(commands, "refreshDirectory")
      .mockResolvedValueOnce(reading)
      .mockResolvedValueOnce(null);
    const seen: unknown[] = [];
    const stop = onDirectory((r) => seen.push(r));
    const { rerender, unmount } = renderHook(({ ready }) => useDirectoryRefresh(ready), {
      initialProps: { ready: false },
    });
    expect(ask).not.toHaveBeenCalled();
    rerender({ ready: true });
    await vi.waitFor(() => expect(heldDirectory()).toEqual(reading));
    window.dispatchEvent(new Event("focus"));
    await vi.waitFor(() => expect(ask).toHaveBeenCalledTimes(2));
    await Promise.resolve();
    expect(heldDirectory()).toEqual(reading);
    expect(seen).toEqual([reading]);
    stop();
    unmount();
  });

  it("asks again as a sign-in or a download ends, which may have set this machine up", async () => {
    const ask = vi.spyOn(commands, "refreshDirectory").mockResolvedValue(null);
    const { rerender, unmount } = renderHook(({ again }) => useDirectoryRefresh(true, again), {
      initialProps: { again: "signed-out" },
    });
    await vi.waitFor(() => expect(ask).toHaveBeenCalledTimes(1));
    rerender({ again: "signed-out" });
    rerender({ again: "signed-in" });
    await vi.waitFor(() => expect(ask).toHaveBeenCalledTimes(2));
    unmount();
  });
});
