import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";

// Features meet only through each other's index (their stores' public operations and their views), and only in
// the directions below; the shared folders know no feature at all.
const FEATURE_USES: Record<string, readonly string[]> = {
  history: ["actions", "snippets", "settings"],
  actions: [],
  snippets: [],
  settings: [],
};
const SHARED = ["foundation", "i18n", "testing"];

const SRC = import.meta.dirname;

function sourceFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((item) => {
    const path = join(folder, item.name);
    if (item.isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(item.name) && !/\.test\.tsx?$/.test(item.name) ? [path] : [];
  });
}

/** The folder under src/ that a path lies in ("" for the files at the top), and the rest of the path. */
function place(path: string): { folder: string; inner: string } {
  const parts = relative(SRC, path).split("/");
  return parts.length === 1 ? { folder: "", inner: parts[0] } : { folder: parts[0], inner: parts.slice(1).join("/") };
}

const IMPORT = /(?:^|\n)\s*(?:import|export)\b[^'"]*?from\s*["']([^"']+)["']|(?:^|\n)\s*import\s*["']([^"']+)["']/g;

function wrongImports(): string[] {
  const wrong: string[] = [];
  for (const file of sourceFiles(SRC)) {
    const from = place(file);
    for (const match of readFileSync(file, "utf8").matchAll(IMPORT)) {
      const specifier = match[1] ?? match[2];
      if (!specifier.startsWith(".")) continue;
      const to = place(resolve(dirname(file), specifier));
      if (to.folder === from.folder || !(to.folder in FEATURE_USES)) continue;
      const allowed =
        to.inner === "" &&
        !SHARED.includes(from.folder) &&
        (from.folder === "" || FEATURE_USES[from.folder]?.includes(to.folder));
      if (!allowed) wrong.push(`${relative(SRC, file)} -> ${specifier}`);
    }
  }
  return wrong;
}

describe("page structure", () => {
  it("lets features meet only through their index, in the allowed directions", () => {
    expect(wrongImports()).toEqual([]);
  });
});
