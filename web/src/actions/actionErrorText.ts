import type { AiKind, FailureKind } from "../foundation/commands";
import { aiErrorText, asFailure, type FailureTexts, failureText } from "../foundation/failure";
import { t } from "../i18n";

/** Every kind an action or a row copy (the copy, then hiding the panel) fails with, but the AI ones. */
const TEXTS: FailureTexts<Exclude<FailureKind<"apply_action" | "copy_entry" | "hide_panel">, AiKind>> = {
  unknownAction: "actions.errors.unknownAction",
  notApplicable: "actions.errors.notApplicable",
  invalidExpression: "actions.errors.invalidExpression",
  notFiniteResult: "actions.errors.notFiniteResult",
  invalidJson: "actions.errors.invalidJson",
  jsonFormat: "actions.errors.jsonFormat",
  nothingFound: "actions.errors.nothingFound",
  storage: "actions.errors.storage",
  clipboard: "common.errors.clipboard",
  window: "common.errors.window",
};

/** The text of a failed action or row copy; AI kinds and the rest fall through to the AI texts. */
export function actionErrorText(failure: unknown): string {
  const structured = asFailure(failure);
  if (!structured) return t("actions.errors.generic");
  return failureText(TEXTS, structured) ?? aiErrorText(structured);
}
