import { invokeCommand } from "../foundation/bridge";
import { createStore } from "../foundation/store";

export const TRANSLATION_LANGUAGE_CODES = ["it", "es", "fr", "de", "pt", "nl", "pl", "ru", "tr", "zh", "ja", "ko"] as const;
export type TranslationLanguage = (typeof TRANSLATION_LANGUAGE_CODES)[number];
export const DEFAULT_TRANSLATION_LANGUAGE: TranslationLanguage = "it";

/** The history's choices of how many unpinned entries it keeps; null is no limit. */
export const RETENTION_CHOICES: readonly (number | null)[] = [500, 1000, 2000, 5000, null];
export const DEFAULT_RETENTION_LIMIT = 2000;

export function isTranslationLanguage(code: string): code is TranslationLanguage {
  return (TRANSLATION_LANGUAGE_CODES as readonly string[]).includes(code);
}

export interface AppSettings {
  deletePinnedAllowed: boolean;
  launchAtStartup: boolean;
  language: string;
  historyRetentionLimit: number | null;
  translationLanguage: TranslationLanguage;
}

/** A failed settings call: the text key of its kind, and the plain message when there was one. */
export interface SettingsError {
  key: string;
  detail: string | null;
}

export interface SettingsState extends AppSettings {
  status: "idle" | "loading" | "ready" | "error";
  error: SettingsError | null;
  load: () => Promise<void>;
  setDeletePinnedAllowed: (on: boolean) => Promise<void>;
  setLaunchAtStartup: (on: boolean) => Promise<void>;
  setHistoryRetentionLimit: (limit: number | null) => Promise<void>;
  setTranslationLanguage: (code: TranslationLanguage) => Promise<void>;
}

const getSettings = () => invokeCommand("get_settings");
const setSetting = (key: string, value: string) => invokeCommand("set_setting", { key, value });
const setLaunchAtStartupCommand = (enabled: boolean) => invokeCommand("set_launch_at_startup", { enabled });
const setHistoryRetentionLimitCommand = (limit: number | null) =>
  invokeCommand("set_history_retention_limit", { limit });

/**
 * The page's copy of the settings; the defaults stand until the first load succeeds. A change shows only once the
 * native side has taken it, and each answer sets the store as it arrives.
 */
export const settingsStore = createStore<SettingsState>((set) => {
  // Runs a command; its changes on success, the error of its key on failure (the other fields stay).
  const change = async (errorKey: string, command: () => Promise<Partial<AppSettings>>) => {
    try {
      const changes = await command();
      set({ ...changes, status: "ready", error: null });
    } catch (rejection) {
      set({ status: "error", error: { key: errorKey, detail: typeof rejection === "string" ? rejection : null } });
    }
  };

  return {
    deletePinnedAllowed: false,
    launchAtStartup: false,
    language: "en",
    historyRetentionLimit: DEFAULT_RETENTION_LIMIT,
    translationLanguage: DEFAULT_TRANSLATION_LANGUAGE,
    status: "idle",
    error: null,

    load: async () => {
      set({ status: "loading", error: null });
      // Until the settings load, the page works on the defaults (pinned entries stay protected).
      await change("settings.errors.load", async () => {
        const settings = await getSettings();
        return {
          deletePinnedAllowed: settings.deletePinnedAllowed,
          launchAtStartup: settings.launchAtStartup,
          language: settings.language,
          historyRetentionLimit: settings.historyRetentionLimit,
          // Only this page writes the setting, from the same list of codes.
          translationLanguage: settings.translationLanguage as TranslationLanguage,
        };
      });
    },

    setDeletePinnedAllowed: (on) =>
      change("settings.errors.save", async () => {
        await setSetting("delete_pinned_allowed", on ? "true" : "false");
        return { deletePinnedAllowed: on };
      }),

    // The state in force afterwards may differ from the one asked for; it is the one shown.
    setLaunchAtStartup: (on) =>
      change("settings.errors.launchAtStartup", async () => ({ launchAtStartup: await setLaunchAtStartupCommand(on) })),

    setHistoryRetentionLimit: (limit) =>
      change("settings.errors.historyRetention", async () => {
        await setHistoryRetentionLimitCommand(limit);
        return { historyRetentionLimit: limit };
      }),

    setTranslationLanguage: (code) =>
      change("settings.errors.translationLanguage", async () => {
        await setSetting("translation_language", code);
        return { translationLanguage: code };
      }),
  };
});
