import type { Say } from "../announcer";
import { SheetSection } from "./rows";

// "Uploading": read only while the sheet is open. The uploads board's rows (and the Set Aside
// act of a record that will not read) are drawn here once the board can be read; until its
// first answer nothing is drawn under the heading.
export function UploadsSection({ device, say }: { device: string; say: Say }) {
  void device;
  void say;
  return (
    <SheetSection id="uploads-heading" title="Uploading">
      {null}
    </SheetSection>
  );
}
