import type { ErrorForm } from "../foundation/failure";
import { t } from "../i18n";

export function historyErrorText(error: ErrorForm): string {
  if (error.form === "text") return error.text;
  switch (error.failure.kind) {
    case "entryPinned":
      return t("history.errors.entryPinned");
    case "storage":
      return t("common.errors.storage");
    default:
      return error.failure.message;
  }
}
