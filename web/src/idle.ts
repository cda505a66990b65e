// Runs `then` once the page is idle, where the engine says when (a second at most), and at once
// where it has no such word. Answers a cancel, which says whether `then` was still waiting.
export function whenIdle(then: () => void): () => boolean {
  if (!("requestIdleCallback" in window)) {
    then();
    return () => false;
  }
  let ran = false;
  const waiting = window.requestIdleCallback(
    () => {
      ran = true;
      then();
    },
    { timeout: 1000 },
  );
  return () => {
    if (ran) return false;
    window.cancelIdleCallback(waiting);
    return true;
  };
}
