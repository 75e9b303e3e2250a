// The native commands the page may call: for each, its arguments, the shape of its answer and the failures it
// gives. The types of `invokeCommand` come from this one table, and a test checks it against the contract the
// native tests write (docs/bridge-contract.json at the root of the repository), so a rename or a changed answer on
// either side fails a test.

/**
 * A value's shape, in the contract's words: JSON type names joined by "|" ("absent" for a member that may be left
 * out), `[element]` for an array, and an object of member shapes.
 */
export type Shape = string | readonly [Shape] | { readonly [member: string]: Shape };

interface Scalars {
  null: null;
  boolean: boolean;
  integer: number;
  number: number;
  string: string;
}
type Scalar<S extends string> = S extends keyof Scalars ? Scalars[S] : never;
type Alternatives<S extends string> = S extends `${infer First}|${infer Rest}` ? Scalar<First> | Alternatives<Rest> : Scalar<S>;
type MayBeAbsent<S> = S extends `${string}absent${string}` ? true : false;
type Simplify<T> = { [K in keyof T]: T[K] };

/** The TypeScript type of a shape. */
export type ShapeType<S> = S extends string
  ? Alternatives<S>
  : S extends readonly [infer Element]
    ? ShapeType<Element>[]
    : Simplify<
        { -readonly [K in keyof S as MayBeAbsent<S[K]> extends true ? never : K]: ShapeType<S[K]> } & {
          -readonly [K in keyof S as MayBeAbsent<S[K]> extends true ? K : never]?: ShapeType<S[K]>;
        }
      >;

/** An entry as list_history, toggle_pin and "history://entry-added" carry it. */
export const HISTORY_ENTRY = {
  id: "integer",
  text: "string",
  capturedAt: "string",
  sequence: "integer|null",
  pinned: "boolean",
  expiresAt: "null|string",
  // The text holds only the first 65,536 code points of a longer entry (get_entry_text gives it whole).
  textTruncated: "absent|boolean",
} as const;

export const SNIPPET = {
  id: "integer",
  name: "string",
  // The template's placeholder names, each once, in order of first appearance.
  variables: ["string"],
  createdAt: "string",
} as const;

export const ACTION_DESCRIPTOR = { id: "string", targetLanguage: "absent|string" } as const;

export const APP_SETTINGS = {
  deletePinnedAllowed: "boolean",
  launchAtStartup: "boolean",
  language: "string",
  historyRetentionLimit: "integer|null",
  translationLanguage: "string",
} as const;

/** The argument types as the native side names them, with their TypeScript types. */
export interface ArgumentTypes {
  integer: number;
  string: string;
  boolean: boolean;
  "object of strings": Record<string, string>;
  "count or null": number | null;
}
/** Argument types that may be left out. */
export const OPTIONAL_ARGUMENT_TYPES: ReadonlySet<keyof ArgumentTypes> = new Set(["count or null"]);

/**
 * A failure a command gives: "message" for a plain message (a string; every command with arguments gives one
 * for a malformed argument), or the kind of a structured failure.
 */
export type FailureName = string;

interface CommandSpec {
  /** The arguments in the order the native side reads them. */
  args: { readonly [key: string]: keyof ArgumentTypes };
  answer: Shape;
  failures: readonly FailureName[];
}

/** The members that some kinds of structured failure carry beside `kind` and `message`. */
export const FAILURE_DETAILS: Readonly<Record<string, { readonly [member: string]: Shape }>> = {
  nameTooLong: { max: "integer" },
  unexpected: { status: "integer" },
};

/** Every kind of AI failure, which the actions' and the key's commands can give. */
export const AI_KINDS = ["emptyKey", "invalidKey", "offline", "requestFailed", "unexpected", "keyStore", "noKey", "noCompletion"] as const;
export type AiKind = (typeof AI_KINDS)[number];

