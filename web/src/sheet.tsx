import { useEffect, useRef, type ReactNode } from "react";

// A sheet: a dialog dropped under the title bar and opened modally, so that the window behind it
// waits under the scrim and Escape answers it as its cancelling button would. Opening it puts the
// focus on its first control; a control marked data-autofocus takes it instead. (A control's own
// autoFocus is spent before the sheet is open, where nothing in it can take the focus; it still
// serves a control drawn into a sheet already open.)
export function Sheet({
  className,
  labelledBy,
  describedBy,
  onCancel,
  children,
}: {
  className: string;
  labelledBy: string;
  // The element whose text describes the sheet, where one does.
  describedBy?: string;
  onCancel: () => void;
  children: ReactNode;
}) {
  const dialog = useRef<HTMLDialogElement>(null);
  useEffect(() => {
    const element = dialog.current;
    if (!element || element.open) return;
    if (typeof element.showModal === "function") element.showModal();
    else element.setAttribute("open", "");
    element.querySelector<HTMLElement>("[data-autofocus]")?.focus();
    return () => {
      if (typeof element.close === "function") element.close();
      else element.removeAttribute("open");
    };
  }, []);
  return (
    <dialog
      ref={dialog}
      className={`sheet ${className}`}
      aria-labelledby={labelledBy}
      aria-describedby={describedBy}
      onCancel={(event) => {
        // The sheet closes when its owner stops drawing it, not behind its back.
        event.preventDefault();
        onCancel();
      }}
    >
      {children}
    </dialog>
  );
}
