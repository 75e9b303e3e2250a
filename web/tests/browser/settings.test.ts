import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { callsOf, panelSession, screenshot, until } from "./session";

const open = panelSession();
const view = (page: Page) => page.getByRole("region", { name: "Settings" });
const openSettings = async (page: Page) => {
  await page.getByRole("button", { name: "Open the settings" }).click();
  await view(page).waitFor();
};
const deletePinned = (page: Page) => page.getByRole("switch", { name: "Allow deleting pinned entries" });
const launch = (page: Page) => page.getByRole("switch", { name: "Start Quorvik when you sign in" });
const retention = (page: Page) => page.getByLabel("Entries kept in the history");
const translation = (page: Page) => page.getByLabel("Preferred translation language");
const keySection = (page: Page) => page.getByRole("region", { name: "OpenAI" });
const keyField = (page: Page) => keySection(page).getByLabel("API key");
const UNLIMITED_NOTE = "The history will grow on disk without a limit. Nothing is ever removed on its own.";
// What the view says of the facilities that start the program and keep the key, on the system the bridge names.
const SYSTEM_TEXTS = {
  linux: {
    launch: "Start Quorvik when you sign in",
    key: "The key stays on this PC, in the desktop's keyring (Secret Service), and is only ever used against the OpenAI API. The text actions work without it.",
    keyStore:
      "The desktop couldn't read or save the key in its keyring (Secret Service). Try again, and restart Quorvik if it keeps happening.",
  },
  windows: {
    launch: "Start Quorvik with Windows",
    key: "The key stays on this PC, in Windows Credential Manager, and is only ever used against the OpenAI API. The text actions work without it.",
    keyStore: "Windows couldn't read or save the key in Credential Manager. Try again, and restart Quorvik if it keeps happening.",
  },
} as const;

