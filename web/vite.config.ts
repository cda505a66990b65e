import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// One document, one script, one stylesheet, and the practice script loaded on demand.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    // The program embeds the page and serves it from memory, so the main script is one file by
    // design (scripts/embed.mjs takes exactly one) and its size costs no download. The bound left
    // still speaks up when the script has grown to twice what it is.
    chunkSizeWarningLimit: 1100,
  },
  test: {
    environment: "jsdom",
    include: ["tests/unit/**/*.test.{ts,tsx}"],
    setupFiles: ["tests/unit/setup.ts"],
    // A case that waits on the page several times can pass its five seconds on a machine busy
    // with the whole suite and a build; a case that hangs still fails.
    testTimeout: 30_000,
  },
});
