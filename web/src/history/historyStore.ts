import { type HistoryEntry, invokeCommand } from "../foundation/bridge";
import { type ErrorForm, errorForm, textErrorForm } from "../foundation/failure";
import { createStore } from "../foundation/store";
import { normalizeHistory } from "./list";

export type LoadStatus = "idle" | "loading" | "ready" | "error";

export interface HistoryState {
  entries: HistoryEntry[];
  status: LoadStatus;
  error: ErrorForm | null;
  load: () => Promise<void>;
  prepend: (entry: HistoryEntry) => void;
  discard: (ids: readonly number[]) => void;
  togglePin: (id: number) => Promise<void>;
  remove: (id: number) => Promise<boolean>;
  clear: (deletePinnedAllowed: boolean) => Promise<boolean>;
}

// Contexts of the failures that the store keeps; shown as they stand.
const LOAD_FAILED = "Impossibile leggere la cronologia";
const PIN_FAILED = "Impossibile aggiornare il pin";
const DELETE_FAILED = "Impossibile eliminare l'elemento";
const CLEAR_FAILED = "Impossibile svuotare la cronologia";

const listHistory = () => invokeCommand<HistoryEntry[]>("list_history");
const togglePinCommand = (id: number) => invokeCommand<HistoryEntry>("toggle_pin", { id });
const deleteEntry = (id: number) => invokeCommand<null>("delete_entry", { id });
const clearHistory = () => invokeCommand<number>("clear_history");

/** The page's copy of the history: pinned entries first, then the newest 200 unpinned ones. */
export const historyStore = createStore<HistoryState>((set, get) => ({
  entries: [],
  status: "idle",
  error: null,

  load: async () => {
    set({ status: "loading", error: null });
    try {
      const entries = await listHistory();
      set({ entries: normalizeHistory(entries), status: "ready", error: null });
    } catch (rejection) {
      set({ status: "error", error: textErrorForm(LOAD_FAILED, rejection) });
    }
  },

  prepend: (entry) => {
    const others = get().entries.filter((shown) => shown.id !== entry.id);
    set({ entries: normalizeHistory([entry, ...others]), status: "ready", error: null });
  },

  discard: (ids) => {
    const gone = new Set(ids);
    const { entries } = get();
    const kept = entries.filter((entry) => !gone.has(entry.id));
    if (kept.length !== entries.length) set({ entries: kept });
  },

  togglePin: async (id) => {
    try {
      const updated = await togglePinCommand(id);
      const entries = get().entries.map((entry) => (entry.id === id ? updated : entry));
      set({ entries: normalizeHistory(entries), status: "ready", error: null });
    } catch (rejection) {
      set({ status: "error", error: textErrorForm(PIN_FAILED, rejection) });
    }
  },

  remove: async (id) => {
    try {
      await deleteEntry(id);
    } catch (rejection) {
      set({ status: "error", error: errorForm(DELETE_FAILED, rejection) });
      return false;
    }
    set({ entries: get().entries.filter((entry) => entry.id !== id), status: "ready", error: null });
    return true;
  },

  clear: async (deletePinnedAllowed) => {
    try {
      await clearHistory();
    } catch (rejection) {
      set({ status: "error", error: errorForm(CLEAR_FAILED, rejection) });
      return false;
    }
    const entries = deletePinnedAllowed ? [] : get().entries.filter((entry) => entry.pinned);
    set({ entries, status: "ready", error: null });
    return true;
  },
}));
