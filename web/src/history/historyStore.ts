import { actionBarStore } from "../actions";
import { type HistoryEntry, invokeCommand, invokeCommandMarked } from "../foundation/bridge";
import { type ErrorForm, errorForm, textErrorForm } from "../foundation/failure";
import { createStore } from "../foundation/store";
import { insertEntry, normalizeHistory, removeEntries } from "./list";

export type LoadStatus = "idle" | "loading" | "ready" | "error";

export interface HistoryState {
  entries: HistoryEntry[];
  status: LoadStatus;
  error: ErrorForm | null;
  load: () => Promise<void>;
  /** `seq`: the event's number, which tells a listing in flight whether its answer holds the entry already. */
  prepend: (entry: HistoryEntry, seq?: number) => void;
  discard: (ids: readonly number[], seq?: number) => void;
  togglePin: (id: number) => Promise<void>;
  remove: (id: number) => Promise<boolean>;
  clear: (deletePinnedAllowed: boolean) => Promise<boolean>;
  /** A row's copy: the text to the clipboard, then the panel hides. Resolves to the failure, if any. */
  copy: (entryId: number) => Promise<unknown>;
}

// Contexts of the failures that the store keeps; shown as they stand.
const LOAD_FAILED = "Impossibile leggere la cronologia";
const PIN_FAILED = "Impossibile aggiornare il pin";
const DELETE_FAILED = "Impossibile eliminare l'elemento";
const CLEAR_FAILED = "Impossibile svuotare la cronologia";

const listHistory = () => invokeCommandMarked("list_history");
const togglePinCommand = (id: number) => invokeCommand("toggle_pin", { id });
const deleteEntry = (id: number) => invokeCommand("delete_entry", { id });
const clearHistory = () => invokeCommand("clear_history");
const copyEntry = (entryId: number) => invokeCommand("copy_entry", { entryId });
const hidePanel = () => invokeCommand("hide_panel");

/**
 * Events are published at most this often. Each publish costs the web view a render, style, layout and paint of the
 * list; at a frame's pace a flood of captures would keep it drawing all the time, and every answer would wait.
 * Measured in the program at 1,000 captures a second: 100 ms left the web process at about 340 MB, 200 ms at about
 * 270 MB, answers well within 100 ms either way.
 */
export const PUBLISH_INTERVAL_MS = 200;

// The next animation frame; where there is none (unit tests in Node), about a frame's time.
function onNextFrame(callback: () => void): void {
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => callback());
  else setTimeout(callback, 16);
}

/**
 * The page's copy of the history: pinned entries first, then the newest 200 unpinned ones.
 *
 * Captures can arrive far faster than the page draws. The two events are folded, in order, into a draft of the
 * list as they come, and the draft is published on the next animation frame, but no sooner than
 * PUBLISH_INTERVAL_MS after the previous publish: the result is the list that applying them one by one would give,
 * the draft never holds more than the list keeps, a lone capture shows at the next frame, and a flood costs at
 * most five renders a second. While the panel is hidden no frame runs, so nothing renders until it shows again.
 * Every operation publishes the draft before it reads or changes the state, so events and answers take effect in
 * arrival order.
 *
 * A listing is the one answer that events may overtake: an entry saved while list_history runs may come as an
 * event before the answer that lacks it, and one saved just before may come after an answer that holds it. So the
 * events that arrive while a listing is in flight are kept too, and those numbered after the answer's mark are
 * applied again on top of the listed entries. Each event states its entries anew, so one the list already holds
 * changes nothing.
 */
