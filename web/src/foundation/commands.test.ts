import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { runInNewContext } from "node:vm";
import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../testing/fakeBridge";
import { EVENTS, type EventName, PLATFORMS } from "./bridge";
import { COMMANDS, type CommandName, FAILURE_DETAILS, OPTIONAL_ARGUMENT_TYPES, type Shape } from "./commands";

// The contract the native command tests write from the registered commands and the events the page receives, and
// the placeholder cases the native template parser is tested on. The command table, the event table and both fake
// bridges must agree with them.
const REPO = resolve(import.meta.dirname, "../../..");
const readJson = (path: string) => JSON.parse(readFileSync(resolve(REPO, path), "utf8"));

interface NativeCommand {
  args: Array<{ key: string; type: string; required: boolean }>;
  answer: Shape;
  failures: Record<string, Shape>;
  failureForm: "object" | "message";
}
const contract: {
  commands: Record<string, NativeCommand>;
  unknownCommand: { command: string; failure: unknown };
  platforms: string[];
  events: Record<string, Shape>;
} = readJson("docs/bridge-contract.json");
const templateCases: Array<{ template: string; variables: string[] }> = readJson("docs/template-cases.json").cases;
const nativeNames = Object.keys(contract.commands).sort();

const alternatives = (shape: string) => new Set(shape.split("|"));
const isObjectShape = (shape: Shape): shape is { readonly [member: string]: Shape } =>
  typeof shape === "object" && !Array.isArray(shape);

/** Where the native shape says more than the page's allows: every native alternative and member must be known. */
function shapeProblems(native: Shape, page: Shape, path = "answer"): string[] {
  if (typeof native === "string" && typeof page === "string") {
    const allowed = alternatives(page);
    const unknown = [...alternatives(native)].filter((name) => !allowed.has(name));
    return unknown.length === 0 ? [] : [`${path}: the page does not expect ${unknown.join(", ")}`];
  }
  if (Array.isArray(native) && Array.isArray(page)) {
    return native.length === 0 ? [] : shapeProblems(native[0], page[0], `${path}[]`);
  }
  if (isObjectShape(native) && isObjectShape(page)) {
    const problems: string[] = [];
    for (const [member, shape] of Object.entries(native)) {
      if (!(member in page)) problems.push(`${path}.${member}: not in the page's table`);
      else problems.push(...shapeProblems(shape, page[member], `${path}.${member}`));
    }
    for (const [member, shape] of Object.entries(page)) {
      const mayBeAbsent = typeof shape === "string" && alternatives(shape).has("absent");
      if (!(member in native) && !mayBeAbsent) problems.push(`${path}.${member}: never sent`);
    }
    return problems;
  }
  return [`${path}: ${JSON.stringify(native)} is not ${JSON.stringify(page)}`];
}

