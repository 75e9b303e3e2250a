// Shared looks of the page's forms and buttons, as utility classes.

export const TEXT_FIELD =
  "w-full rounded border border-neutral-800 bg-neutral-900 px-2 py-1 text-sm text-neutral-100 placeholder:text-neutral-600 focus:border-neutral-600 focus:outline-none";

export const TEXT_AREA = `${TEXT_FIELD} resize-y font-mono`;

export const FIELD_LABEL = "text-xs font-medium text-neutral-400";

export const PRIMARY_BUTTON =
  "rounded bg-neutral-200 px-2 py-1 text-xs font-medium text-neutral-900 transition-colors hover:bg-white focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-neutral-400 disabled:cursor-not-allowed disabled:opacity-40";

export const SECONDARY_BUTTON =
  "rounded border border-neutral-700 bg-neutral-800 px-2 py-1 text-xs text-neutral-200 transition-colors hover:border-neutral-500 hover:bg-neutral-700 hover:text-neutral-50 focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-neutral-500";

/** A small button holding only an icon; each use adds its colours and ring colour. */
export const ICON_BUTTON =
  "rounded p-1 transition-colors focus-visible:outline-none focus-visible:ring-1 disabled:cursor-not-allowed disabled:opacity-40";
export const FORM_FAILURE = "text-xs break-words text-red-400";

export const LIST_FAILURE = "text-sm break-words text-red-400";

/** Joins class lists, skipping the ones whose condition is off. */
export function classes(...parts: Array<string | false | null | undefined>): string {
  return parts.filter(Boolean).join(" ");
}
