import { invokeCommand } from "../foundation/bridge";
import { type ErrorForm, errorForm } from "../foundation/failure";
import { createStore } from "../foundation/store";

/** A saved snippet as the page receives it; its template stays on the native side. */
export interface Snippet {
  id: number;
  name: string;
  variables: string[];
  createdAt: string;
}

export interface SnippetState {
  snippets: Snippet[];
  status: "idle" | "loading" | "ready" | "error";
  error: ErrorForm | null;
  save: (name: string, template: string) => Promise<boolean>;
}

const SAVE_FAILED = "Impossibile salvare lo snippet";

const createSnippet = (name: string, template: string) => invokeCommand<Snippet>("create_snippet", { name, template });

/** The page's copy of the snippets, newest first. */
export const snippetStore = createStore<SnippetState>((set, get) => ({
  snippets: [],
  status: "idle",
  error: null,

  // The name and template go out as typed: the native side trims and checks them.
  save: async (name, template) => {
    try {
      const snippet = await createSnippet(name, template);
      set({ snippets: [snippet, ...get().snippets], status: "ready", error: null });
      return true;
    } catch (rejection) {
      set({ status: "error", error: errorForm(SAVE_FAILED, rejection) });
      return false;
    }
  },
}));
