import { memo, useMemo } from "react";
import { useTranslation } from "react-i18next";
import { SettingSelect } from "./SettingSelect";
import { DEFAULT_RETENTION_LIMIT, RETENTION_CHOICES } from "./settingsStore";

/** The select's value of the unlimited choice. */
export const UNLIMITED_OPTION = "unlimited";

// Building a number format costs far more than using one; the view opens often.
const numberFormats = new Map<string, Intl.NumberFormat>();
function numberFormat(language: string): Intl.NumberFormat {
  let format = numberFormats.get(language);
  if (!format) {
    format = new Intl.NumberFormat(language);
    numberFormats.set(language, format);
  }
  return format;
}

interface Props {
  value: number | null;
  onChange: (limit: number | null) => void;
  label: string;
  description?: string;
}

/** The choices, with a limit stored by other means than this select shown as it is, in its place among them. */
function choicesWith(limit: number | null): readonly (number | null)[] {
  if (limit === null || RETENTION_CHOICES.includes(limit)) return RETENTION_CHOICES;
  const counts = [...RETENTION_CHOICES.filter((choice) => choice !== null), limit].sort((a, b) => a - b);
  return [...counts, null];
}

/** How many unpinned entries the history keeps, with a warning while it keeps them all. */
export const RetentionSelect = memo(function RetentionSelect({ value, onChange, label, description }: Props) {
  const { t, i18n } = useTranslation();

  const options = useMemo(() => {
    const numbers = numberFormat(i18n.language);
    return choicesWith(value).map((choice) => {
      if (choice === null) return { value: UNLIMITED_OPTION, text: t("settings.historyRetention.unlimited") };
      const amount = numbers.format(choice);
      const text = choice === DEFAULT_RETENTION_LIMIT ? t("settings.historyRetention.defaultOption", { amount }) : amount;
      return { value: String(choice), text };
    });
  }, [t, i18n.language, value]);

  const onSelect = (chosen: string) => {
    if (chosen === UNLIMITED_OPTION) {
      onChange(null);
      return;
    }
    const limit = Number(chosen);
    if (Number.isInteger(limit) && limit > 0) onChange(limit);
  };

  return (
    <SettingSelect
      value={value === null ? UNLIMITED_OPTION : String(value)}
      options={options}
      onChange={onSelect}
      label={label}
      description={description}
      note={value === null ? t("settings.historyRetention.unlimitedNote") : undefined}
    />
  );
});
