import { type FormEvent, memo, useEffect, useId, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { invokeCommand } from "../foundation/bridge";
import { aiErrorText } from "../foundation/failure";
import { classes, FIELD_LABEL, FORM_FAILURE, PRIMARY_BUTTON, SECONDARY_BUTTON, TEXT_FIELD } from "../foundation/looks";
import { useTwoStepConfirm } from "../foundation/useTwoStepConfirm";
import { SETTING_DESCRIPTION, SETTING_LABEL } from "./SettingRow";

const hasOpenAiKey = () => invokeCommand("has_openai_key");
const testAndSaveOpenAiKey = (key: string) => invokeCommand("test_and_save_openai_key", { key });
const clearOpenAiKey = () => invokeCommand("clear_openai_key");

type KeyState = "loading" | "saved" | "missing";

// While the removal waits for its confirmation, the button takes the red look of an armed deletion.
const ARMED_BUTTON =
  "rounded border border-red-500/40 bg-red-500/10 px-2 py-1 text-xs text-red-400 transition-colors focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-red-500/70";

/** Whether the OpenAI key is stored, a form to test and store one, and a two-step remove. */
export const OpenAiKeySection = memo(function OpenAiKeySection() {
  const { t } = useTranslation();
  const id = useId();
  const [keyState, setKeyState] = useState<KeyState>("loading");
  const [key, setKey] = useState("");
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<{ value: unknown } | null>(null);

  // Answers that arrive once the view has closed have nothing left to show.
  const mounted = useRef(false);
  const asked = useRef(false);
  useEffect(() => {
    mounted.current = true;
    // Once per showing of the view, however often the effect runs.
    if (!asked.current) {
      asked.current = true;
      hasOpenAiKey().then(
        (present) => mounted.current && setKeyState(present ? "saved" : "missing"),
        (rejection) => {
          if (!mounted.current) return;
          setKeyState("missing");
          setFailure({ value: rejection });
        },
      );
    }
    return () => {
      mounted.current = false;
    };
  }, []);

  const canSave = key.trim() !== "" && !saving;

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (!canSave) return;
    setSaving(true);
    setFailure(null);
    try {
      // Sent as typed: the native side trims the key before it tries and stores it.
      await testAndSaveOpenAiKey(key);
      if (!mounted.current) return;
      setKey("");
      setKeyState("saved");
    } catch (rejection) {
      if (mounted.current) setFailure({ value: rejection });
    } finally {
      if (mounted.current) setSaving(false);
    }
  };

  const removal = useTwoStepConfirm(async () => {
    setFailure(null);
    try {
      await clearOpenAiKey();
      if (mounted.current) setKeyState("missing");
    } catch (rejection) {
      if (mounted.current) setFailure({ value: rejection });
    }
  });

  return (
    <section className="flex flex-col gap-2 px-4 py-3" aria-labelledby={`${id}-title`}>
      <div>
        <h2 id={`${id}-title`} className={SETTING_LABEL}>
          {t("settings.openai.title")}
        </h2>
        <p className={SETTING_DESCRIPTION}>{t("settings.openai.description")}</p>
      </div>

      {keyState === "loading" && <p className="text-xs text-neutral-500">{t("settings.openai.checking")}</p>}

      {keyState === "saved" && (
        <div className="flex items-center justify-between gap-4">
          <p className="flex items-center gap-2 text-xs text-neutral-300">
            <span aria-hidden="true" className="size-2 shrink-0 rounded-full bg-emerald-500/80" />
            {t("settings.openai.configured")}
          </p>
          <button
            type="button"
            className={removal.armed ? ARMED_BUTTON : classes(SECONDARY_BUTTON, "disabled:opacity-50")}
            disabled={removal.state === "running"}
            onClick={() => void removal.press()}
          >
            {removal.armed ? t("common.armedConfirm") : t("settings.openai.remove")}
          </button>
        </div>
      )}

      {keyState === "missing" && (
        <form className="flex flex-col gap-2" onSubmit={save}>
          <div className="flex flex-col gap-1">
            <label htmlFor={`${id}-key`} className={FIELD_LABEL}>
              {t("settings.openai.keyLabel")}
            </label>
            <input
              id={`${id}-key`}
              type="password"
              className={classes(TEXT_FIELD, "font-mono")}
              value={key}
              placeholder="sk-…"
              autoComplete="off"
              spellCheck={false}
              aria-describedby={`${id}-hint`}
              onChange={(event) => setKey(event.target.value)}
            />
          </div>
          <div className="flex items-center gap-2">
            <button type="submit" className={PRIMARY_BUTTON} disabled={!canSave}>
              {saving ? t("settings.openai.saving") : t("settings.openai.save")}
            </button>
            <p id={`${id}-hint`} className="text-xs text-neutral-600">
              {t("settings.openai.hint")}
            </p>
          </div>
        </form>
      )}

      {failure && <p className={FORM_FAILURE}>{aiErrorText(failure.value)}</p>}
    </section>
  );
});
