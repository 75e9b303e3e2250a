import { mkdir } from "node:fs/promises";
import { join, resolve } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, expect } from "vitest";
import { type FakeConfig, launchChromium, openPanel, type PanelPage, servePage } from "./harness";

const RESULTS = resolve(import.meta.dirname, "../../test-results");

/**
 * One browser and one page server for a test file, and a fresh page per test. Every test's page must have run
 * without a console error or a policy violation.
 */
export function panelSession() {
  let browser: Browser;
  let server: Awaited<ReturnType<typeof servePage>>;
  let panel: PanelPage | undefined;

  beforeAll(async () => {
    server = await servePage();
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });
  afterEach(async () => {
    if (panel) {
      const problems = await panel.problems();
      await panel.page.context().close();
      panel = undefined;
      expect(problems).toEqual([]);
    }
  });

  return async (config: FakeConfig = {}) => {
    panel = await openPanel(browser, server.url, config);
    return panel;
  };
}

/** Saves a picture of the page into test-results/, after the page has drawn what it holds. */
export async function screenshot(page: Page, name: string) {
  await mkdir(RESULTS, { recursive: true });
  await drawn(page);
  await page.screenshot({ path: join(RESULTS, name) });
}

/**
 * Resolves once the page has drawn two more frames: what was queued before has taken effect, so a check that
 * nothing changed is a finding and not a race.
 */
export async function drawn(page: Page) {
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

/** Polls until the check gives `expected`; the bound only ends a failing test, a loaded machine stays within it. */
export async function until(check: () => Promise<unknown>, expected: unknown) {
  await expect.poll(check, { timeout: 20_000 }).toEqual(expected);
}

export const list = (page: Page) => page.getByRole("group", { name: "History entries" });
export const rows = (page: Page) => list(page).locator("li:visible");
export const row = (page: Page, text: string) => rows(page).filter({ hasText: text });
export const previews = (page: Page) => rows(page).locator("button[aria-expanded]:not([aria-label])");
/** The calls of one command so far, with their arguments. */
export const callsOf = async (panel: PanelPage, cmd: string) =>
  (await panel.calls()).filter((call) => call.cmd === cmd).map((call) => call.args);
