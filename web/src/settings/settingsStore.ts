import { invokeCommand } from "../foundation/bridge";
import { createStore } from "../foundation/store";

export const TRANSLATION_LANGUAGE_CODES = ["it", "es", "fr", "de", "pt", "nl", "pl", "ru", "tr", "zh", "ja", "ko"] as const;
export type TranslationLanguage = (typeof TRANSLATION_LANGUAGE_CODES)[number];
export const DEFAULT_TRANSLATION_LANGUAGE: TranslationLanguage = "it";
export const DEFAULT_RETENTION_LIMIT = 2000;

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
}

const getSettings = () => invokeCommand<AppSettings>("get_settings");

function settingsError(key: string, rejection: unknown): SettingsError {
  return { key, detail: typeof rejection === "string" ? rejection : null };
}

/** The page's copy of the settings; the defaults stand until the first load succeeds. */
export const settingsStore = createStore<SettingsState>((set) => ({
  deletePinnedAllowed: false,
  launchAtStartup: false,
  language: "en",
  historyRetentionLimit: DEFAULT_RETENTION_LIMIT,
  translationLanguage: DEFAULT_TRANSLATION_LANGUAGE,
  status: "idle",
  error: null,

  load: async () => {
    set({ status: "loading", error: null });
    try {
      const settings = await getSettings();
      set({
        deletePinnedAllowed: settings.deletePinnedAllowed,
        launchAtStartup: settings.launchAtStartup,
        language: settings.language,
        historyRetentionLimit: settings.historyRetentionLimit,
        translationLanguage: settings.translationLanguage,
        status: "ready",
        error: null,
      });
    } catch (rejection) {
      // Until the settings load, the page works on the defaults (pinned entries stay protected).
      set({ status: "error", error: settingsError("settings.errors.load", rejection) });
    }
  },
}));
