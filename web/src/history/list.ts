import type { HistoryEntry } from "../foundation/bridge";
import { parseDateText } from "../foundation/dates";

/** The page keeps every pinned entry and at most this many unpinned ones, like the native list. */
export const UNPINNED_LIMIT = 200;
/** Code points shown in a row's preview before the ellipsis. */
export const PREVIEW_LENGTH = 140;

// Parsing a date is the dearest step of a comparison, and sorting parses each entry many times.
// Entries are never mutated (a changed entry is a new object), so the parsed time can be cached per object.
const capturedTimes = new WeakMap<HistoryEntry, number>();

function capturedTime(entry: HistoryEntry): number {
  let time = capturedTimes.get(entry);
  if (time === undefined) {
    time = parseDateText(entry.capturedAt);
    if (Number.isNaN(time)) time = 0; // an undated entry sorts after every dated one of its group
    capturedTimes.set(entry, time);
  }
  return time;
}

/** List order: pinned first, then the newest capture, then the greater id. */
export function compareHistoryEntries(a: HistoryEntry, b: HistoryEntry): number {
  if (a.pinned !== b.pinned) return a.pinned ? -1 : 1;
  const byTime = capturedTime(b) - capturedTime(a);
  if (byTime !== 0) return byTime;
  return b.id - a.id;
}

/** A sorted copy holding every pinned entry and the newest unpinned ones up to the limit. */
export function normalizeHistory(entries: readonly HistoryEntry[]): HistoryEntry[] {
  const sorted = [...entries].sort(compareHistoryEntries);
  const kept: HistoryEntry[] = [];
  let unpinned = 0;
  for (const entry of sorted) {
    if (entry.pinned) kept.push(entry);
    else if (unpinned < UNPINNED_LIMIT) {
      kept.push(entry);
      unpinned += 1;
    }
  }
  return kept;
}

/** The first index of a list in list order whose entry is unpinned (the list's length when all are pinned). */
function firstUnpinned(list: readonly HistoryEntry[]): number {
  let low = 0;
  let high = list.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (list[middle].pinned) low = middle + 1;
    else high = middle;
  }
  return low;
}

/**
 * Puts an entry into a list in list order, in place, replacing any entry of the same id and keeping the limits:
 * the same list as `normalizeHistory` of the entry followed by the others, without sorting the whole list again.
 */
export function insertEntry(list: HistoryEntry[], entry: HistoryEntry): void {
  removeEntries(list, new Set([entry.id]));
  let low = 0;
  let high = list.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (compareHistoryEntries(list[middle], entry) <= 0) low = middle + 1;
    else high = middle;
  }
  list.splice(low, 0, entry);
  const limit = firstUnpinned(list) + UNPINNED_LIMIT;
  if (list.length > limit) list.length = limit;
}

/** Drops the entries whose id is in the set, in place; says whether any was there. */
export function removeEntries(list: HistoryEntry[], ids: ReadonlySet<number>): boolean {
  let kept = 0;
  for (const entry of list) if (!ids.has(entry.id)) list[kept++] = entry;
  const removed = kept !== list.length;
  list.length = kept;
  return removed;
}

const DIACRITICS = /\p{Diacritic}/gu;

/** Accent- and case-blind form of a text: "CAFÉ" and "cafe" fold alike. */
export function foldForSearch(text: string): string {
  return text.normalize("NFD").replace(DIACRITICS, "").toLocaleLowerCase();
}

// Folding a long text costs far more than searching it; fold each entry's text once.
const foldedTexts = new WeakMap<HistoryEntry, string>();

function foldedText(entry: HistoryEntry): string {
  let folded = foldedTexts.get(entry);
  if (folded === undefined) {
    folded = foldForSearch(entry.text);
    foldedTexts.set(entry, folded);
  }
  return folded;
}

export function filterEntries(entries: readonly HistoryEntry[], query: string): readonly HistoryEntry[] {
  const needle = foldForSearch(query.trim());
  if (needle === "") return entries;
  return entries.filter((entry) => foldedText(entry).includes(needle));
}

const LINE_BREAK = /\r\n?/g;
const SPACE_RUN = /[^\S\n]+/g;
// Embeddings, overrides and isolates (LRE RLE PDF LRO RLO, LRI RLI FSI PDI). No style can stop an override
// inside the text from reordering what follows it ("\u202Egnp.exe" would read "exe.png"), so the preview
// leaves them out and shows the characters in the order they are stored.
const DIRECTION_CONTROLS = /[\u202A-\u202E\u2066-\u2069]/g;

// A preview needs only the start of a text. A long text is squeezed from its first few thousand units; only when
// they do not hold the preview (a long run of white space at the start) is the whole text squeezed.
const HEAD_UNITS = 4096;

function squeeze(text: string): string {
  return text.replace(DIRECTION_CONTROLS, "").replace(LINE_BREAK, "\n").replace(SPACE_RUN, " ");
}

/** UTF-16 units in the first `count` code points of a text, or -1 when it has fewer. */
function unitsOfCodePoints(text: string, count: number): number {
  let units = 0;
  let points = 0;
  for (const point of text) {
    if (points === count) return units;
    units += point.length;
    points += 1;
  }
  return points === count ? units : -1;
}

/**
 * The row's one-glance form of a text: line breaks kept, other white space runs squeezed, direction controls
 * left out, 140 code points.
 */
export function previewText(text: string): string {
  if (text.length > HEAD_UNITS) {
    // Only the end of the squeezed head can differ from the whole text's (a run of white space or a CR LF cut in
    // two), so its first 140 code points stand when something other than white space follows them.
    const head = squeeze(text.slice(0, HEAD_UNITS)).trimStart();
    const units = unitsOfCodePoints(head, PREVIEW_LENGTH);
    if (units !== -1 && head.slice(units).trim() !== "") return `${head.slice(0, units)}…`;
  }
  const squeezed = squeeze(text).trim();
  // Fewer UTF-16 units than the limit means fewer code points too: no need to count.
  if (squeezed.length <= PREVIEW_LENGTH) return squeezed;
  const units = unitsOfCodePoints(squeezed, PREVIEW_LENGTH);
  return units === -1 || units === squeezed.length ? squeezed : `${squeezed.slice(0, units)}…`;
}
