import { describe, expect, it } from "vitest";
import { actionErrorText } from "../actions/actionErrorText";
import { historyErrorText } from "../history/historyErrorText";
import { snippetErrorText } from "../snippets/snippetErrorText";
import { aiErrorText, asFailure, errorForm, textErrorForm } from "./failure";

describe("asFailure", () => {
  it.each([
    { value: { kind: "storage", message: "db" }, structured: true },
    { value: { kind: "unexpected", message: "", status: 500 }, structured: true },
    { value: { kind: "storage" }, structured: false },
    { value: { kind: "storage", message: 42 }, structured: false },
    { value: { kind: 1, message: "m" }, structured: false },
    { value: "plain message", structured: false },
    { value: null, structured: false },
    { value: undefined, structured: false },
    { value: ["storage", "db"], structured: false },
  ])("$value is structured: $structured", ({ value, structured }) => {
    expect(asFailure(value)).toBe(structured ? value : undefined);
  });
});

describe("aiErrorText", () => {
  it.each([
    ["a plain string, whatever it says", "OpenAI answered", "That didn't work. Try again."],
    ["a kind without a string message", { kind: "offline" }, "That didn't work. Try again."],
    [
      "unexpected with a status",
      { kind: "unexpected", message: "m", status: 429 },
      "OpenAI answered unexpectedly (HTTP 429). Try again in a moment.",
    ],
    ["unexpected without a status", { kind: "unexpected", message: "m" }, "OpenAI answered unexpectedly. Try again in a moment."],
    ["emptyKey", { kind: "emptyKey", message: "m" }, "Paste the key before saving it."],
    ["offline", { kind: "offline", message: "m" }, "Couldn't reach OpenAI. Check your connection and try again."],
    [
      "keyStore",
      { kind: "keyStore", message: "m" },
      "Windows couldn't read or save the key in Credential Manager. Try again, and restart Quorvik if it keeps happening.",
    ],
    ["noKey", { kind: "noKey", message: "m" }, "No OpenAI key configured. Add one in the settings to use the AI actions."],
    ["another kind: its own message", { kind: "entryPinned", message: "the entry is pinned" }, "the entry is pinned"],
  ])("%s", (_name, rejection, text) => {
    expect(aiErrorText(rejection)).toBe(text);
  });
});

describe("error forms", () => {
  it.each([
    ["a plain message follows its context", textErrorForm("Ctx", "boom"), { form: "text", text: "Ctx: boom" }],
    ["anything else gives the context alone", textErrorForm("Ctx", { kind: "x" }), { form: "text", text: "Ctx" }],
    [
      "a structured failure is kept",
      errorForm("Ctx", { kind: "storage", message: "db" }),
      { form: "failure", failure: { kind: "storage", message: "db" } },
    ],
    ["errorForm of a string is the text form", errorForm("Ctx", "refused"), { form: "text", text: "Ctx: refused" }],
    ["errorForm of junk is the context", errorForm("Ctx", 7), { form: "text", text: "Ctx" }],
  ])("%s", (_name, form, expected) => {
    expect(form).toEqual(expected);
  });
});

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

describe("actionErrorText", () => {
  it.each([
    ["refused call", "invalid args `entryId` for command `copy_entry`: boom", "Couldn't apply the action. Try again."],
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

describe("snippetErrorText", () => {
  it.each([
    [{ form: "text", text: "Impossibile salvare lo snippet: refused" }, "Impossibile salvare lo snippet: refused"],
    [
      { form: "failure", failure: { kind: "nameTooLong", message: "name too long", max: 80 } },
      "The name can't be longer than 80 characters.",
    ],
    [{ form: "failure", failure: { kind: "nameTooLong", message: "name too long" } }, "name too long"],
    [
      { form: "failure", failure: { kind: "emptyName", message: "m" } },
      "Give the snippet a name: without one you won't find it again in the list.",
    ],
    [{ form: "failure", failure: { kind: "storage", message: "m" } }, "The database didn't respond. Try again."],
    [{ form: "failure", failure: { kind: "other", message: "native text" } }, "native text"],
  ] as const)("%j", (error, text) => {
    expect(snippetErrorText(error)).toBe(text);
  });
});
