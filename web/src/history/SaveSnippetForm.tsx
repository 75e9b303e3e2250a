import { type FormEvent, type KeyboardEvent, useEffect, useId, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { invokeCommand } from "../foundation/bridge";
import { type ErrorForm, errorForm } from "../foundation/failure";
import { FIELD_LABEL, FORM_FAILURE, PRIMARY_BUTTON, SECONDARY_BUTTON, TEXT_AREA, TEXT_FIELD } from "../foundation/looks";
import { snippetErrorText, snippetStore } from "../snippets";

interface Props {
  entryId: number;
  text: string;
  /** The text is the start of a longer entry: the form fetches the whole text before it can save. */
  textTruncated?: boolean;
  onSaved: () => void;
  onCancel: () => void;
}

/** Turns a history entry's text into a snippet template, under its row. */
export function SaveSnippetForm({ entryId, text, textTruncated = false, onSaved, onCancel }: Props) {
  const { t } = useTranslation();
  const save = snippetStore((state) => state.save);
  const [name, setName] = useState("");
  const [template, setTemplate] = useState(text);
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<ErrorForm | null>(null);
  const [loading, setLoading] = useState(textTruncated);
  const nameField = useRef<HTMLInputElement>(null);
  const id = useId();

  useEffect(() => nameField.current?.focus(), []);

  // A long entry reaches the page cut short; the template starts from its whole text.
  useEffect(() => {
    if (!textTruncated) return;
    let live = true;
    invokeCommand("get_entry_text", { entryId }).then(
      (whole) => {
        if (!live) return;
        setTemplate(whole);
        setLoading(false);
      },
      (rejection: unknown) => {
        if (live) setFailure(errorForm(t("common.errors.storage"), rejection));
      },
    );
    return () => {
      live = false;
    };
  }, [entryId, textTruncated, t]);

  const canSave = name.trim() !== "" && template.trim() !== "" && !saving && !loading;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!canSave) return;
    setSaving(true);
    const saved = await save(name, template);
    setSaving(false);
    if (saved) {
      onSaved();
    } else {
      setFailure(snippetStore.getState().error);
    }
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") onCancel();
  };

  // The braces are a value, so they show as typed instead of being filled in again.
  const example = `{{${t("history.saveSnippet.exampleVariable")}}}`;

  return (
    <form className="flex flex-col gap-2 px-3 pb-3" onSubmit={submit} onKeyDown={onKeyDown}>
      <div className="flex flex-col gap-1">
        <label htmlFor={`${id}-name`} className={FIELD_LABEL}>
          {t("history.saveSnippet.name")}
        </label>
        <input
          ref={nameField}
          id={`${id}-name`}
          type="text"
          className={TEXT_FIELD}
          value={name}
          placeholder={t("history.saveSnippet.namePlaceholder")}
          autoComplete="off"
          onChange={(event) => setName(event.target.value)}
        />
      </div>
      <div className="flex flex-col gap-1">
        <label htmlFor={`${id}-template`} className={FIELD_LABEL}>
          {t("history.saveSnippet.template", { example })}
        </label>
        <textarea
          id={`${id}-template`}
          rows={4}
          className={TEXT_AREA}
          value={template}
          readOnly={loading}
          spellCheck={false}
          onChange={(event) => setTemplate(event.target.value)}
        />
      </div>
      <div className="flex items-center gap-2">
        <button type="submit" className={PRIMARY_BUTTON} disabled={!canSave}>
          {saving ? t("history.saveSnippet.saving") : t("history.saveSnippet.save")}
        </button>
        <button type="button" className={SECONDARY_BUTTON} onClick={onCancel}>
          {t("history.saveSnippet.cancel")}
        </button>
      </div>
      {failure && <p className={FORM_FAILURE}>{snippetErrorText(failure)}</p>}
    </form>
  );
}
