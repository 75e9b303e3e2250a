import { useId } from "react";
import { ChevronDownIcon } from "../foundation/icons";
import { SETTING_LABEL, SettingRow } from "./SettingRow";

// Drawn by the page, not by the system's theme, which would give a light box in a dark page; the options take the
// same colours where the engine lets a page colour its open list.
const SELECT =
  "shrink-0 appearance-none rounded border border-neutral-800 bg-neutral-900 py-1 pr-7 pl-2 text-sm text-neutral-100 focus:border-neutral-600 focus:outline-none *:bg-neutral-900 *:text-neutral-100";
const CHEVRON = "pointer-events-none absolute top-1/2 right-2 -translate-y-1/2 text-neutral-500";

interface Props {
  value: string;
  options: ReadonlyArray<{ value: string; text: string }>;
  /** Called with the chosen option's value. */
  onChange: (value: string) => void;
  label: string;
  description?: string;
  /** A warning under the row, which also describes the select. */
  note?: string;
}

/** A setting chosen from a list: label and description on the left, the select on the right. */
export function SettingSelect({ value, options, onChange, label, description, note }: Props) {
  const id = useId();
  const describedBy = [description !== undefined && `${id}-description`, note !== undefined && `${id}-note`].filter(Boolean);
  const row = (
    <SettingRow
      label={
        <label htmlFor={`${id}-select`} className={SETTING_LABEL}>
          {label}
        </label>
      }
      description={description}
      descriptionId={`${id}-description`}
      padded={note === undefined}
    >
      <span className="relative inline-flex shrink-0">
        <select
          id={`${id}-select`}
          className={SELECT}
          value={value}
          aria-describedby={describedBy.length > 0 ? describedBy.join(" ") : undefined}
          onChange={(event) => onChange(event.target.value)}
        >
          {options.map((option) => (
            <option key={option.value} value={option.value}>
              {option.text}
            </option>
          ))}
        </select>
        <span className={CHEVRON}>
          <ChevronDownIcon />
        </span>
      </span>
    </SettingRow>
  );
  if (note === undefined) return row;
  return (
    <div className="px-4 py-3">
      {row}
      <p id={`${id}-note`} className="mt-2 text-xs text-amber-500/80">
        {note}
      </p>
    </div>
  );
}
