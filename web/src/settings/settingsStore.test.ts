import { beforeEach, describe, expect, it } from "vitest";
import type { CommandName } from "../foundation/commands";
import { installFakeBridge } from "../testing/fakeBridge";
import { type SettingsState, settingsStore } from "./settingsStore";

let bridge: ReturnType<typeof installFakeBridge>;
const state = () => settingsStore.getState();

beforeEach(() => {
  bridge = installFakeBridge();
  settingsStore.setState(settingsStore.getInitialState(), true);
});

const stored = {
  deletePinnedAllowed: true,
  launchAtStartup: true,
  language: "it",
  historyRetentionLimit: null,
  translationLanguage: "ko",
};

describe("load", () => {
  it("takes the five settings, and keeps the values shown when it fails", async () => {
    bridge.respond("get_settings", () => stored);
    const loading = state().load();
    expect(state()).toMatchObject({ status: "loading", error: null });
    await loading;
    expect(state()).toMatchObject({ ...stored, status: "ready", error: null });

    bridge.fail("get_settings", "database is locked");
    await state().load();
    expect(state()).toMatchObject({
      ...stored,
      status: "error",
      error: { key: "settings.errors.load", detail: "database is locked" },
    });
  });
});

interface SetterCase {
  name: string;
  run: (state: SettingsState) => Promise<void>;
  command: CommandName;
  args: Record<string, unknown>;
  answer: unknown;
  after: Partial<SettingsState>;
  errorKey: string;
}

const setters: SetterCase[] = [
  {
    name: "setDeletePinnedAllowed",
    run: (s) => s.setDeletePinnedAllowed(true),
    command: "set_setting",
    args: { key: "delete_pinned_allowed", value: "true" },
    answer: null,
    after: { deletePinnedAllowed: true },
    errorKey: "settings.errors.save",
  },
  {
    name: "setLaunchAtStartup, showing the state in force rather than the one asked for",
    run: (s) => s.setLaunchAtStartup(true),
    command: "set_launch_at_startup",
    args: { enabled: true },
    answer: false,
    after: { launchAtStartup: false },
    errorKey: "settings.errors.launchAtStartup",
  },
  {
    name: "setHistoryRetentionLimit with no limit",
    run: (s) => s.setHistoryRetentionLimit(null),
    command: "set_history_retention_limit",
    args: { limit: null },
    answer: 0,
    after: { historyRetentionLimit: null },
    errorKey: "settings.errors.historyRetention",
  },
  {
    name: "setHistoryRetentionLimit with a count",
    run: (s) => s.setHistoryRetentionLimit(500),
    command: "set_history_retention_limit",
    args: { limit: 500 },
    answer: 120,
    after: { historyRetentionLimit: 500 },
    errorKey: "settings.errors.historyRetention",
  },
  {
    name: "setTranslationLanguage",
    run: (s) => s.setTranslationLanguage("zh"),
    command: "set_setting",
    args: { key: "translation_language", value: "zh" },
    answer: null,
    after: { translationLanguage: "zh" },
    errorKey: "settings.errors.translationLanguage",
  },
];

describe.each(setters)("$name", ({ run, command, args, answer, after, errorKey }) => {
  it("sends the change and shows it once taken, clearing an earlier error", async () => {
    settingsStore.setState({ status: "error", error: { key: "settings.errors.load", detail: null } });
    bridge.respond(command, () => answer);
    await run(state());
    expect(bridge.calls).toEqual([{ cmd: command, args }]);
    expect(state()).toMatchObject({ ...after, status: "ready", error: null });
  });

  it.each([
    ["a plain message as the detail", "cannot write", "cannot write"],
    ["no detail for a structured failure", { kind: "storage", message: "m" }, null],
  ])("keeps the old value on failure, with %s", async (_name, failure, detail) => {
    const before = state();
    bridge.fail(command, failure);
    await run(state());
    expect(state()).toMatchObject({
      deletePinnedAllowed: before.deletePinnedAllowed,
      launchAtStartup: before.launchAtStartup,
      historyRetentionLimit: before.historyRetentionLimit,
      translationLanguage: before.translationLanguage,
      status: "error",
      error: { key: errorKey, detail },
    });
  });
});
