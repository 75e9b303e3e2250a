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

describe("copy", () => {
  it("copies, marks the row copied for 1600 ms, then hides the panel", async () => {
    bridge.respond("copy_entry", () => null);
    bridge.respond("hide_panel", () => null);
    expect(await state().copy(4)).toBeUndefined();
    expect(bridge.calls).toEqual([
      { cmd: "copy_entry", args: { entryId: 4 } },
      { cmd: "hide_panel", args: {} },
    ]);
    expect(state().copiedId).toBe(4);
    vi.advanceTimersByTime(1599);
    expect(state().copiedId).toBe(4);
    vi.advanceTimersByTime(1);
    expect(state().copiedId).toBeNull();
  });

  it("stops at a failed copy_entry: no mark and the panel stays", async () => {
    const failure = { kind: "clipboard", message: "locked" };
    bridge.fail("copy_entry", failure);
    expect(await state().copy(4)).toBe(failure);
    expect(bridge.commands()).toEqual(["copy_entry"]);
    expect(state().copiedId).toBeNull();
  });

  it("keeps the mark when only hide_panel fails", async () => {
    const failure = { kind: "window", message: "no window" };
    bridge.respond("copy_entry", () => null);
    bridge.fail("hide_panel", failure);
    expect(await state().copy(4)).toBe(failure);
    expect(state().copiedId).toBe(4);
  });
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

