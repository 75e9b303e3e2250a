import { describe, expect, it } from "vitest";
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
      "The desktop couldn't read or save the key in its keyring (Secret Service). Try again, and restart Quorvik if it keeps happening.",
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
