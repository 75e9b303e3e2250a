import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../testing/fakeBridge";
import { actionBarStore } from "./actionBarStore";

let bridge: ReturnType<typeof installFakeBridge>;
const state = () => actionBarStore.getState();

beforeEach(() => {
  vi.useFakeTimers();
  bridge = installFakeBridge();
  actionBarStore.setState(actionBarStore.getInitialState(), true);
});
afterEach(() => {
  vi.useRealTimers();
});

describe("markCopied", () => {
  it("closes the bar on the same entry only and restarts the 1600 ms on a new mark", () => {
    actionBarStore.setState({ selectedId: 2, status: "ready", actions: [{ id: "uppercase" }] });
    state().markCopied(1);
    expect(state().selectedId).toBe(2);
    vi.advanceTimersByTime(1000);
    state().markCopied(2);
    expect(state()).toMatchObject({ selectedId: null, actions: [], status: "idle", copiedId: 2 });
    vi.advanceTimersByTime(1000);
    expect(state().copiedId).toBe(2); // the first mark's timer no longer runs
    vi.advanceTimersByTime(600);
    expect(state().copiedId).toBeNull();
  });
});

describe("select and clear", () => {
  it("opens on an entry, closes on a second select of it, and clear leaves the copied mark", async () => {
    bridge.respond("list_available_actions", () => [{ id: "uppercase" }]);
    await state().select(3);
    expect(state()).toMatchObject({ selectedId: 3, status: "ready", actions: [{ id: "uppercase" }] });
    actionBarStore.setState({ copiedId: 9 });
    await state().select(3);
    expect(state()).toMatchObject({ selectedId: null, status: "idle", actions: [], copiedId: 9 });
  });

  it("drops an answer that arrives after the bar moved to another entry", async () => {
    let answerFirst: (value: unknown) => void = () => undefined;
    bridge.respond("list_available_actions", ({ entryId }) =>
      entryId === 1 ? new Promise((resolve) => (answerFirst = resolve)) : [{ id: "lowercase" }],
    );
    const first = state().select(1);
    await state().select(2);
    answerFirst([{ id: "uppercase" }]);
    await first;
    expect(state()).toMatchObject({ selectedId: 2, actions: [{ id: "lowercase" }] });
  });

  it("keeps a failure unmapped while the bar is on its entry and drops it once the bar closed", async () => {
    const failure = { kind: "storage", message: "entry 5 not found" };
    bridge.fail("list_available_actions", failure);
    await state().select(5);
    expect(state()).toMatchObject({ selectedId: 5, status: "error", error: failure, actions: [] });

    let failLate: (value: unknown) => void = () => undefined;
    bridge.respond("list_available_actions", () => new Promise((_, reject) => (failLate = reject)));
    const late = state().select(6);
    state().clear();
    failLate(failure);
    await late;
    expect(state()).toMatchObject({ selectedId: null, status: "idle", error: null });
  });
});


describe("apply", () => {
  const open = async (entryId: number) => {
    bridge.respond("list_available_actions", () => [{ id: "uppercase" }, { id: "lowercase" }]);
    await state().select(entryId);
  };

  it("runs the action on the selected entry, then closes the bar and marks the row copied", async () => {
    await open(3);
    let answer: (value: unknown) => void = () => undefined;
    bridge.respond("apply_action", () => new Promise((resolve) => (answer = resolve)));
    const applying = state().apply("uppercase");
    expect(state()).toMatchObject({ pendingActionId: "uppercase", error: null });
    await state().apply("lowercase"); // one at a time
    answer("TEXT");
    await applying;
    expect(bridge.calls.filter((call) => call.cmd === "apply_action")).toEqual([
      { cmd: "apply_action", args: { entryId: 3, actionId: "uppercase" } },
    ]);
    expect(state()).toMatchObject({ selectedId: null, pendingActionId: null, copiedId: 3 });
  });

  it("does nothing while the bar is closed", async () => {
    await state().apply("uppercase");
    expect(bridge.calls).toEqual([]);
  });

  it("keeps a failure on its bar, with the buttons usable again", async () => {
    await open(3);
    const failure = { kind: "offline", message: "no network" };
    bridge.fail("apply_action", failure);
    await state().apply("uppercase");
    expect(state()).toMatchObject({ selectedId: 3, status: "error", error: failure, pendingActionId: null });
    expect(state().actions).toHaveLength(2);
  });

  it("drops a late failure once the bar moved, and still marks a late success on its own entry", async () => {
    await open(3);
    const answers: Array<{ resolve: (value: unknown) => void; reject: (value: unknown) => void }> = [];
    bridge.respond("apply_action", () => new Promise((resolve, reject) => answers.push({ resolve, reject })));
    const failing = state().apply("uppercase");
    await open(4);
    expect(state().pendingActionId).toBeNull(); // the new bar's buttons are usable
    const succeeding = state().apply("lowercase");
    answers[0].reject({ kind: "offline", message: "m" });
    await failing;
    expect(state()).toMatchObject({ selectedId: 4, error: null, pendingActionId: "lowercase" });

    await open(5);
    answers[1].resolve("text");
    await succeeding;
    expect(state()).toMatchObject({ selectedId: 5, copiedId: 4 });
  });
});
