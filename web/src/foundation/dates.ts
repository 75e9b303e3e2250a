// Dates as the native side sends them: RFC 3339 with an offset and a fraction of 0, 3, 6 or 9 digits.

const RFC3339 = /^((\d{4})-(\d{2})-(\d{2}))[Tt ]((?:[01]\d|2[0-3]):\d{2}:\d{2})(?:\.(\d+))?([Zz]|[+-]\d{2}:\d{2})$/;

// The engine rolls a day past the month's end over into the next month (February 30 becomes March 2).
function isCalendarDay(year: number, month: number, day: number): boolean {
  const date = new Date(0);
  date.setUTCFullYear(year, month - 1, day);
  return date.getUTCMonth() === month - 1 && date.getUTCDate() === day;
}

/**
 * Milliseconds since the epoch, or NaN when the text is not a date. The fraction is cut to milliseconds
 * first: the engine's own parser is only specified for three digits.
 */
export function parseDateText(text: unknown): number {
  if (typeof text !== "string") return Number.NaN;
  const match = RFC3339.exec(text);
  if (!match) return Number.NaN;
  const [, day, year, month, dayOfMonth, time, fraction = "", offset] = match;
  if (!isCalendarDay(Number(year), Number(month), Number(dayOfMonth))) return Number.NaN;
  const millis = (fraction + "000").slice(0, 3);
  return Date.parse(`${day}T${time}.${millis}${offset.toUpperCase()}`);
}

// Built once: constructing Intl formatters is far dearer than using them.
const dateTimeFormat = new Intl.DateTimeFormat(undefined, { dateStyle: "short", timeStyle: "medium" });
const dateFormat = new Intl.DateTimeFormat(undefined, { dateStyle: "short" });

export const NOT_A_DATE = "—";

export function formatDateTime(text: string): string {
  const time = parseDateText(text);
  return Number.isNaN(time) ? NOT_A_DATE : dateTimeFormat.format(time);
}

export function formatDate(text: string): string {
  const time = parseDateText(text);
  return Number.isNaN(time) ? NOT_A_DATE : dateFormat.format(time);
}
