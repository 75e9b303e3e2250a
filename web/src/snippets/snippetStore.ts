import { invokeCommand } from "../foundation/bridge";
import type { Snippet } from "../foundation/commands";
import { type ErrorForm, errorForm, textErrorForm } from "../foundation/failure";
import { createStore } from "../foundation/store";

/** A saved snippet as the page receives it; its template stays on the native side. */
export type { Snippet };

export interface SnippetState {
  snippets: Snippet[];
  status: "idle" | "loading" | "ready" | "error";
  error: ErrorForm | null;
  load: () => Promise<void>;
  save: (name: string, template: string) => Promise<boolean>;
  remove: (id: number) => Promise<boolean>;
  /** Fills the template with one value per variable; the native side puts the text on the clipboard. */
  fill: (id: number, values: Record<string, string>) => Promise<boolean>;
}

// Contexts of the failures that the store keeps; shown as they stand.
const LOAD_FAILED = "Impossibile leggere gli snippet";
const SAVE_FAILED = "Impossibile salvare lo snippet";
const DELETE_FAILED = "Impossibile eliminare lo snippet";
const FILL_FAILED = "Impossibile generare il testo";

const listSnippets = () => invokeCommand("list_snippets");
const createSnippet = (name: string, template: string) => invokeCommand("create_snippet", { name, template });
const deleteSnippet = (id: number) => invokeCommand("delete_snippet", { id });
const fillSnippet = (id: number, values: Record<string, string>) => invokeCommand("fill_snippet", { id, values });

/** The page's copy of the snippets, newest first. */
export const snippetStore = createStore<SnippetState>((set, get) => {
  // Runs a command; on failure keeps its error form under the context and answers false.
  const attempt = async (context: string, command: () => Promise<Partial<SnippetState> | void>) => {
    try {
      const changes = await command();
      set({ ...changes, status: "ready", error: null });
      return true;
    } catch (rejection) {
      set({ status: "error", error: errorForm(context, rejection) });
      return false;
    }
  };

  return {
    snippets: [],
    status: "idle",
    error: null,

    load: async () => {
      set({ status: "loading", error: null });
      try {
        const snippets = await listSnippets();
        set({ snippets, status: "ready", error: null });
      } catch (rejection) {
        set({ status: "error", error: textErrorForm(LOAD_FAILED, rejection) });
      }
    },

    // The name and template go out as typed: the native side trims and checks them.
    save: (name, template) =>
      attempt(SAVE_FAILED, async () => {
        const snippet = await createSnippet(name, template);
        return { snippets: [snippet, ...get().snippets] };
      }),

    remove: (id) =>
      attempt(DELETE_FAILED, async () => {
        await deleteSnippet(id);
        return { snippets: get().snippets.filter((snippet) => snippet.id !== id) };
      }),

    // The filled text is on the clipboard already; the page has no use for it.
    fill: (id, values) =>
      attempt(FILL_FAILED, async () => {
        await fillSnippet(id, values);
      }),
  };
});
