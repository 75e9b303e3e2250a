import { describe, expect, it } from "vitest";
import { actionErrorText } from "./actionErrorText";

// The bar's one text for a failed listing, a failed action or a failed row copy.
describe("actionErrorText", () => {
  it.each([
    ["refused call", "invalid args `entryId` for command `copy_entry`: boom", "Couldn't apply the action. Try again."],
    ["refused listing", "invalid args `entryId` for command `list_available_actions`: boom", "Couldn't apply the action. Try again."],
    ["clipboard", { kind: "clipboard", message: "m" }, "Couldn't write to the clipboard: another application may have it locked."],
    ["window", { kind: "window", message: "m" }, "Couldn't hide the panel."],
    ["storage", { kind: "storage", message: "m" }, "Couldn't read the entry from the history. Try again."],
    ["nothingFound", { kind: "nothingFound", message: "m" }, "There is nothing to extract from the text."],
    ["an AI kind", { kind: "offline", message: "m" }, "Couldn't reach OpenAI. Check your connection and try again."],
    ["an unknown kind", { kind: "entryPinned", message: "own message" }, "own message"],
    ["a kind named like an object member", { kind: "toString", message: "own message" }, "own message"],
  ])("%s", (_name, failure, text) => {
    expect(actionErrorText(failure)).toBe(text);
  });
});

