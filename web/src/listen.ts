import type { EventCallback, EventHandle } from "./bindings";

// Listens to an event from an effect: the handler runs only until the answered function is
// called, which also lets the listener go, whether it is attached already or still on its way.
export function listenWhileLive<T>(event: Pick<EventHandle<T>, "listen">, handler: EventCallback<T>): () => void {
  let live = true;
  let stop: (() => void) | null = null;
  event
    .listen((e) => {
      if (live) handler(e);
    })
    .then((unlisten) => {
      if (live) stop = unlisten;
      else unlisten();
    });
  return () => {
    live = false;
    stop?.();
  };
}
