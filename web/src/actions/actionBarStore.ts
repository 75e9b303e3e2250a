import { invokeCommand } from "../foundation/bridge";
import type { ActionDescriptor } from "../foundation/commands";
import { createStore } from "../foundation/store";
import { BADGE_DURATION_MS } from "../foundation/StatusBadge";

/** An action that applies to an entry; `targetLanguage` comes with translate-preferred only. */
export type { ActionDescriptor };

export interface ActionBarState {
  selectedId: number | null;
  actions: ActionDescriptor[];
  status: "idle" | "loading" | "ready" | "error";
  /** The last failure of the bar, kept as the native side sent it. */
  error: unknown;
  pendingActionId: string | null;
  copiedId: number | null;
  select: (entryId: number) => Promise<void>;
  clear: () => void;
  apply: (actionId: string) => Promise<void>;
  markCopied: (entryId: number) => void;
}

const listAvailableActions = (entryId: number) =>
  invokeCommand("list_available_actions", { entryId });
const applyAction = (entryId: number, actionId: string) => invokeCommand("apply_action", { entryId, actionId });

const CLOSED: Pick<ActionBarState, "selectedId" | "actions" | "status" | "error" | "pendingActionId"> = {
  selectedId: null,
  actions: [],
  status: "idle",
  error: null,
  pendingActionId: null,
};

/** The action bar under a history row, and the "Copied" mark that row copies and actions share. */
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
      set({ ...CLOSED, selectedId: entryId, status: "loading" });
      try {
        const actions = await listAvailableActions(entryId);
        // The bar may have closed or moved while the list was on its way.
        if (get().selectedId === entryId) set({ actions, status: "ready", error: null });
      } catch (rejection) {
        if (get().selectedId === entryId) set({ status: "error", error: rejection });
      }
    },

    clear: () => set({ ...CLOSED }),

    apply: async (actionId) => {
      const { selectedId: entryId, pendingActionId } = get();
      if (entryId === null || pendingActionId !== null) return;
      set({ pendingActionId: actionId, error: null });
      try {
        await applyAction(entryId, actionId);
      } catch (rejection) {
        // A failure for a bar that has closed or moved has nowhere to show.
        if (get().selectedId === entryId) set({ status: "error", error: rejection, pendingActionId: null });
        return;
      }
      // The result is on the clipboard, and the watcher records it as a new entry; the row only shows "Copied".
      get().markCopied(entryId);
    },

    markCopied: (entryId) => {
      clearTimeout(copiedTimer);
      if (get().selectedId === entryId) get().clear();
      set({ copiedId: entryId });
      copiedTimer = setTimeout(() => {
        if (get().copiedId === entryId) set({ copiedId: null });
      }, BADGE_DURATION_MS);
    },
  };
});
