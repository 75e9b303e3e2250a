import { useEffect, useState } from "react";
import { parseDateText } from "../foundation/dates";

/** The marker's text shows from this long before the entry expires. */
export const EXPIRING_NOTICE_MS = 60_000;
// setTimeout fires at once for delays past 2^31 - 1 ms; longer waits are taken in steps.
const LONGEST_TIMER_MS = 2 ** 31 - 1;

function remainingBeforeNotice(expiresTime: number): number {
  return Math.max(0, expiresTime - EXPIRING_NOTICE_MS - Date.now());
}

/** Turns on a minute before `expiresAt` (at once when less is left) and stays on for the row's life. */
export function useExpiringSoon(expiresAt: string | null): boolean {
  const expiresTime = expiresAt === null ? Number.NaN : parseDateText(expiresAt);
  const [soon, setSoon] = useState(() => !Number.isNaN(expiresTime) && remainingBeforeNotice(expiresTime) === 0);

  useEffect(() => {
    if (soon || Number.isNaN(expiresTime)) return;
    let timer: ReturnType<typeof setTimeout>;
    const wait = () => {
      const remaining = remainingBeforeNotice(expiresTime);
      if (remaining === 0) setSoon(true);
      else timer = setTimeout(wait, Math.min(remaining, LONGEST_TIMER_MS));
    };
    wait();
    return () => clearTimeout(timer);
  }, [expiresTime, soon]);

  return soon;
}
