/** The life of the "Copied" and "Saved" badges. */
export const BADGE_DURATION_MS = 1600;

export function StatusBadge({ text }: { text: string }) {
  return (
    <span role="status" className="shrink-0 text-xs text-emerald-400">
      {text}
    </span>
  );
}
