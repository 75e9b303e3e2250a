import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { historyEntry } from "./harness";
import { callsOf, list, panelSession, previews, row, rows, screenshot, until } from "./session";

const open = panelSession();
const count = (page: Page) => page.locator("header span.font-mono");
const highlighted = (page: Page) => list(page).locator("li.border-l-neutral-400");

describe("panel page", () => {
  it("subscribes to both events, then loads the history, and shows it in two groups", async () => {
    const { page, calls } = await open({
      history: [historyEntry(1), historyEntry(2, { pinned: true }), historyEntry(3)],
    });
    await until(() => previews(page).allTextContents(), ["entry 2", "entry 3", "entry 1"]);
    expect((await calls()).slice(0, 4)).toEqual([
      { cmd: "listen", args: { event: "history://entry-added" } },
      { cmd: "listen", args: { event: "history://entries-removed" } },
      { cmd: "list_history", args: {} },
      { cmd: "get_settings", args: {} },
    ]);
    expect(await list(page).locator("h2").allTextContents()).toEqual(["Pinned", "History"]);
    expect(await count(page).textContent()).toBe("3");
    expect(await page.title()).toBe("Quorvik");
    // Dark whatever the system prefers.
    await page.emulateMedia({ colorScheme: "light" });
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toMatch(/^oklch\(0\.145 0 (0|none)\)$/);
  });

  it("takes a screenshot of a populated panel", async () => {
    const soon = new Date(Date.now() + 30_000).toISOString();
    const { page } = await open({
      history: [
        historyEntry(1, { text: "SELECT *\nFROM clipboard_history\nWHERE pinned = 1;" }),
        historyEntry(2, { text: "Meeting notes — café on Friday", pinned: true }),
        historyEntry(3, { text: "sk-live-0123456789abcdefghijklmnopqrstuv", expiresAt: soon }),
        historyEntry(4, { text: "https://example.org/a/very/long/path?with=query&and=more ".repeat(4) }),
        historyEntry(5, { text: "   \n  " }),
      ],
      settings: { deletePinnedAllowed: false, language: "it" },
    });
    await until(() => rows(page).count(), 5);
    // A stored Italian language changes nothing on screen.
    expect(await page.getByRole("navigation", { name: "Panel sections" }).textContent()).toBe("HistorySnippets");
    await row(page, "FROM clipboard").getByRole("button", { name: "Delete from the history" }).click();
    await screenshot(page, "panel.png");
    expect(await row(page, "sk-live").textContent()).toContain("disappearing soon");
    expect(await row(page, "whitespace only").count()).toBe(1);
  });

  it("finds accented text without accents and counts what it shows", async () => {
    const { page } = await open({
      history: [historyEntry(1, { text: "CAFÉ crème" }), historyEntry(2, { text: "plain" }), historyEntry(3, { text: "É" })],
    });
    const search = page.getByRole("searchbox", { name: "Search the history" });
    await search.fill("cafe");
    await until(() => previews(page).allTextContents(), ["CAFÉ crème"]);
    expect(await count(page).textContent()).toBe("1/3");
    await search.fill("e");
    await until(() => previews(page).allTextContents(), ["É", "CAFÉ crème"]);
    await search.fill("zzz");
    await until(() => page.getByText("No results for “zzz”.").count(), 1);
    await search.fill("   ");
    await until(() => rows(page).count(), 3);
    expect(await count(page).textContent()).toBe("3");
    expect(await page.getByRole("button", { name: "Clear all" }).isEnabled()).toBe(true);
  });

  it("starts a row afresh once the search has hidden it", async () => {
    const { page } = await open({ history: [historyEntry(1, { text: "alpha" }), historyEntry(2, { text: "beta" })] });
    const alpha = row(page, "alpha");
    await alpha.getByRole("button", { name: "Delete from the history" }).click();
    await alpha.getByRole("button", { name: "Save as a snippet" }).click();
    await until(() => alpha.getByRole("button", { name: "Confirm the deletion" }).count(), 1);
    const search = page.getByRole("searchbox", { name: "Search the history" });
    await search.fill("beta");
    await until(() => previews(page).allTextContents(), ["beta"]);
    await search.fill("");
    await until(() => previews(page).allTextContents(), ["beta", "alpha"]);
    expect(await alpha.getByRole("button", { name: "Delete from the history" }).count()).toBe(1);
    expect(await alpha.locator("form").count()).toBe(0);
  });

  it("moves the highlight with the arrow keys, without wrapping", async () => {
    const { page, emit } = await open({ history: [historyEntry(1), historyEntry(2), historyEntry(3)] });
    await until(() => rows(page).count(), 3);
    await list(page).focus();
    await until(() => highlighted(page).textContent().then((t) => t?.includes("entry 3")), true);
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await until(() => highlighted(page).locator("button[aria-expanded]").first().textContent(), "entry 1");
    await page.keyboard.press("ArrowUp");
    await until(() => highlighted(page).locator("button[aria-expanded]").first().textContent(), "entry 2");

    // Removing the highlighted entry leaves nothing highlighted until the next arrow key.
    await emit("history://entries-removed", [2]);
    await until(() => highlighted(page).count(), 0);
    await page.keyboard.press("ArrowUp");
    await until(() => highlighted(page).locator("button[aria-expanded]").first().textContent(), "entry 1");
  });

  it("copies a row, marks it copied and hides the panel", async () => {
    const { page, calls } = await open({ history: [historyEntry(1), historyEntry(2)] });
    await row(page, "entry 1").getByRole("button", { name: "Copy the text as it is" }).click();
    await until(async () => (await calls()).filter((c) => c.cmd === "copy_entry" || c.cmd === "hide_panel"), [
      { cmd: "copy_entry", args: { entryId: 1 } },
      { cmd: "hide_panel", args: {} },
    ]);
    await until(() => row(page, "entry 1").getByRole("status").textContent(), "Copied");
  });

  it("keeps the panel open and shows why when the clipboard is locked", async () => {
    const { page, commands } = await open({
      history: [historyEntry(1)],
      failures: { copy_entry: { kind: "clipboard", message: "clipboard locked" } },
    });
    await row(page, "entry 1").getByRole("button", { name: "Copy the text as it is" }).click();
    await until(
      () => row(page, "entry 1").getByText("Couldn't write to the clipboard: another application may have it locked.").count(),
      1,
    );
    expect(await commands()).not.toContain("hide_panel");
  });

  it("deletes a row on the second press only", async () => {
    const { page, commands } = await open({ history: [historyEntry(1), historyEntry(2)] });
    const button = row(page, "entry 1").getByRole("button", { name: "Delete from the history" });
    await button.click();
    const armed = row(page, "entry 1").getByRole("button", { name: "Confirm the deletion" });
    await until(() => armed.textContent(), "Confirm?");
    expect(await commands()).not.toContain("delete_entry");
    await armed.click();
    await until(() => previews(page).allTextContents(), ["entry 2"]);
    expect((await commands()).filter((c) => c === "delete_entry")).toHaveLength(1);
  });

  it("gives the armed tooltip after the first press of a row's delete and of Clear all", async () => {
    const { page } = await open({ history: [historyEntry(1), historyEntry(2)] });
    const presses = [
      { button: row(page, "entry 1").getByRole("button", { name: "Delete from the history" }), armed: "Confirm the deletion" },
      { button: page.getByRole("button", { name: "Clear all" }), armed: "Confirm clearing the history" },
    ];
    for (const { button, armed } of presses) {
      await button.click();
      await until(() => page.locator(`[title='${armed}']:has(button)`).count(), 1);
      await screenshot(page, `armed-${armed.split(" ").at(-1)}.png`);
    }
  });

  it("protects pinned rows unless the settings allow deleting them", async () => {
    const { page } = await open({ history: [historyEntry(1, { pinned: true })] });
    const locked = row(page, "entry 1").getByRole("button", { name: "Remove the pin to delete" });
    await until(() => locked.isDisabled(), true);
    expect(await row(page, "entry 1").locator("[title='Remove the pin to delete']").count()).toBe(1);
  });

  it("clears all but the pinned entries after a confirmation, and not while searching", async () => {
    const { page, commands } = await open({ history: [historyEntry(1, { pinned: true }), historyEntry(2), historyEntry(3)] });
    await until(() => rows(page).count(), 3);
    const search = page.getByRole("searchbox", { name: "Search the history" });
    await search.fill("entry");
    const clearAll = page.getByRole("button", { name: "Clear all" });
    expect(await clearAll.isDisabled()).toBe(true);
    expect(await page.locator("[title='Clear the search to wipe the whole history']").count()).toBe(1);
    await search.fill("");
    expect(await page.locator("[title='Clear the history, except the pinned entries']").count()).toBe(1);
    await clearAll.click();
    await page.getByRole("button", { name: "Confirm?" }).click();
    await until(() => previews(page).allTextContents(), ["entry 1"]);
    expect((await commands()).filter((c) => c === "clear_history")).toHaveLength(1);
  });

  it("clears everything when pinned entries may be deleted", async () => {
    const { page } = await open({
      history: [historyEntry(1, { pinned: true }), historyEntry(2)],
      settings: { deletePinnedAllowed: true },
    });
    await until(() => page.locator("[title='Clear the whole history, pinned entries included']").count(), 1);
    await page.getByRole("button", { name: "Clear all" }).click();
    await page.getByRole("button", { name: "Confirm?" }).click();
    await until(() => page.getByText("Nothing in the history yet: copy something to get started.").count(), 1);
  });

  it("mounts the rows near the view, and more as the list scrolls, the highlight moves or the search finds", async () => {
    const history = Array.from({ length: 150 }, (_, i) => historyEntry(i + 1));
    const { page } = await open({ history });
    await until(() => rows(page).first().textContent().then((t) => t?.includes("entry 150")), true);
    expect(await count(page).textContent()).toBe("150");
    expect(await rows(page).count()).toBeLessThan(150);

    // Scrolled to its end again and again, the list mounts every row, in order.
    await until(async () => {
      await list(page).evaluate((element) => (element.scrollTop = element.scrollHeight));
      return rows(page).count();
    }, 150);
    expect((await previews(page).allTextContents()).slice(-2)).toEqual(["entry 2", "entry 1"]);

    // A fresh page: the highlight moved down past the mounted rows brings its row in, and into view.
    const again = await open({ history });
    await until(() => rows(again.page).count().then((n) => n > 0), true);
    const mounted = await rows(again.page).count();
    await list(again.page).focus();
    for (let i = 0; i < mounted + 10; i += 1) await again.page.keyboard.press("ArrowDown");
    const target = `entry ${150 - mounted - 10}`;
    await until(() => highlighted(again.page).locator("button[aria-expanded]").first().textContent(), target);
    expect(await highlighted(again.page).isVisible()).toBe(true);

    // The search looks at every entry, mounted or not.
    const third = await open({ history });
    await third.page.getByRole("searchbox", { name: "Search the history" }).fill("entry 7");
    await until(() => previews(third.page).allTextContents(), ["entry 79", "entry 78", "entry 77", "entry 76", "entry 75", "entry 74", "entry 73", "entry 72", "entry 71", "entry 70", "entry 7"]);
  });

  it("mounts enough rows to fill a window made taller, so every row can be scrolled to", async () => {
    const history = Array.from({ length: 30 }, (_, i) => historyEntry(i + 1));
    const { page } = await open({ history });
    await until(() => count(page).textContent(), "30");
    await page.setViewportSize({ width: 800, height: 1500 });
    // Either every row is there, or the list reaches past its bottom and scrolls.
    await until(() => rows(page).count(), 30);
    await screenshot(page, "panel-tall.png");
    await list(page).evaluate((element) => (element.scrollTop = element.scrollHeight));
    const lastRowInView = () =>
      list(page).evaluate((element) => {
        const last = [...element.querySelectorAll("li")].at(-1)!;
        const [shown, box] = [last.getBoundingClientRect(), element.getBoundingClientRect()];
        return { text: last.querySelector("button[aria-expanded]")?.textContent, inView: shown.bottom <= box.bottom + 1 };
      });
    await until(lastRowInView, { text: "entry 1", inView: true });
  });

  it("follows entry-added and entries-removed events", async () => {
    const { page, emit } = await open({ history: [historyEntry(1), historyEntry(2)] });
    await until(() => previews(page).allTextContents(), ["entry 2", "entry 1"]);
    await emit("history://entry-added", historyEntry(3, { text: "fresh copy" }));
    await until(() => previews(page).allTextContents(), ["fresh copy", "entry 2", "entry 1"]);
    // A re-copied entry comes back with a renewed time and moves to the top, shown once.
    await emit("history://entry-added", historyEntry(1, { capturedAt: "2031-01-01T00:00:00+00:00" }));
    await until(() => previews(page).allTextContents(), ["entry 1", "fresh copy", "entry 2"]);
    await emit("history://entries-removed", [2, 99]);
    await until(() => previews(page).allTextContents(), ["entry 1", "fresh copy"]);
  });

  it("shows markup in a copied text as text", async () => {
    const markup = `<img src="x" onerror="window.__injected = 1"><b>bold</b><script>window.__injected = 2</script>`;
    const { page } = await open({ history: [historyEntry(1, { text: markup })] });
    await until(() => previews(page).allTextContents(), [markup]);
    expect(await list(page).locator("img, b, script").count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { __injected?: number }).__injected)).toBeUndefined();
  });

  it("shows a preview with a right-to-left override in stored order", async () => {
    const { page } = await open({
      history: [historyEntry(1, { text: "invoice\u202Egnp.exe" }), historyEntry(2, { text: "שלום world" })],
    });
    await until(() => rows(page).count(), 2);
    // The characters of the preview from left to right, as drawn.
    const drawn = (text: string) =>
      row(page, text)
        .locator("button[dir=auto]")
        .evaluate((button) => {
          const node = button.firstChild as Text;
          const placed = Array.from(node.data, (character, index) => {
            const range = document.createRange();
            range.setStart(node, index);
            range.setEnd(node, index + 1);
            return { character, left: range.getBoundingClientRect().left };
          });
          return placed
            .sort((a, b) => a.left - b.left)
            .map((item) => item.character)
            .join("");
        });
    expect(await drawn("invoice")).toBe("invoicegnp.exe");
    // Right-to-left text keeps its own direction, inside its preview only.
    expect(await row(page, "world").locator("button[dir=auto]").evaluate((b) => getComputedStyle(b).unicodeBidi)).toBe("isolate");
  });

  it("saves a row as a snippet and reports a name that is too long", async () => {
    const { page, calls, fail, pass } = await open({ history: [historyEntry(1, { text: "Dear {{name}}," })] });
    await row(page, "Dear").getByRole("button", { name: "Save as a snippet" }).click();
    const form = row(page, "Dear").locator("form");
    expect(await form.getByText("Template — use {{name}} for the variable parts").count()).toBe(1);
    const name = form.getByLabel("Name", { exact: true });
    expect(await name.evaluate((field) => field === document.activeElement)).toBe(true);
    const save = form.getByRole("button", { name: "Save snippet" });
    expect(await save.isDisabled()).toBe(true);

    await fail("create_snippet", { kind: "nameTooLong", message: "name too long", max: 80 });
    await name.fill("x".repeat(81));
    await name.press("Enter");
    await until(() => form.getByText("The name can't be longer than 80 characters.").count(), 1);

    await pass("create_snippet");
    await name.fill(" Greeting ");
    await save.click();
    await until(() => row(page, "Dear").getByRole("status").textContent(), "Saved");
    expect(await form.count()).toBe(0);
    const created = (await calls()).filter((c) => c.cmd === "create_snippet").at(-1);
    expect(created?.args).toEqual({ name: " Greeting ", template: "Dear {{name}}," });

    // Escape inside the form closes it, and only it.
    await row(page, "Dear").getByRole("button", { name: "Save as a snippet" }).click();
    await form.getByLabel("Name", { exact: true }).press("Escape");
    await until(() => form.count(), 0);
    expect(await rows(page).count()).toBe(1);
  });

  it("starts the snippet form of a cut entry from its whole text, saving only once it has arrived", async () => {
    const whole = `Long {{part}} ${"x".repeat(70_000)} end`;
    const panel = await open({
      history: [historyEntry(1, { text: whole.slice(0, 65_536), textTruncated: true })],
      fullTexts: { 1: whole },
    });
    const { page } = panel;
    await panel.hold("get_entry_text");
    await row(page, "Long").getByRole("button", { name: "Save as a snippet" }).click();
    const form = row(page, "Long").locator("form");
    await form.getByLabel("Name", { exact: true }).fill("Long one");
    const save = form.getByRole("button", { name: "Save snippet" });
    expect(await save.isDisabled()).toBe(true);
    await panel.release("get_entry_text");
    await until(() => save.isDisabled(), false);
    expect(await form.locator("textarea").inputValue()).toBe(whole);
    await save.click();
    await until(() => row(page, "Long").getByRole("status").textContent(), "Saved");
    const created = (await panel.calls()).filter((c) => c.cmd === "create_snippet").at(-1);
    expect(created?.args).toEqual({ name: "Long one", template: whole });
    expect(await callsOf(panel, "get_entry_text")).toEqual([{ entryId: 1 }]);
  });

  it("says so when the whole text of a cut entry cannot be read, and never saves the cut one", async () => {
    const panel = await open({ history: [historyEntry(1, { text: "Cut short", textTruncated: true })] });
    const { page } = panel;
    await panel.fail("get_entry_text", { kind: "storage", message: "clipboard entry 1 does not exist" });
    await row(page, "Cut").getByRole("button", { name: "Save as a snippet" }).click();
    const form = row(page, "Cut").locator("form");
    await form.getByLabel("Name", { exact: true }).fill("Cut");
    await until(() => form.getByText("The database didn't respond. Try again.").count(), 1);
    expect(await form.getByRole("button", { name: "Save snippet" }).isDisabled()).toBe(true);
  });

  it("opens the settings with Ctrl+, and comes back to a fresh history view", async () => {
    const { page } = await open({ history: [historyEntry(1), historyEntry(2)] });
    await row(page, "entry 1").getByRole("button", { name: "Save as a snippet" }).click();
    await page.getByRole("button", { name: "Clear all" }).click();
    await list(page).focus();
    await until(() => highlighted(page).count(), 1);
    await page.getByRole("searchbox", { name: "Search the history" }).fill("entry");
    await page.keyboard.press("Control+Comma");
    const close = page.getByRole("button", { name: "Close settings" });
    await until(() => close.evaluate((button) => button === document.activeElement), true);
    // The history behind the settings can be neither seen, read nor reached with Tab.
    expect(await page.getByRole("searchbox").count()).toBe(0);
    const reached = new Set<string | null | undefined>();
    for (let step = 0; step < 12; step += 1) {
      await page.keyboard.press("Tab");
      reached.add(await page.evaluate(() => document.activeElement?.closest("section[aria-label]")?.getAttribute("aria-label")));
    }
    expect(reached).not.toContain("History");
    expect(reached).toContain("Settings");
    await page.keyboard.press("Escape");
    // The search, the highlight, the arming and the open form are gone.
    expect(await page.getByRole("searchbox", { name: "Search the history" }).inputValue()).toBe("");
    expect(await highlighted(page).count()).toBe(0);
    expect(await page.getByRole("button", { name: "Clear all" }).count()).toBe(1);
    expect(await list(page).locator("form").count()).toBe(0);
    await until(() => previews(page).allTextContents(), ["entry 2", "entry 1"]);
    await page.getByRole("button", { name: "Snippets" }).click();
    await until(() => page.getByRole("button", { name: "Snippets" }).getAttribute("aria-pressed"), "true");
    await page.getByRole("button", { name: "Open the settings" }).click();
    await close.click();
    await until(() => page.getByRole("button", { name: "Snippets" }).getAttribute("aria-pressed"), "true");
  });
});