export const COMMANDS = {
  list_history: { args: {}, answer: [HISTORY_ENTRY], failures: ["message"] },
  toggle_pin: { args: { id: "integer" }, answer: HISTORY_ENTRY, failures: ["message"] },
  delete_entry: { args: { id: "integer" }, answer: "null", failures: ["message", "entryPinned", "storage"] },
  clear_history: { args: {}, answer: "integer", failures: ["storage"] },
  copy_entry: { args: { entryId: "integer" }, answer: "null", failures: ["message", "clipboard", "storage"] },
  get_entry_text: { args: { entryId: "integer" }, answer: "string", failures: ["message", "storage"] },
  hide_panel: { args: {}, answer: "null", failures: ["window"] },
  list_available_actions: {
    args: { entryId: "integer" },
    answer: [ACTION_DESCRIPTOR],
    failures: ["message", "storage"],
  },
  apply_action: {
    args: { entryId: "integer", actionId: "string" },
    answer: "string",
    failures: [
      "message",
      "storage",
      "clipboard",
      "unknownAction",
      "notApplicable",
      "invalidExpression",
      "notFiniteResult",
      "invalidJson",
      "jsonFormat",
      "nothingFound",
      ...AI_KINDS,
    ],
  },
  create_snippet: {
    args: { name: "string", template: "string" },
    answer: SNIPPET,
    failures: ["message", "emptyName", "nameTooLong", "emptyTemplate", "storage"],
  },
  list_snippets: { args: {}, answer: [SNIPPET], failures: ["message"] },
  fill_snippet: {
    args: { id: "integer", values: "object of strings" },
    answer: "string",
    failures: ["message", "missingValue", "clipboard", "storage"],
  },
  delete_snippet: { args: { id: "integer" }, answer: "null", failures: ["message", "storage"] },
  get_settings: { args: {}, answer: APP_SETTINGS, failures: ["message"] },
  set_setting: { args: { key: "string", value: "string" }, answer: "null", failures: ["message"] },
  set_launch_at_startup: { args: { enabled: "boolean" }, answer: "boolean", failures: ["message"] },
  set_history_retention_limit: { args: { limit: "count or null" }, answer: "integer", failures: ["message"] },
  has_openai_key: { args: {}, answer: "boolean", failures: [] },
  test_and_save_openai_key: { args: { key: "string" }, answer: "null", failures: ["message", ...AI_KINDS] },
  clear_openai_key: { args: {}, answer: "null", failures: ["keyStore"] },
} as const satisfies Record<string, CommandSpec>;

type Commands = typeof COMMANDS;
export type CommandName = keyof Commands;

type ArgsOf<A> = Simplify<
  { -readonly [K in keyof A as A[K] extends "count or null" ? never : K]: ArgumentTypes[A[K] & keyof ArgumentTypes] } & {
    -readonly [K in keyof A as A[K] extends "count or null" ? K : never]?: ArgumentTypes[A[K] & keyof ArgumentTypes];
  }
>;

/** The argument object of a command. */
export type CommandArgs<C extends CommandName> = ArgsOf<Commands[C]["args"]>;
/** What a command answers. */
export type CommandAnswer<C extends CommandName> = ShapeType<Commands[C]["answer"]>;

/** A structured failure of one of these kinds; `status` and `max` come with some kinds only (`FAILURE_DETAILS`). */
export interface KindFailure<K extends string = string> {
  kind: K;
  message: string;
  status?: number;
  max?: number;
}
/** The kinds of structured failure that these commands give. */
export type FailureKind<C extends CommandName> = Exclude<Commands[C]["failures"][number], "message">;
/** What a command rejects with: a plain message, or a structured failure of one of its kinds. */
export type CommandFailure<C extends CommandName> =
  | ("message" extends Commands[C]["failures"][number] ? string : never)
  | KindFailure<FailureKind<C>>;

export type HistoryEntry = ShapeType<typeof HISTORY_ENTRY>;
export type Snippet = ShapeType<typeof SNIPPET>;
export type ActionDescriptor = ShapeType<typeof ACTION_DESCRIPTOR>;
