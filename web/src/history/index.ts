// What the rest of the page may use of the history feature.
export { historyStore } from "./historyStore";
export { HistoryView } from "./HistoryView";
