import { useEffect } from "react";
import { onEntriesRemoved, onEntryAdded, type Unlisten } from "./foundation/bridge";
import { historyStore } from "./history";
import { keepPageInEnglish } from "./i18n";
import { Panel } from "./Panel";
import { settingsStore } from "./settings";

/** Start of the page: subscribe to both native events, load the history once, then the settings. */
export function Root() {
  const language = settingsStore((state) => state.language);

  // The stored language is reported, but the page stays in English whatever it says.
  useEffect(() => keepPageInEnglish(), [language]);

  useEffect(() => {
    let mounted = true;
    const unlisteners: Unlisten[] = [];
    const keep = (unlisten: Unlisten) => (mounted ? unlisteners.push(unlisten) : unlisten());
    // A failed subscription is not reported: the page then misses that event for its life.
    const ignore = () => undefined;
    onEntryAdded((entry, seq) => historyStore.getState().prepend(entry, seq)).then(keep, ignore);
    onEntriesRemoved((ids, seq) => historyStore.getState().discard(ids, seq)).then(keep, ignore);
    void historyStore.getState().load();
    void settingsStore.getState().load();
    return () => {
      mounted = false;
      for (const unlisten of unlisteners) unlisten();
    };
  }, []);

  return <Panel />;
}
