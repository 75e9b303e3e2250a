import { describe, expect, it } from "vitest";
import { snippetErrorText } from "./snippetErrorText";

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
