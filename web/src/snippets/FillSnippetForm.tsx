import { type FormEvent, type KeyboardEvent, useEffect, useId, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { ErrorForm } from "../foundation/failure";
import { FIELD_LABEL, FORM_FAILURE, PRIMARY_BUTTON, SECONDARY_BUTTON, TEXT_FIELD } from "../foundation/looks";
import { snippetErrorText } from "./snippetErrorText";
import { type Snippet, snippetStore } from "./snippetStore";

interface Props {
  snippet: Snippet;
  onFilled: () => void;
  onCancel: () => void;
}

/** One field per variable of a snippet; submitting puts the filled text on the clipboard. */
export function FillSnippetForm({ snippet, onFilled, onCancel }: Props) {
  const { t } = useTranslation();
  const fill = snippetStore((state) => state.fill);
  const { variables } = snippet;
  const [values, setValues] = useState<Record<string, string>>(() =>
    Object.fromEntries(variables.map((variable) => [variable, ""])),
  );
  const [filling, setFilling] = useState(false);
  // Enter pressed twice in one turn must not send two fills.
  const inFlight = useRef(false);
  const [failure, setFailure] = useState<ErrorForm | null>(null);
  const firstField = useRef<HTMLInputElement>(null);
  const id = useId();

  useEffect(() => firstField.current?.focus(), []);

  const canFill = !filling && variables.every((variable) => values[variable].trim() !== "");

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!canFill || inFlight.current) return;
    inFlight.current = true;
    setFilling(true);
    // The values go out as typed: a space around a value is part of it.
    const filled = await fill(snippet.id, values);
    inFlight.current = false;
    setFilling(false);
    if (filled) onFilled();
    else setFailure(snippetStore.getState().error);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") onCancel();
  };

  return (
    <form className="flex flex-col gap-2 px-4 pb-3" onSubmit={submit} onKeyDown={onKeyDown}>
      {variables.map((variable, index) => (
        <div key={variable} className="flex flex-col gap-1">
          <label htmlFor={`${id}-${index}`} className={FIELD_LABEL}>
            {t("snippets.fill.field", { variable })}
          </label>
          <input
            ref={index === 0 ? firstField : undefined}
            id={`${id}-${index}`}
            type="text"
            className={TEXT_FIELD}
            value={values[variable]}
            autoComplete="off"
            onChange={(event) => setValues((current) => ({ ...current, [variable]: event.target.value }))}
          />
        </div>
      ))}
      <div className="flex items-center gap-2">
        <button type="submit" className={PRIMARY_BUTTON} disabled={!canFill}>
          {filling ? t("snippets.fill.pending") : t("snippets.fill.submit")}
        </button>
        <button type="button" className={SECONDARY_BUTTON} onClick={onCancel}>
          {t("snippets.fill.cancel")}
        </button>
      </div>
      {failure && <p className={FORM_FAILURE}>{snippetErrorText(failure)}</p>}
    </form>
  );
}
