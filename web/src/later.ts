import { commands } from "./bindings";

// A command the bindings do not carry yet in this build: its function once it is there,
// nothing until then.
export function laterCommand<F extends (...args: never[]) => Promise<unknown>>(name: string): F | undefined {
  const found = (commands as unknown as Record<string, unknown>)[name];
  return typeof found === "function" ? (found as F) : undefined;
}
