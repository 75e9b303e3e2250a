import { memo, useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ActionBar } from "../actions/ActionBar";
import { actionBarStore } from "../actions/actionBarStore";
import { actionErrorText } from "../actions/actionErrorText";
import type { HistoryEntry } from "../foundation/bridge";
import { formatDateTime } from "../foundation/dates";
import { BookmarkPlusIcon, CopyIcon, HourglassIcon, PinIcon, TrashIcon } from "../foundation/icons";
import { classes, FORM_FAILURE } from "../foundation/looks";
import { BADGE_DURATION_MS, StatusBadge } from "../foundation/StatusBadge";
import { useTwoStepConfirm } from "../foundation/useTwoStepConfirm";
import { settingsStore } from "../settings/settingsStore";
import { historyStore } from "./historyStore";
import { previewText } from "./list";
import { SaveSnippetForm } from "./SaveSnippetForm";
import { useExpiringSoon } from "./useExpiringSoon";

const ICON_BUTTON =
  "rounded p-1 transition-colors focus-visible:outline-none focus-visible:ring-1 disabled:cursor-not-allowed disabled:opacity-40";

interface Props {
  entry: HistoryEntry;
  /** Whether the keyboard highlight is on this row. */
  active: boolean;
}

/** One history entry: time, preview, badges and its buttons, with the action bar or the save form beneath. */
export const HistoryRow = memo(function HistoryRow({ entry, active }: Props) {
  const { t } = useTranslation();
  const { id, text, pinned, expiresAt } = entry;

  // Each selector yields a boolean, so a change elsewhere in the list leaves this row alone.
  const selected = actionBarStore((state) => state.selectedId === id);
  const copied = actionBarStore((state) => state.copiedId === id);
  const select = actionBarStore((state) => state.select);
  const clearActionBar = actionBarStore((state) => state.clear);
  const copy = actionBarStore((state) => state.copy);
  const togglePin = historyStore((state) => state.togglePin);
  const remove = historyStore((state) => state.remove);
  const deletePinnedAllowed = settingsStore((state) => state.deletePinnedAllowed);

  const [formOpen, setFormOpen] = useState(false);
  const [saved, setSaved] = useState(false);
  const [copying, setCopying] = useState(false);
  const [copyFailure, setCopyFailure] = useState<{ value: unknown } | null>(null);
  const copyInFlight = useRef(false);
  const expiringSoon = useExpiringSoon(expiresAt);
  const deletion = useTwoStepConfirm(() => remove(id));

  const row = useRef<HTMLLIElement>(null);
  useEffect(() => {
    if (active) row.current?.scrollIntoView({ block: "nearest" });
  }, [active]);

  useEffect(() => {
    if (!saved) return;
    const timer = setTimeout(() => setSaved(false), BADGE_DURATION_MS);
    return () => clearTimeout(timer);
  }, [saved]);

  const onCopy = async () => {
    if (copyInFlight.current) return;
    copyInFlight.current = true;
    setCopying(true);
    setCopyFailure(null);
    const failure = await copy(id);
    copyInFlight.current = false;
    setCopying(false);
    if (failure !== undefined) setCopyFailure({ value: failure });
  };

  const openForm = () => {
    clearActionBar();
    setSaved(false);
    setFormOpen(true);
  };

  const onSaved = useCallback(() => {
    setFormOpen(false);
    setSaved(true);
  }, []);
  const onCancel = useCallback(() => setFormOpen(false), []);

  const deleteLocked = pinned && !deletePinnedAllowed;
  const deleteText = deleteLocked
    ? t("history.row.delete.pinned")
    : deletion.armed
      ? t("history.row.delete.confirm")
      : t("history.row.delete.idle");
  const preview = previewText(text);
  const expiringHint = t("history.row.expiring.hint");

  return (
    <li
      ref={row}
      className={classes(
        "border-b border-l-2 border-b-neutral-800 last:border-b-0",
        active ? "border-l-neutral-400" : "border-l-transparent",
        selected && "bg-neutral-900",
      )}
    >
      <div className="flex items-start gap-2 px-3 py-2">
        <time dateTime={entry.capturedAt} className="mt-0.5 shrink-0 font-mono text-xs tabular-nums text-neutral-500">
          {formatDateTime(entry.capturedAt)}
        </time>
        {expiresAt !== null && (
          <span className="mt-0.5 inline-flex shrink-0 items-center gap-1 text-xs text-violet-400" title={expiringHint}>
            <HourglassIcon />
            <span className="sr-only">{expiringHint}</span>
            {expiringSoon && <span aria-hidden="true">{t("history.row.expiring.soon")}</span>}
          </span>
        )}
        <button
          type="button"
          className="min-w-0 flex-1 rounded text-left text-sm whitespace-pre-wrap break-words text-neutral-200 focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-neutral-500"
          aria-expanded={selected}
          aria-controls={selected ? "history-action-bar" : undefined}
          onClick={() => void select(id)}
        >
          {preview !== "" ? preview : <span className="italic text-neutral-500">{t("history.row.blank")}</span>}
        </button>
        {copied && <StatusBadge text={t("common.copied")} />}
        {saved && <StatusBadge text={t("history.row.saved")} />}
        <div className="flex shrink-0 items-center gap-0.5">
          <button
            type="button"
            className={classes(ICON_BUTTON, "text-neutral-500 hover:text-emerald-400 focus-visible:ring-neutral-500")}
            aria-label={t("history.row.copy")}
            title={t("history.row.copy")}
            disabled={copying}
            onClick={() => void onCopy()}
          >
            <CopyIcon />
          </button>
          <button
            type="button"
            className={classes(ICON_BUTTON, "text-neutral-500 hover:text-sky-400 focus-visible:ring-neutral-500")}
            aria-label={t("history.row.saveSnippet")}
            title={t("history.row.saveSnippet")}
            aria-expanded={formOpen}
            onClick={openForm}
          >
            <BookmarkPlusIcon />
          </button>
          <button
            type="button"
            className={classes(
              ICON_BUTTON,
              "focus-visible:ring-neutral-500",
              pinned ? "text-amber-400 hover:text-amber-300" : "text-neutral-500 hover:text-neutral-200",
            )}
            aria-label={pinned ? t("history.row.unpin") : t("history.row.pin")}
            title={pinned ? t("history.row.unpin") : t("history.row.pin")}
            aria-pressed={pinned}
            onClick={() => void togglePin(id)}
          >
            <PinIcon filled={pinned} />
          </button>
          <span className="h-4 w-px bg-neutral-800" aria-hidden="true" />
          <span className="inline-flex" title={deleteText}>
            <button
              type="button"
              className={classes(
                ICON_BUTTON,
                "inline-flex items-center gap-1 text-xs focus-visible:ring-red-500/70",
                deletion.state === "idle" ? "text-neutral-500 hover:text-red-400" : "bg-red-500/10 text-red-400",
              )}
              aria-label={deleteText}
              disabled={deleteLocked || deletion.state === "running"}
              onClick={() => void deletion.press()}
            >
              <TrashIcon />
              {deletion.armed && <span>{t("common.armedConfirm")}</span>}
            </button>
          </span>
        </div>
      </div>
      {copyFailure && <p className={classes(FORM_FAILURE, "px-3 pb-2")}>{actionErrorText(copyFailure.value)}</p>}
      {selected && <ActionBar />}
      {formOpen && <SaveSnippetForm text={text} onSaved={onSaved} onCancel={onCancel} />}
    </li>
  );
});