/** Where a value the fake answers differs from the native shape. */
function valueProblems(value: unknown, shape: Shape, path = "answer"): string[] {
  if (typeof shape === "string") {
    const kind =
      value === null
        ? "null"
        : Number.isInteger(value)
          ? "integer"
          : typeof value === "number"
            ? "number"
            : typeof value === "object"
              ? "structure"
              : typeof value;
    const allowed = alternatives(shape);
    return allowed.has(kind) || (kind === "integer" && allowed.has("number"))
      ? []
      : [`${path}: ${JSON.stringify(value)} is not ${shape}`];
  }
  if (Array.isArray(shape)) {
    if (!Array.isArray(value)) return [`${path}: not an array`];
    return value.flatMap((item, index) => (shape.length === 0 ? [] : valueProblems(item, shape[0], `${path}[${index}]`)));
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return [`${path}: not an object`];
  const record = value as Record<string, unknown>;
  const problems = Object.keys(record)
    .filter((member) => !(member in shape))
    .map((member) => `${path}.${member}: not sent by the program`);
  for (const [member, memberShape] of Object.entries(shape)) {
    if (member in record) problems.push(...valueProblems(record[member], memberShape, `${path}.${member}`));
    else if (typeof memberShape !== "string" || !alternatives(memberShape).has("absent")) {
      problems.push(`${path}.${member}: missing`);
    }
  }
  return problems;
}

describe("the command table", () => {
  it("names exactly the commands the program registers", () => {
    expect(Object.keys(COMMANDS).sort()).toEqual(nativeNames);
  });

  describe.each(nativeNames)("%s", (name) => {
    const native = contract.commands[name];
    const page = COMMANDS[name as CommandName];

    it("takes the arguments the program reads, in its order", () => {
      const args = Object.entries(page.args as Record<string, string>).map(([key, type]) => ({
        key,
        type,
        required: !OPTIONAL_ARGUMENT_TYPES.has(type as never),
      }));
      expect(args).toEqual(native.args);
    });

    it("expects the answer the program gives", () => {
      expect(shapeProblems(native.answer, page.answer)).toEqual([]);
    });

    it("knows every failure the program gives, in its shape", () => {
      const known = new Set<string>(page.failures);
      expect(Object.keys(native.failures).filter((failure) => !known.has(failure))).toEqual([]);
      for (const [kind, shape] of Object.entries(native.failures)) {
        if (kind === "message") continue;
        expect(shape).toEqual({ kind, message: "string", ...FAILURE_DETAILS[kind] });
      }
      const structured = page.failures.some((failure) => failure !== "message");
      expect(structured ? "object" : "message").toBe(native.failureForm);
    });
  });
});

describe("the bridge's platform", () => {
  it("is one of the systems the program is built for, each of which the page knows", () => {
    expect([...PLATFORMS].sort()).toEqual([...contract.platforms].sort());
    expect(PLATFORMS).toContain(installFakeBridge().platform);
    expect(PLATFORMS).toContain(browserFake().platform);
  });
});

describe("the event table", () => {
  const nativeEvents = Object.keys(contract.events).sort();

  it("names exactly the events the program sends", () => {
    expect(Object.keys(EVENTS).sort()).toEqual(nativeEvents);
  });

  it.each(nativeEvents)("expects %s's payload in the program's shape", (name) => {
    expect(shapeProblems(contract.events[name], EVENTS[name as EventName], "payload")).toEqual([]);
  });
});

describe("the unit tests' fake bridge", () => {
  it("refuses an unknown name as the program does", async () => {
    installFakeBridge();
    const { command, failure } = contract.unknownCommand;
    await expect(window.__QUORVIK__.invoke(command, {})).rejects.toEqual(failure);
  });
});

/** The browser tests' fake bridge, run as a page would run it, over a small state of its own. */
function browserFake(config: object = {}) {
  const script = readFileSync(resolve(REPO, "web/tests/browser/fake-bridge.js"), "utf8");
  const window: Record<string, unknown> = { __fakeConfig: config };
  runInNewContext(script, { window, document: { addEventListener: () => undefined }, setTimeout });
  const bridge = window.__QUORVIK__ as { platform: string; invoke: (cmd: string, args: object) => Promise<unknown> };
  const fake = window.__fake as { answers: () => string[] };
  // Values from the script's own realm, compared as the page would receive them.
  const invoke = async (cmd: string, args: object) => JSON.parse(JSON.stringify(await bridge.invoke(cmd, args)));
  return { invoke, answers: () => [...fake.answers()].sort(), platform: bridge.platform };
}

// A call of each command that the browser fake answers from the state below.
const ENTRY = { id: 1, text: "text", capturedAt: "2025-01-01T00:00:00+00:00", sequence: 3, pinned: false, expiresAt: null, textTruncated: false };
const SNIPPET = { id: 1, name: "greeting", variables: ["name"], createdAt: "2025-01-01T00:00:00+00:00" };
const SAMPLE_ARGS: Record<string, object> = {
  list_history: {},
  toggle_pin: { id: 1 },
  delete_entry: { id: 1 },
  clear_history: {},
  copy_entry: { entryId: 1 },
  get_entry_text: { entryId: 1 },
  hide_panel: {},
  list_available_actions: { entryId: 1 },
  apply_action: { entryId: 1, actionId: "uppercase" },
  create_snippet: { name: "name", template: "Hi {{ first name }}" },
  list_snippets: {},
  fill_snippet: { id: 1, values: { name: "Ada" } },
  delete_snippet: { id: 1 },
  get_settings: {},
  set_setting: { key: "translation_language", value: "de" },
  set_launch_at_startup: { enabled: true },
  set_history_retention_limit: { limit: 500 },
  has_openai_key: {},
  test_and_save_openai_key: { key: "sk-test" },
  clear_openai_key: {},
};

describe("the browser tests' fake bridge", () => {
  it("answers exactly the commands the program registers", () => {
    expect(browserFake().answers()).toEqual(nativeNames);
    expect(Object.keys(SAMPLE_ARGS).sort()).toEqual(nativeNames);
  });

  it("refuses an unknown name as the program does", async () => {
    const { command, failure } = contract.unknownCommand;
    await expect(browserFake().invoke(command, {})).rejects.toEqual(failure);
  });

  it.each(nativeNames)("answers %s in the program's shape", async (name) => {
    const args = SAMPLE_ARGS[name];
    expect(Object.keys(args)).toEqual(contract.commands[name].args.map((arg) => arg.key));
    const fake = browserFake({ history: [ENTRY], snippets: [SNIPPET], hasKey: true });
    expect(valueProblems(await fake.invoke(name, args), contract.commands[name].answer)).toEqual([]);
  });

  it.each(templateCases)("finds the program's variables in %j", async ({ template, variables }) => {
    const snippet = await browserFake().invoke("create_snippet", { name: "name", template });
    expect(snippet.variables).toEqual(variables);
  });
});
