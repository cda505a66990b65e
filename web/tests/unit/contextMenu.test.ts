import { afterEach, describe, expect, it } from "vitest";

import { installContextMenuRule } from "../../src/contextMenu";

describe("installContextMenuRule", () => {
  let stop = () => {};
  afterEach(() => {
    stop();
    document.body.innerHTML = "";
    document.getSelection()?.removeAllRanges();
  });

  function rightClick(target: Element, prevented = false): boolean {
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    if (prevented) event.preventDefault();
    target.dispatchEvent(event);
    return event.defaultPrevented;
  }

  it("keeps the browser's menu only on editable fields and on selected text that may be copied", () => {
    stop = installContextMenuRule(document);
    document.body.innerHTML = `
      <p id="plain">plain</p>
      <input id="text" type="text"><input id="box" type="checkbox"><textarea id="area"></textarea>
      <div id="edit" contenteditable="true">edit</div>
      <div class="message"><span id="said">Saved.</span></div>
      <code id="code">ABC-123</code>`;
    const el = (id: string) => document.getElementById(id)!;
    expect(rightClick(el("plain"))).toBe(true);
    expect(rightClick(el("text"))).toBe(false);
    expect(rightClick(el("area"))).toBe(false);
    expect(rightClick(el("box"))).toBe(true);
    // Nothing selected: suppressed even on a message.
    expect(rightClick(el("said"))).toBe(true);
    document.getSelection()!.selectAllChildren(el("said"));
    expect(rightClick(el("said"))).toBe(false);
    // A selection elsewhere does not count.
    expect(rightClick(el("code"))).toBe(true);
    // A value inside a message: the message holds the selection, so the press inside it counts.
    document.body.innerHTML = `<div class="message"><span id="text">Filed as</span> <code id="inner">ABC</code></div>`;
    document.getSelection()!.selectAllChildren(el("text"));
    expect(rightClick(el("inner"))).toBe(false);
  });
});
