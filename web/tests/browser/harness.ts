import { readFile } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, normalize, resolve } from "node:path";
import { type Browser, chromium, type Page } from "playwright-core";

const WEB_ROOT = resolve(import.meta.dirname, "../..");
const DIST = join(WEB_ROOT, "dist");

/** The policy the program sends with its HTML document. */
export const CONTENT_SECURITY_POLICY = [
  "base-uri 'none'",
  "connect-src 'none'",
  "default-src 'self'",
  "font-src 'self'",
  "form-action 'none'",
  "frame-ancestors 'none'",
  "frame-src 'none'",
  "img-src 'self'",
  "manifest-src 'none'",
  "media-src 'none'",
  "object-src 'none'",
  "script-src 'self'",
  "style-src 'self'",
  "worker-src 'none'",
].join("; ");

const CONTENT_TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
};

/** Serves the built page from dist/ on 127.0.0.1, with the policy header on HTML documents only. */
export async function servePage(): Promise<{ url: string; close: () => Promise<void> }> {
  const server: Server = createServer(async (request, response) => {
    const path = new URL(request.url ?? "/", "http://127.0.0.1").pathname;
    const file = normalize(join(DIST, path === "/" ? "index.html" : path));
    const type = CONTENT_TYPES[extname(file)];
    if (!file.startsWith(DIST) || !type) {
      response.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(file);
      const headers: Record<string, string> = { "Content-Type": type };
      if (extname(file) === ".html") headers["Content-Security-Policy"] = CONTENT_SECURITY_POLICY;
      response.writeHead(200, headers).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((done) => server.close(() => done())),
  };
}

export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
}

export interface FakeConfig {
  /** The system the bridge says the program runs on ("linux" unless given). */
  platform?: "linux" | "windows";
  history?: unknown[];
  snippets?: unknown[];
  settings?: Record<string, unknown>;
  hasKey?: boolean;
  /** The offline actions that list_available_actions answers, by entry id. */
  actions?: Record<number, unknown[]>;
  failures?: Record<string, unknown>;
  /** What get_entry_text answers, by entry id (the listed text otherwise). */
  fullTexts?: Record<number, string>;
}

export interface PanelPage {
  page: Page;
  /** Console errors, page errors and policy violations seen so far. */
  problems: () => Promise<string[]>;
  calls: () => Promise<Array<{ cmd: string; args: Record<string, unknown> }>>;
  commands: () => Promise<string[]>;
  emit: (event: string, payload: unknown) => Promise<void>;
  fail: (cmd: string, failure: unknown) => Promise<void>;
  pass: (cmd: string) => Promise<void>;
  /** Keeps the command's answers back until they are released one by one. */
  hold: (cmd: string) => Promise<void>;
  /** Answers the held call at this place in the queue (the oldest by default). */
  release: (cmd: string, position?: number) => Promise<void>;
}

/** Opens the panel page in a fresh context with the fake bridge installed before the page's scripts. */
export async function openPanel(browser: Browser, url: string, config: FakeConfig = {}): Promise<PanelPage> {
  const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on("console", (message) => {
    if (message.type() === "error") errors.push(`console: ${message.text()}`);
  });
  page.on("pageerror", (error) => errors.push(`page: ${error.message}`));
  const script = await readFile(join(import.meta.dirname, "fake-bridge.js"), "utf8");
  await page.addInitScript({ content: `window.__fakeConfig = ${JSON.stringify(config)};\n${script}` });
  await page.goto(url);
  await page.getByRole("group", { name: "History entries" }).waitFor();
  // Calls a method of the fake bridge inside the page.
  const fake = <T>(method: string, ...args: unknown[]) =>
    page.evaluate(
      ([name, values]) =>
        (window as unknown as { __fake: Record<string, (...a: unknown[]) => unknown> }).__fake[name as string](
          ...(values as unknown[]),
        ),
      [method, args] as const,
    ) as Promise<T>;
  return {
    page,
    problems: async () => [
      ...errors,
      ...(await page.evaluate(() => (window as unknown as { __cspViolations: string[] }).__cspViolations)),
    ],
    calls: () => page.evaluate(() => (window as unknown as { __fake: { calls: never } }).__fake.calls),
    commands: () => fake<string[]>("commands"),
    emit: (event, payload) => fake("emit", event, payload),
    fail: (cmd, failure) => fake("fail", cmd, failure),
    pass: (cmd) => fake("pass", cmd),
    hold: (cmd) => fake("hold", cmd),
    release: (cmd, position = 0) => fake("release", cmd, position),
  };
}

/** A history entry as list_history and "history://entry-added" carry it; a later id is a later capture. */
export { entry as historyEntry } from "../../src/testing/fakeBridge";
