import type { FailureKind } from "../foundation/commands";
import { type ErrorForm, type FailureTexts, failureText } from "../foundation/failure";
import { t } from "../i18n";

/**
 * Every kind that saving (with the entry's whole text read first), filling or deleting a snippet fails with, but
 * "nameTooLong", whose text carries the limit.
 */
const TEXTS: FailureTexts<
  Exclude<FailureKind<"create_snippet" | "get_entry_text" | "fill_snippet" | "delete_snippet">, "nameTooLong">
> = {
  emptyName: "snippets.errors.emptyName",
  emptyTemplate: "snippets.errors.emptyTemplate",
  missingValue: "snippets.errors.missingValue",
  storage: "common.errors.storage",
  clipboard: "common.errors.clipboard",
};

export function snippetErrorText(error: ErrorForm): string {
  if (error.form === "text") return error.text;
  const { failure } = error;
  if (failure.kind === "nameTooLong") {
    return typeof failure.max === "number" ? t("snippets.errors.nameTooLong", { max: failure.max }) : failure.message;
  }
  return failureText(TEXTS, failure) ?? failure.message;
}
