// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useTwoStepConfirm } from "./useTwoStepConfirm";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function setup(action: () => Promise<unknown>) {
  return renderHook(() => useTwoStepConfirm(action));
}

describe("useTwoStepConfirm", () => {
  it("arms on the first press and falls back to idle after 3 s without running", () => {
    const action = vi.fn(async () => undefined);
    const { result } = setup(action);
    act(() => void result.current.press());
    expect(result.current).toMatchObject({ state: "armed", armed: true });
    act(() => vi.advanceTimersByTime(2999));
    expect(result.current.state).toBe("armed");
    act(() => vi.advanceTimersByTime(1));
    expect(result.current).toMatchObject({ state: "idle", armed: false });
    expect(action).not.toHaveBeenCalled();
  });

  it("runs once on a second press within 3 s and ignores presses while running", async () => {
    let finish: () => void = () => undefined;
    const action = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const { result } = setup(action);
    act(() => void result.current.press());
    act(() => vi.advanceTimersByTime(2000));
    act(() => void result.current.press());
    expect(result.current).toMatchObject({ state: "running", armed: false });
    act(() => void result.current.press());
    act(() => void result.current.press());
    expect(action).toHaveBeenCalledTimes(1);
    await act(async () => finish());
    expect(result.current.state).toBe("idle");
    // The arming timer was cancelled when the run began: nothing fires later.
    act(() => vi.advanceTimersByTime(5000));
    expect(result.current.state).toBe("idle");
  });

  it("swallows a failing action and returns to idle", async () => {
    const { result } = setup(() => Promise.reject(new Error("failed")));
    act(() => void result.current.press());
    await act(async () => void (await result.current.press()));
    expect(result.current.state).toBe("idle");
  });

  it("takes two presses in one turn as arm, then run", async () => {
    const action = vi.fn(async () => undefined);
    const { result } = setup(action);
    await act(async () => {
      void result.current.press();
      void result.current.press();
    });
    expect(action).toHaveBeenCalledTimes(1);
  });

  it("disarms an armed button, and leaves a run under way alone", async () => {
    let finish: () => void = () => undefined;
    const action = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const { result } = setup(action);
    act(() => void result.current.press());
    act(() => result.current.disarm());
    expect(result.current.state).toBe("idle");
    act(() => void result.current.press());
    act(() => void result.current.press());
    act(() => result.current.disarm());
    expect(result.current.state).toBe("running");
    await act(async () => finish());
    expect(result.current.state).toBe("idle");
    expect(action).toHaveBeenCalledTimes(1);
  });

  it("cancels its timer when the component goes away", () => {
    const { result, unmount } = setup(async () => undefined);
    act(() => void result.current.press());
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
