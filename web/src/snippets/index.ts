// What the rest of the page may use of the snippets feature.
export { snippetErrorText } from "./snippetErrorText";
export { type Snippet, snippetStore } from "./snippetStore";
export { SnippetsView } from "./SnippetsView";
