import { memo, useCallback, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { formatDate } from "../foundation/dates";
import { TrashIcon } from "../foundation/icons";
import { classes, ICON_BUTTON } from "../foundation/looks";
import { StatusBadge, useBadge } from "../foundation/StatusBadge";
import { FillSnippetForm } from "./FillSnippetForm";
import { type Snippet, snippetStore } from "./snippetStore";

interface Props {
  snippet: Snippet;
  /** Whether the view is deleting this snippet. */
  deleting: boolean;
  onDelete: (id: number) => void;
}

/**
 * One snippet: a click on its name copies it, or opens the form for its variables. A failed direct use shows
 * in the view's message line.
 */
export const SnippetRow = memo(function SnippetRow({ snippet, deleting, onDelete }: Props) {
  const { t } = useTranslation();
  const { id, name, variables, createdAt } = snippet;
  const hasVariables = variables.length > 0;
  const [formOpen, setFormOpen] = useState(false);
  const using = useRef(false);
  const copied = useBadge();
  const nameButton = useRef<HTMLButtonElement>(null);

  const onNameClick = async () => {
    if (hasVariables) {
      copied.hide();
      setFormOpen((open) => !open);
      return;
    }
    if (using.current) return;
    using.current = true;
    const filled = await snippetStore.getState().fill(id, {});
    using.current = false;
    if (filled) copied.show();
  };

  const showCopied = copied.show;
  const onFilled = useCallback(() => {
    setFormOpen(false);
    showCopied();
  }, [showCopied]);
  // Back to the name, so the keyboard keeps its place in the list.
  const onCancel = useCallback(() => {
    setFormOpen(false);
    nameButton.current?.focus();
  }, []);

  const deleteText = t("snippets.row.delete", { name });

  return (
    <li className="flex flex-col border-b border-neutral-800">
      <div className="flex items-start gap-2 px-4 py-2">
        <div className="flex min-w-0 flex-1 flex-col gap-1">
          <button
            ref={nameButton}
            type="button"
            className="w-full rounded text-left text-sm break-words text-neutral-100 transition-colors hover:text-white focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-neutral-500"
            title={hasVariables ? t("snippets.row.fill") : t("snippets.row.use")}
            aria-expanded={hasVariables ? formOpen : undefined}
            onClick={() => void onNameClick()}
          >
            {name}
          </button>
          {hasVariables ? (
            <ul className="flex flex-wrap gap-1">
              {variables.map((variable) => (
                <li key={variable} className="rounded bg-neutral-800 px-1.5 font-mono text-xs text-neutral-300">
                  {`{{${variable}}}`}
                </li>
              ))}
            </ul>
          ) : (
            <p className="text-xs text-neutral-500">{t("snippets.row.noVariables")}</p>
          )}
        </div>
        {copied.shown && <StatusBadge text={t("common.copied")} />}
        <time dateTime={createdAt} className="mt-0.5 shrink-0 font-mono text-xs tabular-nums text-neutral-500">
          {formatDate(createdAt)}
        </time>
        <button
          type="button"
          className={classes(ICON_BUTTON, "text-neutral-500 hover:text-red-400 focus-visible:ring-red-500/70")}
          aria-label={deleteText}
          title={deleteText}
          disabled={deleting}
          onClick={() => onDelete(id)}
        >
          <TrashIcon />
        </button>
      </div>
      {formOpen && <FillSnippetForm snippet={snippet} onFilled={onFilled} onCancel={onCancel} />}
    </li>
  );
});
