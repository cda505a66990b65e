// The browser's own context menu is suppressed everywhere except on editable fields and on a
// selected text inside a value that may be copied.

const COPYABLE = "code, .copyable, .message";
const TEXT_INPUTS = new Set(["text", "search", "email", "password", "url", "tel", "number"]);

function editable(element: Element): boolean {
  if (element instanceof HTMLTextAreaElement) return true;
  if (element instanceof HTMLInputElement) return TEXT_INPUTS.has(element.type);
  return element instanceof HTMLElement && element.isContentEditable;
}

function selectedCopyable(target: Element): boolean {
  const selection = target.ownerDocument.getSelection();
  if (!selection || selection.isCollapsed || selection.toString() === "") return false;
  const anchor = selection.anchorNode;
  const anchorElement = anchor instanceof Element ? anchor : anchor?.parentElement;
  if (!anchorElement) return false;
  // Any copyable value around the press that holds the selection's anchor, not only the nearest.
  for (let holder = target.closest(COPYABLE); holder; holder = holder.parentElement?.closest(COPYABLE) ?? null) {
    if (holder.contains(anchorElement)) return true;
  }
  return false;
}

export function installContextMenuRule(target: Document): () => void {
  const onMenu = (event: MouseEvent) => {
    if (event.defaultPrevented) return;
    const element = event.target instanceof Element ? event.target : null;
    if (element && (editable(element) || selectedCopyable(element))) return;
    event.preventDefault();
  };
  target.addEventListener("contextmenu", onMenu);
  return () => target.removeEventListener("contextmenu", onMenu);
}
