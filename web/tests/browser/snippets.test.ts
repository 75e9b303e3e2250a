import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { historyEntry } from "./harness";
import { callsOf, panelSession, row, screenshot, until } from "./session";

const open = panelSession();
const view = (page: Page) => page.getByRole("region", { name: "Saved snippets" });
const snippetRows = (page: Page) => view(page).locator("ol > li");
const snippetRow = (page: Page, name: string) => snippetRows(page).filter({ has: page.getByRole("button", { name, exact: true }) });
const nameButton = (page: Page, name: string) => view(page).getByRole("button", { name, exact: true });
const showSnippets = (page: Page) => page.getByRole("navigation", { name: "Panel sections" }).getByRole("button", { name: "Snippets" }).click();

const letter = { id: 3, name: "Letter", variables: ["name", "place"], createdAt: "2025-03-04T10:00:00+01:00" };
const signature = { id: 2, name: "Signature", variables: [], createdAt: "2025-02-01T09:00:00+01:00" };
const undated = { id: 1, name: "Odd <b>name</b>", variables: [], createdAt: "soon" };

describe("snippets view", () => {
  it("reads the snippets each time the tab is shown, and says when there are none", async () => {
    const panel = await open({ snippets: [] });
    const { page } = panel;
    await showSnippets(page);
    await until(
      () => view(page).getByText("No snippets saved yet: in the history, the bookmark icon on a row turns it into a snippet.").count(),
      1,
    );
    await page.getByRole("button", { name: "History" }).click();
    await showSnippets(page);
    await until(async () => (await callsOf(panel, "list_snippets")).length, 2);
  });

  it("lists the snippets with their variables and dates, markup shown as typed", async () => {
    const { page } = await open({ snippets: [letter, signature, undated] });
    await showSnippets(page);
    await until(() => snippetRows(page).count(), 3);
    expect(await view(page).locator("header span.font-mono").textContent()).toBe("3");
    expect(await snippetRow(page, "Letter").locator("li").allTextContents()).toEqual(["{{name}}", "{{place}}"]);
    expect(await snippetRow(page, "Signature").getByText("No variables").count()).toBe(1);
    expect(await snippetRow(page, "Odd <b>name</b>").locator("time").textContent()).toBe("—");
    expect(await nameButton(page, "Letter").getAttribute("title")).toBe("Fill in the variables and copy");
    expect(await nameButton(page, "Signature").getAttribute("title")).toBe("Copy to the clipboard");
  });

  it("copies a snippet without variables at a click, once however often it is clicked meanwhile", async () => {
    const panel = await open({ snippets: [signature] });
    const { page } = panel;
    await showSnippets(page);
    await panel.hold("fill_snippet");
    await nameButton(page, "Signature").click();
    await nameButton(page, "Signature").click();
    await panel.release("fill_snippet");
    await until(() => snippetRow(page, "Signature").getByRole("status").textContent(), "Copied");
    expect(await callsOf(panel, "fill_snippet")).toEqual([{ id: 2, values: {} }]);
    expect(await panel.commands()).not.toContain("hide_panel");
  });

  it("fills a snippet with variables through its form, the submit off while a field is blank", async () => {
    const panel = await open({ snippets: [letter] });
    const { page } = panel;
    await showSnippets(page);
    await nameButton(page, "Letter").click();
    const form = snippetRow(page, "Letter").locator("form");
    const name = form.getByLabel("Value for name");
    const place = form.getByLabel("Value for place");
    const submit = form.getByRole("button", { name: "Generate and copy" });
    expect(await name.evaluate((field) => field === document.activeElement)).toBe(true);
    expect(await nameButton(page, "Letter").getAttribute("aria-expanded")).toBe("true");
    await name.fill("Ann");
    await place.fill("   ");
    expect(await submit.isDisabled()).toBe(true);
    await place.fill(" Rome ");
    expect(await submit.isEnabled()).toBe(true);
    await screenshot(page, "snippets-fill.png");
    await place.press("Enter");
    await until(() => snippetRow(page, "Letter").getByRole("status").textContent(), "Copied");
    expect(await form.count()).toBe(0);
    expect(await callsOf(panel, "fill_snippet")).toEqual([{ id: 3, values: { name: "Ann", place: " Rome " } }]);
  });

  it("keeps the form open with the failure's text, also above the list", async () => {
    const panel = await open({ snippets: [letter] });
    const { page } = panel;
    await showSnippets(page);
    await panel.fail("fill_snippet", { kind: "clipboard", message: "locked" });
    await nameButton(page, "Letter").click();
    const form = snippetRow(page, "Letter").locator("form");
    await form.getByLabel("Value for name").fill("Ann");
    await form.getByLabel("Value for place").fill("Rome");
    await form.getByRole("button", { name: "Generate and copy" }).click();
    const text = "Couldn't write to the clipboard: another application may have it locked.";
    await until(() => view(page).getByText(text).count(), 2);
    expect(await form.getByRole("button", { name: "Generate and copy" }).isEnabled()).toBe(true);
  });

  it("closes only the form on Escape inside it, dropping what was typed", async () => {
    const { page } = await open({ snippets: [letter] });
    await showSnippets(page);
    await nameButton(page, "Letter").click();
    const form = snippetRow(page, "Letter").locator("form");
    await form.getByLabel("Value for name").fill("Ann");
    await form.getByLabel("Value for name").press("Escape");
    await until(() => form.count(), 0);
    expect(await nameButton(page, "Letter").evaluate((button) => button === document.activeElement)).toBe(true);
    expect(await page.getByRole("button", { name: "Snippets" }).getAttribute("aria-pressed")).toBe("true");
    await nameButton(page, "Letter").click();
    expect(await form.getByLabel("Value for name").inputValue()).toBe("");
  });

  it("deletes without asking, and keeps the row when the delete fails", async () => {
    const panel = await open({ snippets: [letter, signature] });
    const { page } = panel;
    await showSnippets(page);
    await panel.fail("delete_snippet", { kind: "storage", message: "snippet 2 not found" });
    await view(page).getByRole("button", { name: "Delete the snippet Signature" }).click();
    await until(() => view(page).getByText("The database didn't respond. Try again.").count(), 1);
    expect(await snippetRows(page).count()).toBe(2);
    await panel.pass("delete_snippet");
    await view(page).getByRole("button", { name: "Delete the snippet Signature" }).click();
    await until(() => snippetRows(page).count(), 1);
    expect(await view(page).getByText("The database didn't respond. Try again.").count()).toBe(0);
  });

  it("shows a snippet saved from the history at the top of the tab", async () => {
    const { page } = await open({ history: [historyEntry(1, { text: "Dear {{who}}," })], snippets: [signature] });
    await row(page, "Dear").getByRole("button", { name: "Save as a snippet" }).click();
    await row(page, "Dear").getByLabel("Name", { exact: true }).fill("Greeting");
    await row(page, "Dear").getByRole("button", { name: "Save snippet" }).click();
    await until(() => row(page, "Dear").getByRole("status").textContent(), "Saved");
    await showSnippets(page);
    await until(() => snippetRows(page).locator("button[title]:not([aria-label])").allTextContents(), ["Greeting", "Signature"]);
  });
});
