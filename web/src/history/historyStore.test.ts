import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { actionBarStore } from "../actions";
import { ENTRIES_REMOVED, ENTRY_ADDED, type HistoryEntry, onEntriesRemoved, onEntryAdded } from "../foundation/bridge";
import { entry, installFakeBridge } from "../testing/fakeBridge";
import { historyStore, PUBLISH_INTERVAL_MS } from "./historyStore";
import { normalizeHistory } from "./list";

let bridge: ReturnType<typeof installFakeBridge>;
const ids = () => historyStore.getState().entries.map((e) => e.id);
const state = () => historyStore.getState();
/** Lets the next publish come (a frame, no sooner than the interval after the last), with the events since. */
const nextFrame = () => vi.advanceTimersByTime(PUBLISH_INTERVAL_MS + 20);

beforeEach(() => {
  vi.useFakeTimers();
  bridge = installFakeBridge();
  historyStore.setState(historyStore.getInitialState(), true);
  actionBarStore.setState(actionBarStore.getInitialState(), true);
});
afterEach(() => {
  vi.runAllTimers(); // a publish waits on two timers: the interval, then the frame
  vi.useRealTimers();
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

describe("a listing while events are on their way", () => {
  type Sent = { added: HistoryEntry } | { removed: number[] };
  const send = (event: Sent) =>
    "added" in event ? bridge.emit(ENTRY_ADDED, event.added) : bridge.emit(ENTRIES_REMOVED, event.removed);

  it.each<[string, Sent[], Sent[], HistoryEntry[], number[]]>([
    ["an entry saved during the listing and missing from it is kept", [], [{ added: entry(3) }], [entry(2), entry(1)], [3, 2, 1]],
    ["an entry that the listing holds too is shown once", [], [{ added: entry(3) }], [entry(3), entry(2), entry(1)], [3, 2, 1]],
    ["an entry removed during the listing stays removed", [], [{ removed: [2] }], [entry(2), entry(1)], [1]],
    ["events that the listing covers are not applied again", [{ added: entry(9) }, { removed: [1] }], [], [entry(2), entry(1)], [2, 1]],
  ])("%s", async (_name, before, during, listed, shown) => {
    await onEntryAdded((added, seq) => state().prepend(added, seq));
    await onEntriesRemoved((removed, seq) => state().discard(removed, seq));
    let answer: (value: HistoryEntry[]) => void = () => undefined;
    bridge.respond("list_history", () => new Promise((resolve) => (answer = resolve)));
    before.forEach(send);
    const loading = state().load();
    during.forEach(send);
    nextFrame();
    answer(listed);
    await loading;
    expect(ids()).toEqual(shown);

    // Later events apply as usual.
    send({ added: entry(7) });
    nextFrame();
    expect(ids()).toEqual([7, ...shown]);
  });
});

describe("prepend", () => {
  it("replaces an entry of the same id and moves it where its new fields put it", () => {
    historyStore.setState({ entries: [entry(3), entry(2), entry(1)] });
    state().prepend(entry(1, { capturedAt: "2030-01-01T00:00:00+00:00", text: "renewed" }));
    nextFrame();
    expect(ids()).toEqual([1, 3, 2]);
    expect(state().entries[0].text).toBe("renewed");
  });

  it("drops the oldest unpinned entry beyond 200 but never a pinned one", () => {
    const pinned = Array.from({ length: 250 }, (_, i) => entry(1000 + i, { pinned: true, capturedAt: "x" }));
    const unpinned = Array.from({ length: 200 }, (_, i) => entry(i + 1));
    historyStore.setState({ entries: normalizeHistory([...pinned, ...unpinned]) });
    state().prepend(entry(500));
    nextFrame();
    const entries = state().entries;
    expect(entries.filter((e) => e.pinned)).toHaveLength(250);
    expect(entries.filter((e) => !e.pinned).map((e) => e.id)).toEqual([500, ...unpinned.slice(1).map((e) => e.id).reverse()]);
  });

  it("clears a shown error, also after a failed first load", async () => {
    bridge.fail("list_history", "gone");
    await state().load();
    state().prepend(entry(7));
    nextFrame();
    expect(state()).toMatchObject({ status: "ready", error: null });
    expect(ids()).toEqual([7]);
  });
});

describe("discard", () => {
  it("drops the listed entries and keeps status and error", () => {
    const error = { form: "text" as const, text: "old" };
    historyStore.setState({ entries: [entry(3), entry(2), entry(1)], status: "error", error });
    state().discard([2, 99]);
    nextFrame();
    expect(ids()).toEqual([3, 1]);
    expect(state()).toMatchObject({ status: "error", error });
  });

  it("publishes nothing when none of the ids is shown", () => {
    historyStore.setState({ entries: [entry(1)] });
    const listener = vi.fn();
    historyStore.subscribe(listener);
    state().discard([2, 3]);
    vi.runAllTimers();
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

describe("copy", () => {
  it("copies, marks the row copied for 1600 ms, then hides the panel", async () => {
    bridge.respond("copy_entry", () => null);
    bridge.respond("hide_panel", () => null);
    expect(await state().copy(4)).toBeUndefined();
    expect(bridge.calls).toEqual([
      { cmd: "copy_entry", args: { entryId: 4 } },
      { cmd: "hide_panel", args: {} },
    ]);
    expect(actionBarStore.getState().copiedId).toBe(4);
    vi.advanceTimersByTime(1599);
    expect(actionBarStore.getState().copiedId).toBe(4);
    vi.advanceTimersByTime(1);
    expect(actionBarStore.getState().copiedId).toBeNull();
  });

  it("stops at a failed copy_entry: no mark and the panel stays", async () => {
    const failure = { kind: "clipboard", message: "locked" };
    bridge.fail("copy_entry", failure);
    expect(await state().copy(4)).toBe(failure);
    expect(bridge.commands()).toEqual(["copy_entry"]);
    expect(actionBarStore.getState().copiedId).toBeNull();
  });

  it("keeps the mark when only hide_panel fails", async () => {
    const failure = { kind: "window", message: "no window" };
    bridge.respond("copy_entry", () => null);
    bridge.fail("hide_panel", failure);
    expect(await state().copy(4)).toBe(failure);
    expect(actionBarStore.getState().copiedId).toBe(4);
  });
});

type HistoryEvent = { added: HistoryEntry } | { removed: number[] };

/** What applying the events one by one, each with its own update, gives. */
function oneByOne(start: HistoryEntry[], events: HistoryEvent[]): HistoryEntry[] {
  return events.reduce(
    (list, event) =>
      "added" in event
        ? normalizeHistory([event.added, ...list.filter((shown) => shown.id !== event.added.id)])
        : list.filter((shown) => !event.removed.includes(shown.id)),
    start,
  );
}

/** A small deterministic generator (mulberry32), so that a failing sequence can be replayed. */
function random(seed: number) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
  };
}

function randomEvents(next: () => number, count: number): HistoryEvent[] {
  const id = () => 1 + Math.floor(next() * 400);
  return Array.from({ length: count }, () => {
    if (next() < 0.2) return { removed: Array.from({ length: 1 + Math.floor(next() * 3) }, id) };
    // Few distinct times, so that ties (broken by id) and undated entries are common.
    const minute = Math.floor(next() * 50);
    const capturedAt = next() < 0.05 ? "not a date" : `2025-01-01T00:${String(minute).padStart(2, "0")}:00+00:00`;
    return { added: entry(id(), { capturedAt, pinned: next() < 0.15 }) };
  });
}

function deliver(event: HistoryEvent) {
  if ("added" in event) state().prepend(event.added);
  else state().discard(event.removed);
}

describe("a burst of events", () => {
  it("shows a lone event at the next frame, and a flood at most once an interval", () => {
    const publish = vi.fn();
    const unsubscribe = historyStore.subscribe(publish);
    state().prepend(entry(1));
    vi.advanceTimersByTime(16);
    expect(publish).toHaveBeenCalledTimes(1);
    for (let ms = 0; ms < 1000; ms += 1) {
      state().prepend(entry(2 + ms));
      vi.advanceTimersByTime(1);
    }
    nextFrame();
    unsubscribe();
    expect(publish.mock.calls.length).toBeGreaterThan(1);
    expect(publish.mock.calls.length).toBeLessThanOrEqual(2 + 1000 / PUBLISH_INTERVAL_MS);
    expect(ids().slice(0, 2)).toEqual([1001, 1000]);
  });

  // A fixed list of seeds, each a test of its own with a few rounds, so that a failure can be replayed and
  // every test stays small enough for a loaded machine.
  it.each([7, 11, 23, 42, 99, 1234, 2024, 31337])(
    "is published at most once an interval, with the list that one-by-one application gives (seed %i)",
    (seed) => {
      const next = random(seed);
      for (let round = 0; round < 5; round += 1) {
        const start = normalizeHistory(Array.from({ length: Math.floor(next() * 260) }, (_, i) => entry(i + 1)));
        historyStore.setState({ entries: start });
        const events = randomEvents(next, 1 + Math.floor(next() * 600));
        const publish = vi.fn();
        const unsubscribe = historyStore.subscribe(publish);
        events.forEach(deliver);
        expect(publish).not.toHaveBeenCalled();
        nextFrame();
        unsubscribe();
        expect(publish.mock.calls.length).toBeLessThanOrEqual(1);
        expect(ids()).toEqual(oneByOne(start, events).map((shown) => shown.id));
        expect(state().entries.filter((shown) => !shown.pinned).length).toBeLessThanOrEqual(200);
      }
    },
  );

  it.each<[string, HistoryEvent[], number[]]>([
    ["an entry added, then removed", [{ added: entry(5) }, { removed: [5] }], [2, 1]],
    ["an entry removed, then added again", [{ removed: [2] }, { added: entry(2, { text: "again" }) }], [2, 1]],
    ["the same entry added twice", [{ added: entry(5) }, { added: entry(5, { pinned: true }) }], [5, 2, 1]],
    ["an entry removed twice", [{ removed: [1] }, { removed: [1, 2] }], []],
  ])("keeps every event's effect: %s", (_name, events, left) => {
    historyStore.setState({ entries: [entry(2), entry(1)] });
    events.forEach(deliver);
    nextFrame();
    expect(ids()).toEqual(left);
  });

  it("takes effect before an answer that arrives after it", async () => {
    historyStore.setState({ entries: [entry(2), entry(1)] });
    let answer: (value: unknown) => void = () => undefined;
    bridge.respond("toggle_pin", () => new Promise((resolve) => (answer = resolve)));
    const toggling = state().togglePin(1);
    state().prepend(entry(3));
    answer(entry(1, { pinned: true }));
    await toggling;
    expect(ids()).toEqual([1, 3, 2]);

    // A failure after an added entry stays shown: the event came first.
    state().prepend(entry(4));
    bridge.fail("toggle_pin", "gone");
    await state().togglePin(9);
    nextFrame();
    expect(ids()).toEqual([1, 4, 3, 2]);
    expect(state().status).toBe("error");
  });
});
