import { useCallback, useEffect, useState } from "react";

/** The life of the "Copied" and "Saved" badges. */
export const BADGE_DURATION_MS = 1600;

export function StatusBadge({ text }: { text: string }) {
  return (
    <span role="status" className="shrink-0 text-xs text-emerald-400">
      {text}
    </span>
  );
}

/** A component's own badge: `show` shows it for 1600 ms (again from the start when it already shows). */
export function useBadge() {
  // 0 while hidden; each show is a new number, so that it restarts the timer.
  const [showing, setShowing] = useState(0);
  useEffect(() => {
    if (showing === 0) return;
    const timer = setTimeout(() => setShowing(0), BADGE_DURATION_MS);
    return () => clearTimeout(timer);
  }, [showing]);
  const show = useCallback(() => setShowing((count) => count + 1), []);
  const hide = useCallback(() => setShowing(0), []);
  return { shown: showing !== 0, show, hide };
}
