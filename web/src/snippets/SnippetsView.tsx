import { useTranslation } from "react-i18next";
import { snippetStore } from "./snippetStore";

/** The snippets tab's place in the panel: its header for now; the list and its forms are not built yet. */
export function SnippetsView() {
  const { t } = useTranslation();
  const total = snippetStore((state) => state.snippets.length);
  return (
    <section className="flex min-h-0 flex-1 flex-col" aria-label={t("snippets.title")}>
      <header className="flex shrink-0 items-center gap-2 border-b border-neutral-800 px-4 py-3">
        <h1 className="text-sm font-semibold tracking-wide text-neutral-100">{t("snippets.title")}</h1>
        <span className="font-mono text-xs tabular-nums text-neutral-500">{t("snippets.count", { total })}</span>
      </header>
    </section>
  );
}
