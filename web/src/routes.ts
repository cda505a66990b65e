// Which view a window shows, read from its URL's fragment.

export type Route =
  | { view: "settings" }
  | { view: "practice"; platform: string; noun: string; nouns: string | null }
  | { view: "main" };

export function routeOf(hash: string): Route {
  if (hash === "#settings") return { view: "settings" };
  if (hash.startsWith("#practice&")) {
    const params = new URLSearchParams(hash.slice("#practice&".length));
    return {
      view: "practice",
      platform: params.get("platform") ?? "",
      noun: params.get("noun") ?? "",
      nouns: params.get("nouns"),
    };
  }
  return { view: "main" };
}
