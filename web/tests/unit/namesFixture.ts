// A names view with nothing in it, for the names page's tests to fill in.
import type { SubjectsView } from "../../src/bindings";

export function view(over: Partial<SubjectsView> = {}): SubjectsView {
  return {
    job: 7, query: "", within: [], withinLabel: "", order: "given-name", arrangement: [],
    offeredFlags: ["absent", "needs-review", "reshoot-requested"], flagsOffer: { offer: "offered" },
    menu: [], roots: [], rows: [], groupBy: null, groupScope: null, groups: [], sections: [], elsewhere: [],
    destinations: [], everyone: 0, pulledAtMs: 0, journals: { state: "read", unnamed: 0 }, refusal: null,
    ...over,
  };
}
