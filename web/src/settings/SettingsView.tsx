import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { CloseIcon } from "../foundation/icons";
import { settingsStore } from "./settingsStore";

/**
 * The settings view in place of the whole panel: header, close button, Escape, and the load failure.
 * Its switches, selects and OpenAI key section are not built yet.
 */
export function SettingsView({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  const status = settingsStore((state) => state.status);
  const error = settingsStore((state) => state.error);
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
      </div>
    </section>
  );
}
