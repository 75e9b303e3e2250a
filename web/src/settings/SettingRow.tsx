import type { ReactNode } from "react";
import { classes } from "../foundation/looks";

// The shared look of a setting's texts.
export const SETTING_LABEL = "text-sm text-neutral-100";
export const SETTING_DESCRIPTION = "mt-0.5 text-xs text-neutral-500";

interface Props {
  /** The element that labels the control: a label element for a select, a plain text for the switch. */
  label: ReactNode;
  description?: string;
  descriptionId: string;
  /** The control, on the right. */
  children: ReactNode;
  /** Whether the row has its own padding (not when it sits in a block with a note under it). */
  padded?: boolean;
}

/** One setting: its label and description on the left, its control on the right. */
export function SettingRow({ label, description, descriptionId, children, padded = true }: Props) {
  return (
    <div className={classes("flex items-start justify-between gap-4", padded && "px-4 py-3")}>
      {/* A column, so that a label element sits on its own line like the switch's text. */}
      <div className="flex min-w-0 flex-col">
        {label}
        {description !== undefined && (
          <p id={descriptionId} className={SETTING_DESCRIPTION}>
            {description}
          </p>
        )}
      </div>
      {children}
    </div>
  );
}