describe("settings view", () => {
  it("sends only its two reads when opened and closed with Escape, and offers no language choice", async () => {
    const panel = await open({ settings: { language: "it" } });
    const { page } = panel;
    const before = (await panel.calls()).length;
    await openSettings(page);
    await until(() => keySection(page).getByLabel("API key").count(), 1);
    await page.keyboard.press("Escape");
    await until(() => view(page).count(), 0);
    expect((await panel.calls()).slice(before).map((call) => call.cmd).sort()).toEqual(["get_settings", "has_openai_key"]);
    expect(await page.getByRole("navigation", { name: "Panel sections" }).count()).toBe(1);
    await openSettings(page);
    expect(await page.getByText("Language", { exact: true }).count()).toBe(0);
    expect(await page.locator("select").count()).toBe(2);
  });

  it.each(["linux", "windows"] as const)("names the facilities of the system the bridge names: %s", async (platform) => {
    const texts = SYSTEM_TEXTS[platform];
    const { page } = await open({ platform, hasKey: true, failures: { clear_openai_key: { kind: "keyStore", message: "m" } } });
    await openSettings(page);
    await until(() => page.getByRole("switch", { name: texts.launch }).count(), 1);
    expect(await keySection(page).getByText(texts.key).count()).toBe(1);
    await keySection(page).getByRole("button", { name: "Remove" }).click();
    await keySection(page).getByRole("button", { name: "Confirm?" }).click();
    await until(() => keySection(page).getByText(texts.keyStore).count(), 1);
    await screenshot(page, `settings-texts-${platform}.png`);
  });

  it("changes a switch only once the native side has taken the change", async () => {
    const panel = await open();
    const { page } = panel;
    await openSettings(page);
    await until(() => deletePinned(page).getAttribute("aria-checked"), "false");
    await panel.hold("set_setting");
    await deletePinned(page).click();
    await deletePinned(page).click();
    expect(await deletePinned(page).getAttribute("aria-checked")).toBe("false");
    expect(await callsOf(panel, "set_setting")).toEqual([
      { key: "delete_pinned_allowed", value: "true" },
      { key: "delete_pinned_allowed", value: "true" },
    ]);
    await panel.release("set_setting");
    await until(() => deletePinned(page).getAttribute("aria-checked"), "true");
  });

  it("keeps launch at login off and says why when the registration cannot be written", async () => {
    const panel = await open({ failures: { set_launch_at_startup: "cannot write the autostart entry" } });
    const { page } = panel;
    await openSettings(page);
    await launch(page).click();
    await until(
      () => view(page).getByText("Couldn't change the startup setting: cannot write the autostart entry").count(),
      1,
    );
    expect(await launch(page).getAttribute("aria-checked")).toBe("false");
    await panel.pass("set_launch_at_startup");
    await launch(page).click();
    await until(() => launch(page).getAttribute("aria-checked"), "true");
    expect(await view(page).getByText("Couldn't change the startup setting", { exact: false }).count()).toBe(0);
  });

  it("offers the retention choices in the page's number format and warns while unlimited", async () => {
    const panel = await open();
    const { page } = panel;
    await openSettings(page);
    expect(await retention(page).locator("option").allTextContents()).toEqual([
      "500",
      "1,000",
      "2,000 (default)",
      "5,000",
      "Unlimited",
    ]);
    await until(() => retention(page).inputValue(), "2000");
    await retention(page).selectOption("unlimited");
    await until(() => view(page).getByText(UNLIMITED_NOTE).count(), 1);
    expect(await retention(page).getAttribute("aria-describedby")).toMatch(/ /);
    await retention(page).selectOption("2000");
    await until(() => view(page).getByText(UNLIMITED_NOTE).count(), 0);
    expect(await callsOf(panel, "set_history_retention_limit")).toEqual([{ limit: null }, { limit: 2000 }]);
  });

  it("shows a limit stored by other means as it is, among the choices", async () => {
    const { page } = await open({ settings: { historyRetentionLimit: 750 } });
    await openSettings(page);
    await until(() => retention(page).inputValue(), "750");
    expect(await retention(page).locator("option").allTextContents()).toEqual([
      "500",
      "750",
      "1,000",
      "2,000 (default)",
      "5,000",
      "Unlimited",
    ]);
  });

  it("draws its selects, closed and open, in the page's dark look rather than the system's", async () => {
    const { page } = await open();
    await openSettings(page);
    const looks = await page.locator("select").evaluateAll((selects: HTMLSelectElement[]) =>
      selects.map((select) => {
        const [closed, option] = [getComputedStyle(select), getComputedStyle(select.options[0])];
        return { appearance: closed.appearance, background: closed.backgroundColor, option: option.backgroundColor, text: option.color };
      }),
    );
    const dark = { appearance: "none", background: expect.stringMatching(/^oklch\(0\.205 0 (0|none)\)$/) };
    expect(looks).toEqual([1, 2].map(() => ({ ...dark, option: dark.background, text: expect.stringMatching(/^oklch\(0\.97 0 (0|none)\)$/) })));
    await screenshot(page, "settings-selects.png");
  });

  it("shows the stored translation language and sends the chosen code", async () => {
    const panel = await open({ settings: { translationLanguage: "ko" } });
    const { page } = panel;
    await openSettings(page);
    await until(() => translation(page).evaluate((select: HTMLSelectElement) => select.selectedOptions[0].text), "Korean");
    await translation(page).selectOption({ label: "Chinese (Simplified)" });
    await until(async () => callsOf(panel, "set_setting"), [{ key: "translation_language", value: "zh" }]);
  });

  it("tests and saves a key as typed, then shows it configured, and checks again on the next opening", async () => {
    const panel = await open({ history: [], settings: { historyRetentionLimit: null } });
    const { page } = panel;
    await openSettings(page);
    const submit = keySection(page).getByRole("button", { name: "Test and save" });
    await keyField(page).fill("   ");
    expect(await submit.isDisabled()).toBe(true);
    expect(await keyField(page).getAttribute("type")).toBe("password");
    await keyField(page).fill("  sk-test-123  ");
    await screenshot(page, "settings.png");
    await panel.hold("test_and_save_openai_key");
    await keyField(page).press("Enter");
    await until(() => keySection(page).getByRole("button", { name: "Testing…" }).isDisabled(), true);
    await panel.release("test_and_save_openai_key");
    await until(() => keySection(page).getByText("Key configured").count(), 1);
    expect(await callsOf(panel, "test_and_save_openai_key")).toEqual([{ key: "  sk-test-123  " }]);

    await page.getByRole("button", { name: "Close settings" }).click();
    await openSettings(page);
    await until(() => keySection(page).getByText("Key configured").count(), 1);
    expect(await callsOf(panel, "has_openai_key")).toHaveLength(2);
    await screenshot(page, "settings-key-saved.png");
  });

  it("keeps the typed key and shows the failure when OpenAI refuses it", async () => {
    const panel = await open({ failures: { test_and_save_openai_key: { kind: "invalidKey", message: "401" } } });
    const { page } = panel;
    await openSettings(page);
    await keyField(page).fill("sk-wrong");
    await keySection(page).getByRole("button", { name: "Test and save" }).click();
    await until(
      () =>
        keySection(page)
          .getByText("OpenAI rejected the key. Check that you copied all of it and that it is still active.")
          .count(),
      1,
    );
    expect(await keyField(page).inputValue()).toBe("sk-wrong");
  });

  it("shows the form and the generic text when the key cannot be checked", async () => {
    const { page } = await open({ failures: { has_openai_key: "credential store unreachable" } });
    await openSettings(page);
    await until(() => keySection(page).getByText("That didn't work. Try again.").count(), 1);
    expect(await keyField(page).count()).toBe(1);
  });

  it("arms Remove for 3 seconds, then disarms; a second press in time removes the key", async () => {
    const panel = await open({ hasKey: true, failures: { clear_openai_key: { kind: "keyStore", message: "m" } } });
    const { page } = panel;
    await openSettings(page);
    const remove = keySection(page).getByRole("button", { name: "Remove" });
    await remove.click();
    const armed = keySection(page).getByRole("button", { name: "Confirm?" });
    await until(() => armed.count(), 1);
    await until(() => remove.count(), 1); // back after 3 s, by itself
    expect(await panel.commands()).not.toContain("clear_openai_key");

    await remove.click();
    await armed.click();
    await until(
      () =>
        keySection(page)
          .getByText(SYSTEM_TEXTS.linux.keyStore)
          .count(),
      1,
    );
    expect(await keySection(page).getByText("Key configured").count()).toBe(1);
    await panel.pass("clear_openai_key");
    await remove.click();
    await armed.click();
    await until(() => keyField(page).count(), 1);
    expect(await callsOf(panel, "clear_openai_key")).toHaveLength(2);
  });
});
