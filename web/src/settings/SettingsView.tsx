import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { CloseIcon } from "../foundation/icons";
import { OpenAiKeySection } from "./OpenAiKeySection";
import { RetentionSelect } from "./RetentionSelect";
import { SettingSwitch } from "./SettingSwitch";
import { settingsStore } from "./settingsStore";
import { TranslationLanguageSelect } from "./TranslationLanguageSelect";

/** The settings, in place of the whole panel; read again each time it opens, closed by its button or Escape. */
export function SettingsView({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  const status = settingsStore((state) => state.status);
  const error = settingsStore((state) => state.error);
  const deletePinnedAllowed = settingsStore((state) => state.deletePinnedAllowed);
  const launchAtStartup = settingsStore((state) => state.launchAtStartup);
  const historyRetentionLimit = settingsStore((state) => state.historyRetentionLimit);
  const translationLanguage = settingsStore((state) => state.translationLanguage);
  const setDeletePinnedAllowed = settingsStore((state) => state.setDeletePinnedAllowed);
  const setLaunchAtStartup = settingsStore((state) => state.setLaunchAtStartup);
  const setHistoryRetentionLimit = settingsStore((state) => state.setHistoryRetentionLimit);
  const setTranslationLanguage = settingsStore((state) => state.setTranslationLanguage);
  const closeButton = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    void settingsStore.getState().load();
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKeyDown);
    closeButton.current?.focus();
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [onClose]);

  const errorText =
    status === "error" && error
      ? error.detail === null
        ? t(error.key)
        : t("settings.errors.withDetail", { message: t(error.key), detail: error.detail })
      : null;

  return (
    <section className="flex min-h-0 flex-1 flex-col" aria-label={t("settings.title")}>
      <header className="flex shrink-0 items-center justify-between border-b border-neutral-800 px-4 py-3">
        <h1 className="text-sm font-semibold tracking-wide">{t("settings.title")}</h1>
        <button
          ref={closeButton}
          type="button"
          className="rounded p-1 text-neutral-500 transition-colors hover:text-neutral-200 focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-neutral-500"
          aria-label={t("settings.close")}
          title={t("settings.close")}
          onClick={onClose}
        >
          <CloseIcon />
        </button>
      </header>
      <div className="min-h-0 flex-1 overflow-y-auto overscroll-contain">
        {errorText !== null && <p className="px-4 py-3 text-xs break-words text-red-400">{errorText}</p>}
        <div className="divide-y divide-neutral-800">
          <SettingSwitch
            checked={deletePinnedAllowed}
            onChange={setDeletePinnedAllowed}
            label={t("settings.deletePinned.label")}
            description={t("settings.deletePinned.description")}
          />
          <SettingSwitch
            checked={launchAtStartup}
            onChange={setLaunchAtStartup}
            label={t("settings.launchAtStartup.label")}
            description={t("settings.launchAtStartup.description")}
          />
          <RetentionSelect
            value={historyRetentionLimit}
            onChange={setHistoryRetentionLimit}
            label={t("settings.historyRetention.label")}
            description={t("settings.historyRetention.description")}
          />
          <TranslationLanguageSelect
            value={translationLanguage}
            onChange={setTranslationLanguage}
            label={t("settings.translationLanguage.label")}
            description={t("settings.translationLanguage.description")}
          />
          <OpenAiKeySection />
        </div>
      </div>
    </section>
  );
}