export const historyStore = createStore<HistoryState>((set, get) => {
  let draft: HistoryEntry[] | null = null;
  // Whether an entry-added event went into the draft: publishing it then also clears a shown error.
  let draftAdded = false;
  let frameRequested = false;
  // While a listing is in flight: the events that arrived meanwhile, in order, each with its number.
  let sinceListing: Array<{ seq: number; apply: (list: HistoryEntry[]) => void }> | null = null;
  const keepForListing = (seq: number | undefined, apply: (list: HistoryEntry[]) => void) => {
    // An event without a number counts as newer than any listing.
    sinceListing?.push({ seq: seq ?? Number.POSITIVE_INFINITY, apply });
  };

  const ownDraft = () => (draft ??= [...get().entries]);

  let lastPublish = Number.NEGATIVE_INFINITY;

  const publishEvents = () => {
    if (draft === null) return;
    lastPublish = performance.now();
    const entries = draft;
    const added = draftAdded;
    draft = null;
    draftAdded = false;
    set(added ? { entries, status: "ready", error: null } : { entries });
  };

  const publishOnNextFrame = () => {
    if (frameRequested) return;
    frameRequested = true;
    const publish = () =>
      onNextFrame(() => {
        frameRequested = false;
        publishEvents();
      });
    const since = performance.now() - lastPublish;
    // A clock that went back counts as a long pause.
    if (since >= 0 && since < PUBLISH_INTERVAL_MS) setTimeout(publish, PUBLISH_INTERVAL_MS - since);
    else publish();
  };

  // Publishes the pending events, then applies the update.
  const update = (partial: Partial<HistoryState> | ((state: HistoryState) => Partial<HistoryState>)) => {
    publishEvents();
    set(partial);
  };

  return {
    entries: [],
    status: "idle",
    error: null,

    load: async () => {
      update({ status: "loading", error: null });
      sinceListing ??= [];
      try {
        const { value, mark } = await listHistory();
        const entries = normalizeHistory(value);
        for (const event of sinceListing ?? []) if (event.seq > mark) event.apply(entries);
        sinceListing = null;
        update({ entries, status: "ready", error: null });
      } catch (rejection) {
        sinceListing = null;
        update({ status: "error", error: textErrorForm(LOAD_FAILED, rejection) });
      }
    },

    prepend: (entry, seq) => {
      keepForListing(seq, (list) => insertEntry(list, entry));
      insertEntry(ownDraft(), entry);
      draftAdded = true;
      publishOnNextFrame();
    },

    discard: (ids, seq) => {
      const gone = new Set(ids);
      keepForListing(seq, (list) => removeEntries(list, gone));
      // Ids that none of the entries carries change nothing, and publish nothing.
      if (draft === null && !get().entries.some((entry) => gone.has(entry.id))) return;
      if (removeEntries(ownDraft(), gone)) publishOnNextFrame();
    },

    togglePin: async (id) => {
      try {
        const updated = await togglePinCommand(id);
        update((state) => ({
          entries: normalizeHistory(state.entries.map((entry) => (entry.id === id ? updated : entry))),
          status: "ready",
          error: null,
        }));
      } catch (rejection) {
        update({ status: "error", error: textErrorForm(PIN_FAILED, rejection) });
      }
    },

    remove: async (id) => {
      try {
        await deleteEntry(id);
      } catch (rejection) {
        update({ status: "error", error: errorForm(DELETE_FAILED, rejection) });
        return false;
      }
      update((state) => ({ entries: state.entries.filter((entry) => entry.id !== id), status: "ready", error: null }));
      return true;
    },

    clear: async (deletePinnedAllowed) => {
      try {
        await clearHistory();
      } catch (rejection) {
        update({ status: "error", error: errorForm(CLEAR_FAILED, rejection) });
        return false;
      }
      update((state) => ({
        entries: deletePinnedAllowed ? [] : state.entries.filter((entry) => entry.pinned),
        status: "ready",
        error: null,
      }));
      return true;
    },

    copy: async (entryId) => {
      try {
        await copyEntry(entryId);
      } catch (rejection) {
        return rejection;
      }
      actionBarStore.getState().markCopied(entryId);
      try {
        await hidePanel();
      } catch (rejection) {
        return rejection;
      }
      return undefined;
    },
  };
});
