import { defineConfig } from "vitest/config";

// Unit tests: functions and stores in Node, hooks in jsdom (per-file environment comment).
export default defineConfig({
  esbuild: { jsx: "automatic" },
  test: {
    include: ["src/**/*.test.{ts,tsx}"],
    environment: "node",
  },
});
