import { describe, expect, it } from "vitest";

import { crowdedNext, type HeadRoom } from "../../src/names/giveWay";

const room = (r: Partial<HeadRoom>): HeadRoom => ({ free: 0, shrinkable: 0, titleCut: 0, buttons: 400, ...r });

// The job's head: the buttons the More controls menu repeats leave before the title is cut, and
// come back only where the whole title keeps beside them.
describe("the job head's repeated buttons", () => {
  it.each<[string, boolean, Partial<HeadRoom>, number, boolean]>([
    ["stay while the title is whole", false, { free: 0 }, 400, false],
    ["leave once the title is cut", false, { titleCut: 5 }, 400, true],
    ["stay away while their width is not free", true, { free: 300, shrinkable: 60 }, 400, true],
    ["stay away when the room left would cut the title", true, { free: 380, shrinkable: 30, titleCut: 20 }, 400, true],
    ["come back once free width and the fields' give hold them", true, { free: 300, shrinkable: 100 }, 400, false],
    ["come back with the title whole beside them", true, { free: 450, titleCut: 40 }, 400, false],
  ])("%s", (_, crowded, r, kept, next) => expect(crowdedNext(crowded, room(r), kept)).toBe(next));
});
