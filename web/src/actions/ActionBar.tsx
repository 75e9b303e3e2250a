import { type KeyboardEvent, useMemo } from "react";
import { useTranslation } from "react-i18next";
import { classes, FORM_FAILURE, SECONDARY_BUTTON } from "../foundation/looks";
import { actionBarStore } from "./actionBarStore";
import { actionErrorText } from "./actionErrorText";
import { actionLabel } from "./actionLabel";

export const ACTION_BAR_ID = "history-action-bar";

/** The actions that apply to the selected entry, under its row; a click runs one on the entry. */
export function ActionBar() {
  const { t } = useTranslation();
  const actions = actionBarStore((state) => state.actions);
  const status = actionBarStore((state) => state.status);
  const error = actionBarStore((state) => state.error);
  const pendingActionId = actionBarStore((state) => state.pendingActionId);
  const apply = actionBarStore((state) => state.apply);
  const clear = actionBarStore((state) => state.clear);

  const labels = useMemo(() => actions.map(actionLabel), [actions]);
  const pending = pendingActionId !== null;
  let pendingText = "";
  if (pending) {
    const descriptor = actions.find((action) => action.id === pendingActionId) ?? { id: pendingActionId };
    pendingText = t("history.actionBar.pending", { action: actionLabel(descriptor) });
  }

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Escape") return;
    // The bar's buttons go with it; the preview that opened it keeps the keyboard's place in the list.
    const opener = document.querySelector<HTMLElement>(`[aria-controls="${ACTION_BAR_ID}"]`);
    clear();
    opener?.focus();
  };

  return (
    <div id={ACTION_BAR_ID} className="flex flex-col px-3 pb-2" onKeyDown={onKeyDown}>
      {status === "loading" && <p className="text-xs text-neutral-500">{t("history.actionBar.loading")}</p>}
      {actions.length > 0 && (
        <div className="flex flex-wrap gap-1.5">
          {actions.map((action, index) => (
            <button
              key={action.id}
              type="button"
              className={classes(SECONDARY_BUTTON, "disabled:opacity-50")}
              disabled={pending}
              onClick={() => void apply(action.id)}
            >
              {labels[index]}
            </button>
          ))}
        </div>
      )}
      {/* Always present, so that screen readers announce the text when it appears. */}
      <p aria-live="polite" className={classes("text-xs text-neutral-500", pending && "mt-2")}>
        {pendingText}
      </p>
      {error !== null && (
        // A failed listing leaves no buttons; a failed action keeps them. Both read the same texts.
        <p className={classes(FORM_FAILURE, "mt-2")}>{actionErrorText(error)}</p>
      )}
    </div>
  );
}
