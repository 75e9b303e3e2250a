import type { ErrorForm } from "../foundation/failure";
import { t } from "../i18n";

const KEYS: Record<string, string> = {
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
  const key = Object.hasOwn(KEYS, failure.kind) ? KEYS[failure.kind] : undefined;
  return key ? t(key) : failure.message;
}
