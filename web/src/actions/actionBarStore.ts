import { invokeCommand } from "../foundation/bridge";
import { createStore } from "../foundation/store";
import { BADGE_DURATION_MS } from "../foundation/StatusBadge";

/** An action that applies to an entry; `targetLanguage` comes with translate-preferred only. */
export interface ActionDescriptor {
  id: string;
  targetLanguage?: string;
}

export interface ActionBarState {
  selectedId: number | null;
  actions: ActionDescriptor[];
  status: "idle" | "loading" | "ready" | "error";
  error: unknown;
  pendingActionId: string | null;
  copiedId: number | null;
  select: (entryId: number) => Promise<void>;
  clear: () => void;
  copy: (entryId: number) => Promise<unknown>;
  markCopied: (entryId: number) => void;
}

const listAvailableActions = (entryId: number) =>
  invokeCommand<ActionDescriptor[]>("list_available_actions", { entryId });
const copyEntry = (entryId: number) => invokeCommand<null>("copy_entry", { entryId });
const hidePanel = () => invokeCommand<null>("hide_panel");

const CLOSED: Pick<ActionBarState, "selectedId" | "actions" | "status" | "error" | "pendingActionId"> = {
  selectedId: null,
  actions: [],
  status: "idle",
  error: null,
  pendingActionId: null,
};

/** The action bar under a history row, and the "Copied" mark that rows and actions share. */
export const actionBarStore = createStore<ActionBarState>((set, get) => {
  // One timer for the copied mark: a new copy restarts it.
  let copiedTimer: ReturnType<typeof setTimeout> | undefined;

  return {
    ...CLOSED,
    copiedId: null,

    select: async (entryId) => {
      if (get().selectedId === entryId) {
        get().clear();
        return;
      }
      set({ selectedId: entryId, actions: [], status: "loading", error: null, pendingActionId: null });
      try {
        const actions = await listAvailableActions(entryId);
        // The bar may have closed or moved while the list was on its way.
        if (get().selectedId === entryId) set({ actions, status: "ready", error: null });
      } catch (rejection) {
        if (get().selectedId === entryId) set({ status: "error", error: rejection });
      }
    },

    clear: () => set({ ...CLOSED }),

    markCopied: (entryId) => {
      clearTimeout(copiedTimer);
      if (get().selectedId === entryId) get().clear();
      set({ copiedId: entryId });
      copiedTimer = setTimeout(() => {
        if (get().copiedId === entryId) set({ copiedId: null });
      }, BADGE_DURATION_MS);
    },

    // A row's copy: the text goes to the clipboard, then the panel hides. Resolves to the failure, if any.
    copy: async (entryId) => {
      try {
        await copyEntry(entryId);
      } catch (rejection) {
        return rejection;
      }
      get().markCopied(entryId);
      try {
        await hidePanel();
      } catch (rejection) {
        return rejection;
      }
      return undefined;
    },
  };
});
