import { memo, useMemo } from "react";
import { useTranslation } from "react-i18next";
import { SettingSelect } from "./SettingSelect";
import { isTranslationLanguage, TRANSLATION_LANGUAGE_CODES, type TranslationLanguage } from "./settingsStore";

interface Props {
  value: TranslationLanguage;
  onChange: (code: TranslationLanguage) => void;
  label: string;
  description?: string;
}

/** The language of the "Translate to…" action. */
export const TranslationLanguageSelect = memo(function TranslationLanguageSelect({ value, onChange, label, description }: Props) {
  const { t } = useTranslation();
  const options = useMemo(
    () => TRANSLATION_LANGUAGE_CODES.map((code) => ({ value: code, text: t(`languages.${code}`) })),
    [t],
  );
  return (
    <SettingSelect
      value={value}
      options={options}
      onChange={(chosen) => {
        if (isTranslationLanguage(chosen)) onChange(chosen);
      }}
      label={label}
      description={description}
    />
  );
});
