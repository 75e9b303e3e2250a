import { t } from "../i18n";
import type { ActionDescriptor } from "./actionBarStore";

/** A button's text: the action's label, with the target language's name for translate-preferred. */
export function actionLabel({ id, targetLanguage }: ActionDescriptor): string {
  return targetLanguage === undefined
    ? t(`actions.${id}`)
    : t(`actions.${id}`, { language: t(`languages.${targetLanguage}`) });
}
