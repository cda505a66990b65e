// The names list as the job page gives it: with the page's one reader of the job's sheet.
import type { ComponentProps } from "react";

import { NamesList as Drawn } from "../../src/names/NamesList";
import { useSheetReader } from "../../src/photos/sheet";

export function NamesList(props: Omit<ComponentProps<typeof Drawn>, "photoSheet">) {
  const door = useSheetReader(props.job);
  return <Drawn {...props} photoSheet={door} />;
}
