// A value held outside React's state, drawn only by what reads it: setting it tells its readers
// alone, not the tree that holds it. A value set again as it is tells nobody.
import { useCallback, useSyncExternalStore } from "react";

export class Held<T> {
  #value: T;
  readonly #hearers = new Set<() => void>();

  constructor(value: T) {
    this.#value = value;
  }

  readonly get = (): T => this.#value;

  readonly listen = (heard: () => void): (() => void) => {
    this.#hearers.add(heard);
    return () => void this.#hearers.delete(heard);
  };

  set(value: T): void {
    if (Object.is(value, this.#value)) return;
    this.#value = value;
    for (const heard of [...this.#hearers]) heard();
  }
}

// What `select` makes of a held value (of `outside` where there is none), drawn again only when
// that changes: `select` answers a value compared by identity, such as a flag or a word.
export function useHeldOf<T, U>(held: Held<T> | null, outside: T, select: (value: T) => U): U {
  const listen = useCallback((heard: () => void) => held?.listen(heard) ?? (() => {}), [held]);
  return useSyncExternalStore(listen, () => select(held ? held.get() : outside));
}

// A held value as it stands, drawn again whenever it is set.
export function useHeld<T>(held: Held<T>): T {
  return useSyncExternalStore(held.listen, held.get);
}
