import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ACTION_BAR_ID, ActionBar, actionBarStore, actionErrorText } from "../actions";
import type { HistoryEntry } from "../foundation/bridge";
import { formatDateTime } from "../foundation/dates";
import { BookmarkPlusIcon, CopyIcon, HourglassIcon, PinIcon, TrashIcon } from "../foundation/icons";
import { classes, FORM_FAILURE, ICON_BUTTON } from "../foundation/looks";
import { StatusBadge, useBadge } from "../foundation/StatusBadge";
import { useTwoStepConfirm } from "../foundation/useTwoStepConfirm";
import { historyStore } from "./historyStore";
import { previewText } from "./list";
import { SaveSnippetForm } from "./SaveSnippetForm";
import { useExpiringSoon } from "./useExpiringSoon";

/** The fixed texts of a row, looked up once for the whole list instead of once per row. */
export function useRowTexts() {
  const { t } = useTranslation();
  return useMemo(
    () => ({
      blank: t("history.row.blank"),
      copied: t("common.copied"),
      saved: t("history.row.saved"),
      copy: t("history.row.copy"),
      saveSnippet: t("history.row.saveSnippet"),
      pin: t("history.row.pin"),
      unpin: t("history.row.unpin"),
      deleteIdle: t("history.row.delete.idle"),
      deleteConfirm: t("history.row.delete.confirm"),
      deletePinned: t("history.row.delete.pinned"),
      armedConfirm: t("common.armedConfirm"),
      expiringHint: t("history.row.expiring.hint"),
      expiringSoon: t("history.row.expiring.soon"),
    }),
    [t],
  );
}

export type RowTexts = ReturnType<typeof useRowTexts>;

interface ContentProps {
  entry: HistoryEntry;
  /** Whether the action bar is open on this entry. */
  selected: boolean;
  /** Whether this entry shows the "Copied" badge. */
  copied: boolean;
  deletePinnedAllowed: boolean;
  texts: RowTexts;
  /** Told whether the row holds local state (an open form, a badge, a copy, a failure, an arming). */
  onDirty: (dirty: boolean) => void;
}

/** What the list keeps of each mounted row: its element, and a way to make the row start afresh. */
export interface RowHandle {
  element: HTMLLIElement;
  reset: () => void;
}

interface Props extends Omit<ContentProps, "onDirty"> {
  /** Whether the keyboard highlight is on this row. */
  active: boolean;
  /** Called with the row's handle once it is mounted, and with null when it goes. */
  register: (id: number, handle: RowHandle | null) => void;
}

/**
 * The row's list item. The list hides and shows the items itself as the search changes (see HistoryView), so a
 * keystroke renders no row at all. A row that the search hides starts afresh all the same: when it holds local
 * state, its content is made anew.
 */
export const HistoryRow = memo(function HistoryRow({ active, register, ...content }: Props) {
  const { id } = content.entry;
  const [generation, setGeneration] = useState(0);
  const dirty = useRef(false);
  const onDirty = useCallback((value: boolean) => {
    dirty.current = value;
  }, []);

  const item = useRef<HTMLLIElement | null>(null);
  const setItem = useCallback(
    (element: HTMLLIElement | null) => {
      item.current = element;
      if (!element) return;
      const reset = () => {
        if (!dirty.current) return;
        dirty.current = false;
        setGeneration((value) => value + 1);
      };
      register(id, { element, reset });
      return () => register(id, null);
    },
    [id, register],
  );

  useEffect(() => {
    if (active) item.current?.scrollIntoView({ block: "nearest" });
  }, [active]);

  return (
    <li
      ref={setItem}
      className={classes(
        // Rows out of view skip layout and paint until they scroll in; a flex item, unlike a list item, needs
        // no numbering pass over its hidden siblings when the search flips a thousand of them.
        "flex flex-col border-b border-l-2 border-b-neutral-800 [contain-intrinsic-size:auto_3rem] [content-visibility:auto]",
        active ? "border-l-neutral-400" : "border-l-transparent",
        content.selected && "bg-neutral-900",
      )}
    >
      <RowContent key={generation} {...content} onDirty={onDirty} />
    </li>
  );
});

