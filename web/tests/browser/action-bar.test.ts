import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { historyEntry } from "./harness";
import { callsOf, drawn, panelSession, row, screenshot, until } from "./session";

const open = panelSession();
const bar = (page: Page) => page.locator("#history-action-bar");
const buttons = (page: Page) => bar(page).getByRole("button");
const preview = (page: Page, text: string) => row(page, text).locator("button[aria-expanded]:not([aria-label])");
const history = [historyEntry(1, { text: "first entry" }), historyEntry(2, { text: "second entry" })];

describe("action bar", () => {
  it("opens under a row on a click on its preview and closes on a second click", async () => {
    const panel = await open({ history, hasKey: true, settings: { translationLanguage: "ja" } });
    const { page } = panel;
    await preview(page, "first").click();
    await until(() => buttons(page).allTextContents(), [
      "Clean up formatting",
      "UPPERCASE",
      "lowercase",
      "Title Case",
      "Improve the text",
      "Translate to Japanese",
      "Translate to English",
    ]);
    expect(await preview(page, "first").getAttribute("aria-expanded")).toBe("true");
    expect(await preview(page, "first").getAttribute("aria-controls")).toBe("history-action-bar");
    expect(await callsOf(panel, "list_available_actions")).toEqual([{ entryId: 1 }]);
    await screenshot(page, "action-bar.png");

    await preview(page, "first").click();
    await until(() => bar(page).count(), 0);
    expect(await preview(page, "first").getAttribute("aria-expanded")).toBe("false");
  });

  it("drops a late answer for another row", async () => {
    const panel = await open({
      history,
      actions: { 1: [{ id: "format-json" }], 2: [{ id: "evaluate-math" }] },
    });
    const { page } = panel;
    await panel.hold("list_available_actions");
    await preview(page, "first").click();
    await until(() => bar(page).textContent(), "Available actions…");
    await preview(page, "second").click();
    await panel.release("list_available_actions", 1);
    await until(() => buttons(page).allTextContents(), ["Evaluate expression"]);
    await panel.release("list_available_actions", 0);
    // The first row's answer came after the bar moved: nothing of it shows.
    await drawn(page);
    expect(await buttons(page).allTextContents()).toEqual(["Evaluate expression"]);
    expect(await row(page, "second").locator("#history-action-bar").count()).toBe(1);
  });

  it("runs an action with every button disabled meanwhile, then marks the row copied and stays open", async () => {
    const panel = await open({ history });
    const { page } = panel;
    await preview(page, "first").click();
    await until(() => buttons(page).count(), 4);
    await panel.hold("apply_action");
    await buttons(page).filter({ hasText: "UPPERCASE" }).click();
    await until(() => bar(page).locator("[aria-live=polite]").textContent(), "UPPERCASE…");
    expect(await buttons(page).evaluateAll((all) => all.map((b) => (b as HTMLButtonElement).disabled))).toEqual([
      true,
      true,
      true,
      true,
    ]);
    await panel.release("apply_action");
    await until(() => row(page, "first").getByRole("status").textContent(), "Copied");
    expect(await bar(page).count()).toBe(0);
    expect(await callsOf(panel, "apply_action")).toEqual([{ entryId: 1, actionId: "uppercase" }]);
    expect(await panel.commands()).not.toContain("hide_panel");
  });

  it("shows an action's failure under the buttons, which stay usable", async () => {
    const panel = await open({ history });
    const { page } = panel;
    await panel.fail("apply_action", { kind: "offline", message: "network down" });
    await preview(page, "first").click();
    await buttons(page).filter({ hasText: "Title Case" }).click();
    await until(
      () => bar(page).getByText("Couldn't reach OpenAI. Check your connection and try again.").count(),
      1,
    );
    expect(await buttons(page).evaluateAll((all) => all.every((b) => !(b as HTMLButtonElement).disabled))).toBe(true);

    await panel.pass("apply_action");
    await buttons(page).filter({ hasText: "Title Case" }).click();
    await until(() => row(page, "first").getByRole("status").textContent(), "Copied");
  });

  it("shows why an entry has no actions, with no buttons", async () => {
    const { page } = await open({ history, failures: { list_available_actions: { kind: "storage", message: "gone" } } });
    await preview(page, "first").click();
    await until(() => bar(page).textContent(), "Couldn't read the entry from the history. Try again.");
    expect(await buttons(page).count()).toBe(0);
  });

  it("words a refused listing with the generic text, and a refused action too", async () => {
    const panel = await open({
      history,
      failures: { list_available_actions: "invalid args `entryId` for command `list_available_actions`" },
    });
    const { page } = panel;
    await preview(page, "first").click();
    await until(() => bar(page).textContent(), "Couldn't apply the action. Try again.");
    expect(await buttons(page).count()).toBe(0);

    // A refused action, once the listing works, keeps the action's own text.
    await panel.pass("list_available_actions");
    await panel.fail("apply_action", "invalid args `actionId` for command `apply_action`");
    await preview(page, "second").click();
    await buttons(page).filter({ hasText: "UPPERCASE" }).click();
    await until(() => bar(page).getByText("Couldn't apply the action. Try again.").count(), 1);
    expect(await buttons(page).count()).toBe(4);
  });

  it("closes on Escape inside the bar, and not on Escape in the search field", async () => {
    const { page } = await open({ history });
    await preview(page, "first").click();
    await until(() => buttons(page).count(), 4);
    await buttons(page).first().focus();
    await page.keyboard.press("Escape");
    await until(() => bar(page).count(), 0);
    // The keyboard's place goes back to the preview that opened the bar.
    expect(await preview(page, "first").evaluate((button) => button === document.activeElement)).toBe(true);

    await preview(page, "first").click();
    await until(() => buttons(page).count(), 4);
    await page.getByRole("searchbox", { name: "Search the history" }).press("Escape");
    await drawn(page);
    expect(await buttons(page).count()).toBe(4);
  });
});
