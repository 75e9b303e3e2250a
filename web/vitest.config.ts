import { defineConfig } from "vitest/config";

// Unit tests: functions and stores in Node, hooks in jsdom (per-file environment comment).
export default defineConfig({
  esbuild: { jsx: "automatic" },
  test: {
    include: ["src/**/*.test.{ts,tsx}"],
    environment: "node",
    // The program installs its bridge before any page script runs, and the text tables read it when loaded.
    setupFiles: ["src/testing/setup.ts"],
    // Time in these tests is faked or awaited; the limit only catches a hang, so a busy machine must not reach it.
    testTimeout: 120_000,
  },
});
