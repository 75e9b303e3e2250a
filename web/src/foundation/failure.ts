import { t, type TextKey } from "../i18n";
import type { AiKind, KindFailure } from "./commands";

/** How a store remembers a failure for display: a finished text, or the failure mapped when shown. */
export type ErrorForm = { form: "text"; text: string } | { form: "failure"; failure: KindFailure };

export function asFailure(value: unknown): KindFailure | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const candidate = value as Record<string, unknown>;
  return typeof candidate.kind === "string" && typeof candidate.message === "string"
    ? (candidate as unknown as KindFailure)
    : undefined;
}

/**
 * The text keys of some failure kinds. Typed by the kinds the commands give (`FailureKind`), so a kind renamed in
 * the command table no longer fits its map and fails the type check instead of showing the raw message.
 */
export type FailureTexts<K extends string> = Readonly<Record<K, TextKey>>;

/** The text of a failure whose kind the map holds; undefined for any other. */
export function failureText<K extends string>(texts: FailureTexts<K>, failure: KindFailure): string | undefined {
  return Object.hasOwn(texts, failure.kind) ? t(texts[failure.kind as K]) : undefined;
}

const AI_TEXTS: FailureTexts<Exclude<AiKind, "unexpected">> = {
  emptyKey: "ai.errors.emptyKey",
  invalidKey: "ai.errors.invalidKey",
  offline: "ai.errors.offline",
  requestFailed: "ai.errors.requestFailed",
  keyStore: "ai.errors.keyStore",
  noKey: "ai.errors.noKey",
  noCompletion: "ai.errors.noCompletion",
};

export function aiErrorText(rejection: unknown): string {
  const failure = asFailure(rejection);
  if (!failure) return t("ai.errors.generic");
  if (failure.kind === "unexpected") {
    return failure.status !== undefined && failure.status !== null
      ? t("ai.errors.unexpectedWithStatus", { status: failure.status })
      : t("ai.errors.unexpected");
  }
  return failureText(AI_TEXTS, failure) ?? failure.message;
}

/** The context alone, or the context and a plain-message rejection after ": ". */
export function textErrorForm(context: string, rejection: unknown): ErrorForm {
  return { form: "text", text: typeof rejection === "string" ? `${context}: ${rejection}` : context };
}

export function errorForm(context: string, rejection: unknown): ErrorForm {
  const failure = asFailure(rejection);
  return failure ? { form: "failure", failure } : textErrorForm(context, rejection);
}
