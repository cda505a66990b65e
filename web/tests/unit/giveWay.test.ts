import { describe, expect, it } from "vitest";

import { crowdedNext, type HeadFacts } from "../../src/names/giveWay";

const facts = (f: Partial<HeadFacts>): HeadFacts => ({ width: 1000, title: 180, titleCut: 0, ...f });
const LEFT = facts({ titleCut: 12 });

// The job's head: the buttons the More controls menu repeats leave as soon as the title is cut,
// and are tried again only where the head has changed so that they may fit.
describe("the job head's repeated buttons", () => {
  it.each<[string, boolean, Partial<HeadFacts>, HeadFacts | null, boolean]>([
    ["stay while the title is whole", false, {}, null, false],
    ["leave once the title is cut", false, { titleCut: 5 }, null, true],
    ["stay away at the width they left at", true, {}, LEFT, true],
    ["stay away in a narrower head", true, { width: 900 }, LEFT, true],
    ["stay away beside the same title measured a little apart", true, { title: 179.5 }, LEFT, true],
    ["are tried again in a wider head", true, { width: 1001 }, LEFT, false],
    ["are tried again beside a shorter title", true, { title: 120 }, LEFT, false],
  ])("%s", (_, crowded, now, left, next) => expect(crowdedNext(crowded, facts(now), left)).toBe(next));
});
