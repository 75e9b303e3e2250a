import { t } from "../i18n";

/** A structured command failure; `status` and `max` come with some kinds only. */
export interface Failure {
  kind: string;
  message: string;
  status?: number;
  max?: number;
}

/** How a store remembers a failure for display: a finished text, or the failure mapped when shown. */
export type ErrorForm = { form: "text"; text: string } | { form: "failure"; failure: Failure };

export function asFailure(value: unknown): Failure | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const candidate = value as Record<string, unknown>;
  return typeof candidate.kind === "string" && typeof candidate.message === "string"
    ? (candidate as unknown as Failure)
    : undefined;
}

const AI_KINDS_WITH_TEXT = new Set([
  "emptyKey",
  "invalidKey",
  "offline",
  "requestFailed",
  "keyStore",
  "noKey",
  "noCompletion",
]);

export function aiErrorText(rejection: unknown): string {
  const failure = asFailure(rejection);
  if (!failure) return t("ai.errors.generic");
  if (failure.kind === "unexpected") {
    return failure.status !== undefined && failure.status !== null
      ? t("ai.errors.unexpectedWithStatus", { status: failure.status })
      : t("ai.errors.unexpected");
  }
  if (AI_KINDS_WITH_TEXT.has(failure.kind)) return t(`ai.errors.${failure.kind}`);
  return failure.message;
}

/** The context alone, or the context and a plain-message rejection after ": ". */
export function textErrorForm(context: string, rejection: unknown): ErrorForm {
  return { form: "text", text: typeof rejection === "string" ? `${context}: ${rejection}` : context };
}

export function errorForm(context: string, rejection: unknown): ErrorForm {
  const failure = asFailure(rejection);
  return failure ? { form: "failure", failure } : textErrorForm(context, rejection);
}
