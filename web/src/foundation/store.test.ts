// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { createStore } from "./store";

interface Counter {
  count: number;
  label: string;
  increment: () => void;
  keep: () => void;
}

const makeCounter = () =>
  createStore<Counter>((set, get) => ({
    count: 0,
    label: "a",
    increment: () => set((state) => ({ count: state.count + 1 })),
    keep: () => set(get()),
  }));

describe("createStore", () => {
  it("merges set fields into a fresh state and tells subscribers the new and previous state", () => {
    const store = makeCounter();
    const listener = vi.fn();
    store.subscribe(listener);
    const before = store.getState();

    store.getState().increment();

    const after = store.getState();
    expect(after).not.toBe(before);
    expect(after).toMatchObject({ count: 1, label: "a" });
    expect(after.increment).toBe(before.increment);
    expect(listener).toHaveBeenCalledExactlyOnceWith(after, before);
    expect(store.getInitialState().count).toBe(0);
  });

  it("publishes nothing when the result is the current state itself", () => {
    const store = makeCounter();
    const listener = vi.fn();
    store.subscribe(listener);
    store.getState().keep();
    store.setState((state) => state);
    expect(listener).not.toHaveBeenCalled();
  });

  it("stops calling a listener once it unsubscribes", () => {
    const store = makeCounter();
    const listener = vi.fn();
    const unsubscribe = store.subscribe(listener);
    unsubscribe();
    store.setState({ label: "b" });
    expect(listener).not.toHaveBeenCalled();
  });

  it("replaces the whole state when asked to", () => {
    const store = makeCounter();
    store.setState({ label: "b" });
    store.setState(store.getInitialState(), true);
    expect(store.getState()).toBe(store.getInitialState());
  });

  it("re-renders a component only when its selected value changes", () => {
    const store = makeCounter();
    let renders = 0;
    const { result } = renderHook(() => {
      renders += 1;
      return store((state) => state.label);
    });
    const first = renders;
    act(() => store.getState().increment());
    expect(renders).toBe(first);
    act(() => store.setState({ label: "b" }));
    expect(result.current).toBe("b");
    expect(renders).toBe(first + 1);
  });
});
