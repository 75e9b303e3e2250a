import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { GearIcon } from "./foundation/icons";
import { classes } from "./foundation/looks";
import { HistoryView } from "./history";
import { SettingsView } from "./settings";
import { SnippetsView } from "./snippets";

type Tab = "history" | "snippets";

const TABS: readonly Tab[] = ["history", "snippets"];

/** The whole panel: tab bar and the chosen tab's view, or the settings view in place of both. */
export function Panel() {
  const { t } = useTranslation();
  const [tab, setTab] = useState<Tab>("history");
  const [settingsOpen, setSettingsOpen] = useState(false);
  const closeSettings = useCallback(() => setSettingsOpen(false), []);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "," && event.ctrlKey) {
        event.preventDefault();
        setSettingsOpen(true);
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);

  return (
    <div className="flex h-screen flex-col bg-neutral-950 text-neutral-200">
      {settingsOpen ? (
        <SettingsView onClose={closeSettings} />
      ) : (
        <nav
          aria-label={t("panel.sections")}
          className="flex shrink-0 items-center gap-1 border-b border-neutral-800 px-2 py-1.5"
        >
          {TABS.map((name) => (
            <button
              key={name}
              type="button"
              aria-pressed={tab === name}
              className={classes(
                "rounded px-2 py-1 text-sm transition-colors focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-neutral-500",
                tab === name ? "bg-neutral-800 font-semibold text-neutral-100" : "text-neutral-400 hover:text-neutral-200",
              )}
              onClick={() => setTab(name)}
            >
              {t(`panel.tabs.${name}`)}
            </button>
          ))}
          <button
            type="button"
            className="ml-auto rounded p-1 text-neutral-500 transition-colors hover:text-neutral-200 focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-neutral-500"
            aria-label={t("panel.settings.open")}
            title={t("panel.settings.shortcut")}
            onClick={() => setSettingsOpen(true)}
          >
            <GearIcon />
          </button>
        </nav>
      )}
      {/* The history stays mounted behind the settings (see HistoryView); the snippets tab is read again. */}
      {tab === "history" && <HistoryView hidden={settingsOpen} />}
      {tab === "snippets" && !settingsOpen && <SnippetsView />}
    </div>
  );
}
