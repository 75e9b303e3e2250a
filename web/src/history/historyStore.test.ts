import { beforeEach, describe, expect, it, vi } from "vitest";
import { entry, installFakeBridge } from "../testing/fakeBridge";
import { historyStore } from "./historyStore";

let bridge: ReturnType<typeof installFakeBridge>;
const ids = () => historyStore.getState().entries.map((e) => e.id);
const state = () => historyStore.getState();

beforeEach(() => {
  bridge = installFakeBridge();
  historyStore.setState(historyStore.getInitialState(), true);
});

describe("load", () => {
  it("keeps the answer in list order", async () => {
    bridge.respond("list_history", () => [entry(1), entry(3, { pinned: true }), entry(2)]);
    const loading = state().load();
    expect(state().status).toBe("loading");
    await loading;
    expect(ids()).toEqual([3, 2, 1]);
    expect(state()).toMatchObject({ status: "ready", error: null });
    expect(bridge.calls).toEqual([{ cmd: "list_history", args: {} }]);
  });

  it.each([
    ["a plain message follows the context", "database is locked", "Impossibile leggere la cronologia: database is locked"],
    ["anything else gives the context alone", { kind: "storage", message: "m" }, "Impossibile leggere la cronologia"],
  ])("on failure, %s and the entries stay", async (_name, failure, text) => {
    historyStore.setState({ entries: [entry(5)] });
    bridge.fail("list_history", failure);
    await state().load();
    expect(state()).toMatchObject({ status: "error", error: { form: "text", text } });
    expect(ids()).toEqual([5]);
  });
});

describe("prepend", () => {
  it("replaces an entry of the same id and moves it where its new fields put it", () => {
    historyStore.setState({ entries: [entry(3), entry(2), entry(1)] });
    state().prepend(entry(1, { capturedAt: "2030-01-01T00:00:00+00:00", text: "renewed" }));
    expect(ids()).toEqual([1, 3, 2]);
    expect(state().entries[0].text).toBe("renewed");
  });

  it("drops the oldest unpinned entry beyond 200 but never a pinned one", () => {
    const pinned = Array.from({ length: 250 }, (_, i) => entry(1000 + i, { pinned: true, capturedAt: "x" }));
    const unpinned = Array.from({ length: 200 }, (_, i) => entry(i + 1));
    historyStore.setState({ entries: [...pinned, ...unpinned] });
    state().prepend(entry(500));
    const entries = state().entries;
    expect(entries.filter((e) => e.pinned)).toHaveLength(250);
    expect(entries.filter((e) => !e.pinned).map((e) => e.id)).toEqual([500, ...unpinned.slice(1).map((e) => e.id).reverse()]);
  });

  it("clears a shown error, also after a failed first load", async () => {
    bridge.fail("list_history", "gone");
    await state().load();
    state().prepend(entry(7));
    expect(state()).toMatchObject({ status: "ready", error: null });
    expect(ids()).toEqual([7]);
  });
});

describe("discard", () => {
  it("drops the listed entries and keeps status and error", () => {
    const error = { form: "text" as const, text: "old" };
    historyStore.setState({ entries: [entry(3), entry(2), entry(1)], status: "error", error });
    state().discard([2, 99]);
    expect(ids()).toEqual([3, 1]);
    expect(state()).toMatchObject({ status: "error", error });
  });

  it("publishes nothing when none of the ids is shown", () => {
    historyStore.setState({ entries: [entry(1)] });
    const listener = vi.fn();
    historyStore.subscribe(listener);
    state().discard([2, 3]);
    expect(listener).not.toHaveBeenCalled();
  });
});

describe("togglePin", () => {
  it("puts the returned entry in place and re-sorts", async () => {
    historyStore.setState({ entries: [entry(3), entry(2), entry(1)] });
    bridge.respond("toggle_pin", ({ id }) => entry(id as number, { pinned: true }));
    await state().togglePin(1);
    expect(ids()).toEqual([1, 3, 2]);
    expect(bridge.calls).toEqual([{ cmd: "toggle_pin", args: { id: 1 } }]);
  });

  it("drops an unpinned entry older than the 200 unpinned ones shown", async () => {
    const unpinned = Array.from({ length: 200 }, (_, i) => entry(i + 10));
    historyStore.setState({ entries: [entry(1, { pinned: true }), ...unpinned] });
    bridge.respond("toggle_pin", () => entry(1, { pinned: false }));
    await state().togglePin(1);
    expect(ids()).not.toContain(1);
    expect(ids()).toHaveLength(200);
  });

  it("keeps a plain failure after its context", async () => {
    bridge.fail("toggle_pin", "entry 4 not found");
    await state().togglePin(4);
    expect(state().error).toEqual({ form: "text", text: "Impossibile aggiornare il pin: entry 4 not found" });
  });
});

describe("remove and clear", () => {
  const pinnedAndNot = () => historyStore.setState({ entries: [entry(3, { pinned: true }), entry(2), entry(1)] });

  it("remove drops the entry on success", async () => {
    pinnedAndNot();
    bridge.respond("delete_entry", () => null);
    expect(await state().remove(2)).toBe(true);
    expect(ids()).toEqual([3, 1]);
    expect(bridge.calls).toEqual([{ cmd: "delete_entry", args: { id: 2 } }]);
  });

  it.each([
    [{ kind: "entryPinned", message: "m" }, { form: "failure", failure: { kind: "entryPinned", message: "m" } }],
    ["refused", { form: "text", text: "Impossibile eliminare l'elemento: refused" }],
  ])("remove keeps the entry and the failure %j", async (failure, error) => {
    pinnedAndNot();
    bridge.fail("delete_entry", failure);
    expect(await state().remove(3)).toBe(false);
    expect(ids()).toEqual([3, 2, 1]);
    expect(state()).toMatchObject({ status: "error", error });
  });

  it.each([
    [false, [3]],
    [true, []],
  ])("clear with deletePinnedAllowed %s leaves %j", async (allowed, left) => {
    pinnedAndNot();
    bridge.respond("clear_history", () => 2);
    expect(await state().clear(allowed)).toBe(true);
    expect(ids()).toEqual(left);
    expect(bridge.calls).toEqual([{ cmd: "clear_history", args: {} }]);
  });

  it("clear keeps everything on failure", async () => {
    pinnedAndNot();
    bridge.fail("clear_history", { kind: "storage", message: "m" });
    expect(await state().clear(true)).toBe(false);
    expect(ids()).toEqual([3, 2, 1]);
    expect(state().error).toEqual({ form: "failure", failure: { kind: "storage", message: "m" } });
  });
});
