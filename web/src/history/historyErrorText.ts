import type { FailureKind } from "../foundation/commands";
import { type ErrorForm, type FailureTexts, failureText } from "../foundation/failure";

/** Every kind that deleting an entry or clearing the history fails with. */
const TEXTS: FailureTexts<FailureKind<"delete_entry" | "clear_history">> = {
  entryPinned: "history.errors.entryPinned",
  storage: "common.errors.storage",
};

export function historyErrorText(error: ErrorForm): string {
  if (error.form === "text") return error.text;
  return failureText(TEXTS, error.failure) ?? error.failure.message;
}
