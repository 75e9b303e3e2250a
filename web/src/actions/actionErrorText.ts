import { aiErrorText, asFailure } from "../foundation/failure";
import { t } from "../i18n";

const KEYS: Record<string, string> = {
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
  const key = Object.hasOwn(KEYS, structured.kind) ? KEYS[structured.kind] : undefined;
  return key ? t(key) : aiErrorText(structured);
}
