import { describe, expect, it } from "vitest";

import { routeOf } from "../../src/routes";

describe("routeOf", () => {
  it.each([
    ["#settings", { view: "settings" }],
    ["#settingsX", { view: "main" }],
    ["#settings&x", { view: "main" }],
    ["", { view: "main" }],
    ["#", { view: "main" }],
    ["#practice", { view: "main" }],
    ["#practicee&platform=x", { view: "main" }],
    ["#practice&", { view: "practice", platform: "", noun: "", nouns: null }],
    [
      "#practice&platform=GotPhoto&noun=computer&nouns=%7B%22platform%22%3A%22windows%22%7D",
      { view: "practice", platform: "GotPhoto", noun: "computer", nouns: '{"platform":"windows"}' },
    ],
  ])("%j", (hash, route) => {
    expect(routeOf(hash)).toEqual(route);
  });
});
