import { memo, useId } from "react";
import { classes } from "../foundation/looks";
import { SETTING_LABEL, SettingRow } from "./SettingRow";

interface Props {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: string;
  description?: string;
}

/** An on / off setting. The switch shows the store's value: a click asks for the change and waits for it. */
export const SettingSwitch = memo(function SettingSwitch({ checked, onChange, label, description }: Props) {
  const id = useId();
  return (
    <SettingRow
      label={
        <p id={`${id}-label`} className={SETTING_LABEL}>
          {label}
        </p>
      }
      description={description}
      descriptionId={`${id}-description`}
    >
      <button
        type="button"
        role="switch"
        aria-checked={checked}
        aria-labelledby={`${id}-label`}
        aria-describedby={description !== undefined ? `${id}-description` : undefined}
        className={classes(
          "relative inline-flex h-5 w-9 shrink-0 items-center rounded-full transition-colors focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-neutral-400 disabled:cursor-not-allowed disabled:opacity-50",
          checked ? "bg-emerald-500/80" : "bg-neutral-700",
        )}
        onClick={() => onChange(!checked)}
      >
        <span
          aria-hidden="true"
          className={classes(
            "inline-block size-4 rounded-full bg-neutral-100 transition-transform",
            checked ? "translate-x-4" : "translate-x-0.5",
          )}
        />
      </button>
    </SettingRow>
  );
});
