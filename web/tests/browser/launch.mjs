// What the browser tests share: waiting for a spawned program to say where it listens, and
// starting Debian's Chromium headless.
import { createInterface } from "node:readline";

// The address a spawned program prints as "listening on <address>"; refused if it ends first.
export function listening(child, name) {
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.on("line", (line) => {
      const m = /listening on (\S+)/.exec(line);
      if (m) resolve(m[1]);
    });
    child.on("exit", (code) => reject(new Error(`${name} ended with ${code}`)));
  });
}

export function launchChromium(chromium, executablePath) {
  return chromium.launch({
    executablePath,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--disable-sync", "--disable-background-networking",
      "--disable-component-update", "--no-first-run"],
  });
}
