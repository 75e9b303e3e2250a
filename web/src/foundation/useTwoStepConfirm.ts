import { useCallback, useEffect, useRef, useState } from "react";

export type ConfirmState = "idle" | "armed" | "running";

/** How long an armed button waits for its second press. */
export const ARMED_TIMEOUT_MS = 3000;

/**
 * A destructive button's two presses: the first arms it, a second within 3 s runs the action.
 * The action reports its own failures; here a failure only ends the run.
 */
export function useTwoStepConfirm(action: () => Promise<unknown>) {
  const [state, setState] = useState<ConfirmState>("idle");
  // The state as of the last press, so two presses in one event loop turn cannot both run the action.
  const stateRef = useRef<ConfirmState>("idle");
  const actionRef = useRef(action);
  actionRef.current = action;

  const enter = useCallback((next: ConfirmState) => {
    stateRef.current = next;
    setState(next);
  }, []);

  useEffect(() => {
    if (state !== "armed") return;
    const timer = setTimeout(() => enter("idle"), ARMED_TIMEOUT_MS);
    return () => clearTimeout(timer);
  }, [state, enter]);

  // A run that ends after the component went away must not set state on it.
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const press = useCallback(async () => {
    if (stateRef.current === "running") return;
    if (stateRef.current === "idle") {
      enter("armed");
      return;
    }
    enter("running");
    try {
      await actionRef.current();
    } catch {
      // Each action shows its own failure.
    } finally {
      if (mounted.current) enter("idle");
      else stateRef.current = "idle";
    }
  }, [enter]);

  // Disarms a button waiting for its second press; a run under way goes on.
  const disarm = useCallback(() => {
    if (stateRef.current === "armed") enter("idle");
  }, [enter]);

  return { state, armed: state === "armed", press, disarm };
}
