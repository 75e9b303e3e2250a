import {
  type FocusEvent,
  type KeyboardEvent,
  memo,
  useCallback,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import { useTranslation } from "react-i18next";
import type { HistoryEntry } from "../foundation/bridge";
import { classes, LIST_FAILURE } from "../foundation/looks";
import { useTwoStepConfirm } from "../foundation/useTwoStepConfirm";
import { actionBarStore } from "../actions";
import { settingsStore } from "../settings";
import { historyErrorText } from "./historyErrorText";
import { historyStore } from "./historyStore";
import { HistoryRow, type RowHandle, type RowTexts, useRowTexts } from "./HistoryRow";
import { filterEntries } from "./list";
import { SearchInput } from "./SearchInput";

const MESSAGE = "shrink-0 px-4 py-3 text-sm text-neutral-500";
/** Rows mounted at first, and added each time the list is scrolled near its last mounted row. */
export const ROW_BATCH = 25;
const GROUP_HEADING =
  "sticky top-0 z-10 border-b border-neutral-800 bg-neutral-950 px-4 py-1 text-xs font-medium tracking-wider uppercase text-neutral-500";

/** The two groups of the mounted rows: the search hides rows instead of unmounting them. */
function groupEntries(entries: readonly HistoryEntry[]) {
  return { pinned: entries.filter((entry) => entry.pinned), unpinned: entries.filter((entry) => !entry.pinned) };
}

/**
 * How many of the entries, from the first, to mount so that `wanted` of the visible ones are among them (all of
 * them when fewer are visible).
 */
function mountedCount(entries: readonly HistoryEntry[], isVisible: (id: number) => boolean, wanted: number): number {
  let seen = 0;
  for (let index = 0; index < entries.length; index += 1) {
    if (isVisible(entries[index].id)) seen += 1;
    if (seen === wanted) return index + 1;
  }
  return entries.length;
}

/**
 * What the search lets through. The store keeps its entries pinned first, so the entries that pass are already
 * in the visible order: the pinned group, then the other one.
 */
function visibleEntries(entries: readonly HistoryEntry[], query: string) {
  const visible = filterEntries(entries, query);
  const ids = visible === entries ? null : new Set(visible.map((entry) => entry.id));
  return {
    count: visible.length,
    pinnedCount: visible.filter((entry) => entry.pinned).length,
    order: visible.map((entry) => entry.id),
    isVisible: (id: number) => ids === null || ids.has(id),
  };
}

interface RowListProps {
  entries: readonly HistoryEntry[];
  highlightedId: number | null;
  selectedId: number | null;
  copiedId: number | null;
  deletePinnedAllowed: boolean;
  texts: RowTexts;
  register: (id: number, handle: RowHandle | null) => void;
}

/**
 * One group's mounted rows: the search hides rows instead of unmounting them, since mounting them again on an
 * erased character could take longer than a frame. The query is not a property, so a keystroke renders no list
 * unless it changes which rows are mounted.
 */
const RowList = memo(function RowList({ entries, highlightedId, selectedId, copiedId, ...rest }: RowListProps) {
  return (
    <ol>
      {entries.map((entry) => (
        <HistoryRow
          key={entry.id}
          entry={entry}
          active={entry.id === highlightedId}
          selected={entry.id === selectedId}
          copied={entry.id === copiedId}
          {...rest}
        />
      ))}
    </ol>
  );
});

/**
 * The history tab: header with count, "Clear all" and search, then the list of rows in two groups.
 *
 * Only the rows in and near the view are mounted: the first ROW_BATCH visible ones, and another batch each time the
 * list is scrolled close to the last mounted row (or the highlight moves past it). A flood of captures then mounts
 * and drops a few rows at the top of the list per update, not a list's worth, and the page keeps answering.
 *
 * The settings view hides it rather than unmounting it: taking down and building again a thousand rows would cost
 * far more than a frame each way. Hidden, it takes no room and its content is skipped (out of sight, out of the tab
 * order and of the accessibility tree), while the browser keeps the rows' layout for showing them again. Shown
 * again, it starts afresh all the same: empty search, no highlight, no arming, and the rows that held state start
 * anew.
 */
export const HistoryView = memo(function HistoryView({ hidden = false }: { hidden?: boolean }) {
  const { t } = useTranslation();
  const entries = historyStore((state) => state.entries);
  const status = historyStore((state) => state.status);
  const error = historyStore((state) => state.error);
  const clear = historyStore((state) => state.clear);
  const deletePinnedAllowed = settingsStore((state) => state.deletePinnedAllowed);
  const selectedId = actionBarStore((state) => state.selectedId);
  const copiedId = actionBarStore((state) => state.copiedId);
  const rowTexts = useRowTexts();

  const [query, setQuery] = useState("");
  const [highlightedId, setHighlightedId] = useState<number | null>(null);

  const [wantedRows, setWantedRows] = useState(ROW_BATCH);

  const trimmedQuery = query.trim();
  const filtering = trimmedQuery !== "";
  const visible = useMemo(() => visibleEntries(entries, query), [entries, query]);
  const { order } = visible;
  const mounted = mountedCount(entries, visible.isVisible, wantedRows);
  const groups = useMemo(() => groupEntries(entries.slice(0, mounted)), [entries, mounted]);

  // The search hides and shows the mounted rows' items directly: a keystroke that hides a thousand rows then
  // costs a thousand attribute writes instead of a thousand row renders, and stays within a frame.
  const rowHandles = useRef(new Map<number, RowHandle>());
  const visibleNow = useRef(visible);
  visibleNow.current = visible;
  const registerRow = useCallback((id: number, handle: RowHandle | null) => {
    if (!handle) {
      rowHandles.current.delete(id);
      return;
    }
    rowHandles.current.set(id, handle);
    handle.element.hidden = !visibleNow.current.isVisible(id);
  }, []);
  useLayoutEffect(() => {
    for (const [id, handle] of rowHandles.current) {
      const hide = !visible.isVisible(id);
      if (hide === handle.element.hidden) continue;
      handle.element.hidden = hide;
      if (hide) handle.reset();
    }
  }, [visible]);

  const clearAll = useTwoStepConfirm(() => clear(settingsStore.getState().deletePinnedAllowed));

  const list = useRef<HTMLDivElement>(null);
  // More rows once the mounted ones end less than a screen below the view. Checked on scroll, on a change of the
  // list's size and after each render that changes the mounted rows, never on a timer: a hidden panel costs nothing. A list without height (the
  // settings view covers it) has nothing to fill.
  const moreRowsIfNearEnd = useCallback(() => {
    const element = list.current;
    if (!element || element.clientHeight === 0) return;
    if (element.scrollTop + 2 * element.clientHeight >= element.scrollHeight) {
      setWantedRows((wanted) => wanted + ROW_BATCH);
    }
  }, []);
  const someUnmounted = mounted < entries.length;
  useLayoutEffect(() => {
    if (someUnmounted) moreRowsIfNearEnd();
  }, [mounted, someUnmounted, moreRowsIfNearEnd]);
  // A taller window (a maximised panel on a tall screen) shows more than the mounted rows fill, and then nothing
  // scrolls to bring the rest in: check again whenever the list's size changes.
  useLayoutEffect(() => {
    const element = list.current;
    if (!element || !someUnmounted) return;
    const observer = new ResizeObserver(moreRowsIfNearEnd);
    observer.observe(element);
    return () => observer.disconnect();
  }, [someUnmounted, moreRowsIfNearEnd]);
  const wasHidden = useRef(hidden);
  const { disarm } = clearAll;
  useLayoutEffect(() => {
    const showing = wasHidden.current && !hidden;
    wasHidden.current = hidden;
    if (!showing) return;
    setQuery("");
    setHighlightedId(null);
    setWantedRows(ROW_BATCH);
    disarm();
    for (const handle of rowHandles.current.values()) handle.reset();
    if (list.current) list.current.scrollTop = 0;
  }, [hidden, disarm]);
  const clearArmed = clearAll.armed && !filtering;
  const clearTooltip = filtering
    ? t("history.clearAll.filtering")
    : clearAll.armed
      ? t("history.clearAll.confirm")
      : deletePinnedAllowed
        ? t("history.clearAll.withPinned")
        : t("history.clearAll.keepPinned");

  const onListKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
    event.preventDefault();
    if (order.length === 0) return;
    const down = event.key === "ArrowDown";
    const at = highlightedId === null ? -1 : order.indexOf(highlightedId);
    const next = at === -1 ? (down ? 0 : order.length - 1) : Math.min(Math.max(at + (down ? 1 : -1), 0), order.length - 1);
    setWantedRows((wanted) => Math.max(wanted, next + 1));
    setHighlightedId(order[next]);
  };

  const onListFocus = (event: FocusEvent) => {
    if (event.target !== event.currentTarget) return;
    if (highlightedId === null || !order.includes(highlightedId)) setHighlightedId(order.length > 0 ? order[0] : null);
  };

  const rowListProps = { highlightedId, selectedId, copiedId, deletePinnedAllowed, texts: rowTexts, register: registerRow };
  const pinnedShown = visible.pinnedCount > 0;
  const unpinnedShown = visible.count > visible.pinnedCount;

  return (
    <section
      className={classes("flex min-h-0 flex-col", hidden ? "h-0 overflow-hidden [content-visibility:hidden]" : "flex-1")}
      aria-label={t("history.title")}
    >
      <header className="flex shrink-0 flex-col gap-2 border-b border-neutral-800 px-4 py-3">
        <div className="flex items-center gap-2">
          <h1 className="text-sm font-semibold tracking-wide text-neutral-100">{t("history.title")}</h1>
          <span className="font-mono text-xs tabular-nums text-neutral-500">
            {filtering
              ? t("history.count.filtered", { visible: visible.count, total: entries.length })
              : t("history.count.all", { total: entries.length })}
          </span>
          <span className="ml-auto inline-flex" title={clearTooltip}>
            <button
              type="button"
              className={classes(
                "rounded border px-2 py-1 text-xs transition-colors focus-visible:outline-none focus-visible:ring-1 disabled:cursor-not-allowed disabled:opacity-40",
                clearArmed
                  ? "border-red-500/40 bg-red-500/10 text-red-400 focus-visible:ring-red-500/70"
                  : "border-neutral-800 text-neutral-400 hover:border-neutral-600 hover:text-neutral-200 focus-visible:ring-neutral-500",
              )}
              disabled={filtering || clearAll.state === "running"}
              onClick={() => void clearAll.press()}
            >
              {clearArmed ? t("common.armedConfirm") : t("history.clearAll.label")}
            </button>
          </span>
        </div>
        <SearchInput value={query} onChange={setQuery} />
      </header>

      {error && <p className={classes(LIST_FAILURE, "shrink-0 px-4 py-3")}>{historyErrorText(error)}</p>}
      {status === "loading" && entries.length === 0 && <p className={MESSAGE}>{t("history.loading")}</p>}
      {status === "ready" && entries.length === 0 && <p className={MESSAGE}>{t("history.empty")}</p>}
      {entries.length > 0 && visible.count === 0 && (
        <p className={classes(MESSAGE, "break-words")}>{t("history.noResults", { query: trimmedQuery })}</p>
      )}

      <div
        ref={list}
        role="group"
        aria-label={t("history.listLabel")}
        tabIndex={0}
        className="min-h-0 flex-1 overflow-y-auto overscroll-contain focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-inset focus-visible:ring-neutral-600"
        onKeyDown={onListKeyDown}
        onFocus={onListFocus}
        onScroll={someUnmounted ? moreRowsIfNearEnd : undefined}
      >
        <section hidden={!pinnedShown}>
          <h2 className={GROUP_HEADING}>{t("history.groups.pinned")}</h2>
          <RowList entries={groups.pinned} {...rowListProps} />
        </section>
        <section hidden={!unpinnedShown}>
          {pinnedShown && <h2 className={GROUP_HEADING}>{t("history.groups.history")}</h2>}
          <RowList entries={groups.unpinned} {...rowListProps} />
        </section>
      </div>
    </section>
  );
});
