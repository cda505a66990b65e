import { describe, expect, it, vi } from "vitest";

import { answerInPage, Channel, commands, events } from "../../src/bindings";

describe("the page's own answers", () => {
  it("answer every call inside the page, raise the page's events and drop the native side's", async () => {
    const fetched = vi.spyOn(globalThis, "fetch");
    const asked: [string, unknown][] = [];
    const entry = answerInPage((command, args) => {
      asked.push([command, args]);
      if (command === "hour_cycle") throw new Error("no clock");
      if (command === "survey_upload") return { at: new Date(0) };
      return command === "tile_size" ? 100 : null;
    });
    expect(await commands.tileSize()).toBe(100);
    const progress = new Channel<unknown>();
    await commands.movePhotos(1, ["IMG_2001.JPG"], { kind: "name", key: "subject:104" });
    await expect(commands.hourCycle()).rejects.toBe("no clock");
    expect(asked[1]).toEqual(["move_photos", { job: 1, photos: ["IMG_2001.JPG"], to: { kind: "name", key: "subject:104" } }]);
    expect(fetched).not.toHaveBeenCalled();

    const heard = vi.fn();
    await events.search.listen(heard);
    const native = (globalThis as { __PEXA_BRIDGE__?: { event(n: string, p: unknown): void } }).__PEXA_BRIDGE__!;
    native.event("search", null);
    expect(heard).not.toHaveBeenCalled();
    entry.event("search", null);
    expect(heard).toHaveBeenCalledWith({ event: "search", id: 0, payload: null });

    const messages = vi.fn();
    progress.onmessage = messages;
    entry.channel(progress.id, { message: { done: 1, of: 1 }, index: 0 });
    expect(messages).toHaveBeenCalledWith({ done: 1, of: 1 });
  });
});
