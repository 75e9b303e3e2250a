import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { classes, LIST_FAILURE } from "../foundation/looks";
import { snippetErrorText } from "./snippetErrorText";
import { SnippetRow } from "./SnippetRow";
import { snippetStore } from "./snippetStore";

const MESSAGE = "shrink-0 px-4 py-3 text-sm text-neutral-500";

/** The snippets tab: read again from the native side each time it is shown. */
export function SnippetsView() {
  const { t } = useTranslation();
  const snippets = snippetStore((state) => state.snippets);
  const status = snippetStore((state) => state.status);
  const error = snippetStore((state) => state.error);
  // One mark only: a second delete takes it over, and whichever answers first clears it.
  const [deletingId, setDeletingId] = useState<number | null>(null);

  useEffect(() => {
    void snippetStore.getState().load();
  }, []);

  const onDelete = useCallback((id: number) => {
    setDeletingId(id);
    void snippetStore
      .getState()
      .remove(id)
      .then(() => setDeletingId(null));
  }, []);

  return (
    <section className="flex min-h-0 flex-1 flex-col" aria-label={t("snippets.title")}>
      <header className="flex shrink-0 items-center gap-2 border-b border-neutral-800 px-4 py-3">
        <h1 className="text-sm font-semibold tracking-wide text-neutral-100">{t("snippets.title")}</h1>
        <span className="font-mono text-xs tabular-nums text-neutral-500">
          {t("snippets.count", { total: snippets.length })}
        </span>
      </header>

      {error && <p className={classes(LIST_FAILURE, "shrink-0 px-4 py-3")}>{snippetErrorText(error)}</p>}
      {status === "loading" && snippets.length === 0 && <p className={MESSAGE}>{t("snippets.loading")}</p>}
      {status === "ready" && snippets.length === 0 && <p className={MESSAGE}>{t("snippets.empty")}</p>}

      <ol className="min-h-0 flex-1 overflow-y-auto overscroll-contain">
        {snippets.map((snippet) => (
          <SnippetRow
            key={snippet.id}
            snippet={snippet}
            deleting={snippet.id === deletingId}
            onDelete={onDelete}
          />
        ))}
      </ol>
    </section>
  );
}
