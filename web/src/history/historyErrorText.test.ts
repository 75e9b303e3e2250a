import { describe, expect, it } from "vitest";
import { historyErrorText } from "./historyErrorText";

describe("historyErrorText", () => {
  it.each([
    [{ form: "text", text: "Impossibile leggere la cronologia: gone" }, "Impossibile leggere la cronologia: gone"],
    [
      { form: "failure", failure: { kind: "entryPinned", message: "m" } },
      "This entry is pinned: remove the pin to delete it.",
    ],
    [{ form: "failure", failure: { kind: "storage", message: "m" } }, "The database didn't respond. Try again."],
    [{ form: "failure", failure: { kind: "window", message: "own text" } }, "own text"],
  ] as const)("%j", (error, text) => {
    expect(historyErrorText(error)).toBe(text);
  });
});
