import { beforeEach, describe, expect, it } from "vitest";
import { installFakeBridge } from "../testing/fakeBridge";
import { type Snippet, snippetStore } from "./snippetStore";

let bridge: ReturnType<typeof installFakeBridge>;
const state = () => snippetStore.getState();
const snippet = (id: number, fields: Partial<Snippet> = {}): Snippet => ({
  id,
  name: `snippet ${id}`,
  variables: [],
  createdAt: "2025-01-01T00:00:00+00:00",
  ...fields,
});
const old = snippet(1, { name: "old" });

beforeEach(() => {
  bridge = installFakeBridge();
  snippetStore.setState({ ...snippetStore.getInitialState(), snippets: [old] }, true);
});

describe("load", () => {
  it("shows the answer in its order and keeps the list on failure", async () => {
    bridge.respond("list_snippets", () => [snippet(3), snippet(2)]);
    const loading = state().load();
    expect(state()).toMatchObject({ status: "loading", snippets: [old] });
    await loading;
    expect(state()).toMatchObject({ status: "ready", error: null, snippets: [snippet(3), snippet(2)] });
    expect(bridge.calls).toEqual([{ cmd: "list_snippets", args: {} }]);

    bridge.fail("list_snippets", "database is locked");
    await state().load();
    expect(state()).toMatchObject({
      status: "error",
      error: { form: "text", text: "Impossibile leggere gli snippet: database is locked" },
      snippets: [snippet(3), snippet(2)],
    });
  });
});

describe("save", () => {
  it("sends name and template untrimmed and puts the new snippet first", async () => {
    const made = snippet(2, { name: "Sig", variables: ["name"] });
    bridge.respond("create_snippet", () => made);
    expect(await state().save("  Sig ", " Hi {{name}} ")).toBe(true);
    expect(bridge.calls).toEqual([{ cmd: "create_snippet", args: { name: "  Sig ", template: " Hi {{name}} " } }]);
    expect(state()).toMatchObject({ snippets: [made, old], status: "ready", error: null });
  });

  it.each([
    [
      { kind: "nameTooLong", message: "too long", max: 80 },
      { form: "failure", failure: { kind: "nameTooLong", message: "too long", max: 80 } },
    ],
    ["refused", { form: "text", text: "Impossibile salvare lo snippet: refused" }],
  ])("keeps the failure %j for the form to read", async (failure, error) => {
    bridge.fail("create_snippet", failure);
    expect(await state().save("n", "t")).toBe(false);
    expect(state()).toMatchObject({ snippets: [old], status: "error", error });
  });
});

describe("remove", () => {
  it("drops the snippet on success and keeps it, with the error, on failure", async () => {
    snippetStore.setState({ snippets: [snippet(2), old] });
    bridge.fail("delete_snippet", { kind: "storage", message: "snippet not found" });
    expect(await state().remove(2)).toBe(false);
    expect(state()).toMatchObject({
      snippets: [snippet(2), old],
      status: "error",
      error: { form: "failure", failure: { kind: "storage", message: "snippet not found" } },
    });

    bridge.respond("delete_snippet", () => null);
    expect(await state().remove(2)).toBe(true);
    expect(state()).toMatchObject({ snippets: [old], status: "ready", error: null });
    expect(bridge.calls.at(-1)).toEqual({ cmd: "delete_snippet", args: { id: 2 } });
  });
});

describe("fill", () => {
  it("sends the values as typed and clears a shown error on success", async () => {
    snippetStore.setState({ status: "error", error: { form: "text", text: "old" } });
    bridge.respond("fill_snippet", () => "Dear  Ann ");
    expect(await state().fill(1, { name: " Ann " })).toBe(true);
    expect(bridge.calls).toEqual([{ cmd: "fill_snippet", args: { id: 1, values: { name: " Ann " } } }]);
    expect(state()).toMatchObject({ snippets: [old], status: "ready", error: null });
  });

  it.each([
    [{ kind: "missingValue", message: "m" }, { form: "failure", failure: { kind: "missingValue", message: "m" } }],
    ["refused", { form: "text", text: "Impossibile generare il testo: refused" }],
  ])("keeps the failure %j", async (failure, error) => {
    bridge.fail("fill_snippet", failure);
    expect(await state().fill(1, {})).toBe(false);
    expect(state()).toMatchObject({ status: "error", error });
  });
});
