import { useTranslation } from "react-i18next";
import { TEXT_FIELD } from "../foundation/looks";

interface Props {
  value: string;
  onChange: (value: string) => void;
}

export function SearchInput({ value, onChange }: Props) {
  const { t } = useTranslation();
  return (
    <input
      type="search"
      className={TEXT_FIELD}
      value={value}
      placeholder={t("history.search.placeholder")}
      aria-label={t("history.search.label")}
      autoComplete="off"
      spellCheck={false}
      onChange={(event) => onChange(event.target.value)}
    />
  );
}
