import { beforeEach, describe, expect, it } from "vitest";
import { installFakeBridge } from "../testing/fakeBridge";
import { snippetStore } from "./snippetStore";

let bridge: ReturnType<typeof installFakeBridge>;
const old = { id: 1, name: "old", variables: [], createdAt: "2025-01-01T00:00:00+00:00" };

beforeEach(() => {
  bridge = installFakeBridge();
  snippetStore.setState({ ...snippetStore.getInitialState(), snippets: [old] }, true);
});

describe("save", () => {
  it("sends name and template untrimmed and puts the new snippet first", async () => {
    const made = { id: 2, name: "Sig", variables: ["name"], createdAt: "2025-01-02T00:00:00+00:00" };
    bridge.respond("create_snippet", () => made);
    expect(await snippetStore.getState().save("  Sig ", " Hi {{name}} ")).toBe(true);
    expect(bridge.calls).toEqual([{ cmd: "create_snippet", args: { name: "  Sig ", template: " Hi {{name}} " } }]);
    expect(snippetStore.getState()).toMatchObject({ snippets: [made, old], status: "ready", error: null });
  });

  it.each([
    [
      { kind: "nameTooLong", message: "too long", max: 80 },
      { form: "failure", failure: { kind: "nameTooLong", message: "too long", max: 80 } },
    ],
    ["refused", { form: "text", text: "Impossibile salvare lo snippet: refused" }],
  ])("keeps the failure %j for the form to read", async (failure, error) => {
    bridge.fail("create_snippet", failure);
    expect(await snippetStore.getState().save("n", "t")).toBe(false);
    expect(snippetStore.getState()).toMatchObject({ snippets: [old], status: "error", error });
  });
});