/** One history entry: time, preview, badges and its buttons, with the action bar or the save form beneath. */
const RowContent = memo(function RowContent(props: ContentProps) {
  const { entry, selected, copied, deletePinnedAllowed, texts, onDirty } = props;
  const { id, text, pinned, expiresAt } = entry;

  const [formOpen, setFormOpen] = useState(false);
  const saved = useBadge();
  const [copying, setCopying] = useState(false);
  const [copyFailure, setCopyFailure] = useState<{ value: unknown } | null>(null);
  const copyInFlight = useRef(false);
  const expiringSoon = useExpiringSoon(expiresAt);
  const deletion = useTwoStepConfirm(() => historyStore.getState().remove(id));

  const dirty = formOpen || saved.shown || copying || copyFailure !== null || deletion.state !== "idle";
  useEffect(() => onDirty(dirty), [dirty, onDirty]);

  const onCopy = async () => {
    if (copyInFlight.current) return;
    copyInFlight.current = true;
    setCopying(true);
    setCopyFailure(null);
    const failure = await historyStore.getState().copy(id);
    copyInFlight.current = false;
    setCopying(false);
    if (failure !== undefined) setCopyFailure({ value: failure });
  };

  const openForm = () => {
    actionBarStore.getState().clear();
    saved.hide();
    setFormOpen(true);
  };

  const showSaved = saved.show;
  const onSaved = useCallback(() => {
    setFormOpen(false);
    showSaved();
  }, [showSaved]);
  // Back to the button that opened the form, so the keyboard keeps its place in the list.
  const saveButton = useRef<HTMLButtonElement>(null);
  const onCancel = useCallback(() => {
    setFormOpen(false);
    saveButton.current?.focus();
  }, []);

  const deleteLocked = pinned && !deletePinnedAllowed;
  const deleteText = deleteLocked ? texts.deletePinned : deletion.armed ? texts.deleteConfirm : texts.deleteIdle;
  const pinText = pinned ? texts.unpin : texts.pin;
  const preview = previewText(text);

  return (
    <>
      <div className="flex items-start gap-2 px-3 py-2">
        <time dateTime={entry.capturedAt} className="mt-0.5 shrink-0 font-mono text-xs tabular-nums text-neutral-500">
          {formatDateTime(entry.capturedAt)}
        </time>
        {expiresAt !== null && (
          <span className="mt-0.5 inline-flex shrink-0 items-center gap-1 text-xs text-violet-400" title={texts.expiringHint}>
            <HourglassIcon />
            <span className="sr-only">{texts.expiringHint}</span>
            {expiringSoon && <span aria-hidden="true">{texts.expiringSoon}</span>}
          </span>
        )}
        <button
          type="button"
          className="min-w-0 flex-1 rounded text-left text-sm whitespace-pre-wrap break-words text-neutral-200 focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-neutral-500"
          // Its own direction, from its own text: a right-to-left preview leaves the row's other parts in place.
          dir="auto"
          aria-expanded={selected}
          aria-controls={selected ? ACTION_BAR_ID : undefined}
          onClick={() => void actionBarStore.getState().select(id)}
        >
          {preview !== "" ? preview : <span className="italic text-neutral-500">{texts.blank}</span>}
        </button>
        {copied && <StatusBadge text={texts.copied} />}
        {saved.shown && <StatusBadge text={texts.saved} />}
        <div className="flex shrink-0 items-center gap-0.5">
          <button
            type="button"
            className={classes(ICON_BUTTON, "text-neutral-500 hover:text-emerald-400 focus-visible:ring-neutral-500")}
            aria-label={texts.copy}
            title={texts.copy}
            disabled={copying}
            onClick={() => void onCopy()}
          >
            <CopyIcon />
          </button>
          <button
            ref={saveButton}
            type="button"
            className={classes(ICON_BUTTON, "text-neutral-500 hover:text-sky-400 focus-visible:ring-neutral-500")}
            aria-label={texts.saveSnippet}
            title={texts.saveSnippet}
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
            aria-label={pinText}
            title={pinText}
            aria-pressed={pinned}
            onClick={() => void historyStore.getState().togglePin(id)}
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
              {deletion.armed && <span>{texts.armedConfirm}</span>}
            </button>
          </span>
        </div>
      </div>
      {copyFailure && <p className={classes(FORM_FAILURE, "px-3 pb-2")}>{actionErrorText(copyFailure.value)}</p>}
      {selected && <ActionBar />}
      {formOpen && <SaveSnippetForm
          entryId={id}
          text={text}
          textTruncated={entry.textTruncated}
          onSaved={onSaved}
          onCancel={onCancel}
        />}
    </>
  );
});
