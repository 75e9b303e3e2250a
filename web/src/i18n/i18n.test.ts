import { describe, expect, it, vi } from "vitest";
import { type Platform, PLATFORMS } from "../foundation/bridge";
import { installFakeBridge } from "../testing/fakeBridge";
import { englishTexts } from "./en";
import { i18n, keepPageInEnglish, t } from "./index";
import { italianTexts } from "./it";

/** Every key of a table with its text, in the table's order. */
function texts(table: object, prefix = ""): Array<[string, string]> {
  return Object.entries(table).flatMap(([name, value]) =>
    typeof value === "string" ? [[`${prefix}${name}`, value]] : texts(value as object, `${prefix}${name}.`),
  );
}
const keys = (table: object) => texts(table).map(([key]) => key);

// The texts that name the system's facility at work, and nothing else, read differently on each system.
const SYSTEM_KEYS = ["settings.launchAtStartup.label", "settings.openai.description", "ai.errors.keyStore"];
const SYSTEM_TEXTS: Record<Platform, { en: string[]; it: string[] }> = {
  windows: {
    en: [
      "Start Quorvik with Windows",
      "The key stays on this PC, in Windows Credential Manager, and is only ever used against the OpenAI API. The text actions work without it.",
      "Windows couldn't read or save the key in Credential Manager. Try again, and restart Quorvik if it keeps happening.",
    ],
    it: [
      "Avvia Quorvik con Windows",
      "La chiave resta su questo PC, in Gestione credenziali di Windows, ed è usata solo con l'API di OpenAI. Le azioni sul testo funzionano anche senza.",
      "Windows non è riuscito a leggere o salvare la chiave in Gestione credenziali. Riprova, e riavvia Quorvik se succede ancora.",
    ],
  },
  linux: {
    en: [
      "Start Quorvik when you sign in",
      "The key stays on this PC, in the desktop's keyring (Secret Service), and is only ever used against the OpenAI API. The text actions work without it.",
      "The desktop couldn't read or save the key in its keyring (Secret Service). Try again, and restart Quorvik if it keeps happening.",
    ],
    it: [
      "Avvia Quorvik quando accedi",
      "La chiave resta su questo PC, nel portachiavi del desktop (Secret Service), ed è usata solo con l'API di OpenAI. Le azioni sul testo funzionano anche senza.",
      "Il desktop non è riuscito a leggere o salvare la chiave nel suo portachiavi (Secret Service). Riprova, e riavvia Quorvik se succede ancora.",
    ],
  },
};

describe.each(PLATFORMS)("text tables on %s", (platform) => {
  const [en, italian] = [englishTexts(platform), italianTexts(platform)];

  it("hold 140 keys in eight groups, the same in both languages and in the same order", () => {
    const counts = Object.fromEntries(Object.entries(en).map(([group, table]) => [group, keys(table).length]));
    expect(counts).toEqual({ common: 5, panel: 5, history: 37, snippets: 16, actions: 22, settings: 33, ai: 10, languages: 12 });
    expect(keys(en)).toHaveLength(140);
    expect(keys(italian)).toEqual(keys(en));
  });

  it("use only the curved quotes, ellipsis and em dash beyond ASCII in English", () => {
    const stray = texts(en)
      .map(([, text]) => text)
      .join("")
      .replace(/[\x20-\x7e…—“”]/g, "");
    expect(stray).toBe("");
  });

  it("name the system's own facilities, in both languages", () => {
    const system = (table: object) => SYSTEM_KEYS.map((key) => new Map(texts(table)).get(key));
    expect({ en: system(en), it: system(italian) }).toEqual(SYSTEM_TEXTS[platform]);
  });

  it("read as on the other system in every other text", () => {
    for (const [table, other] of [
      [en, englishTexts(platform === "linux" ? "windows" : "linux")],
      [italian, italianTexts(platform === "linux" ? "windows" : "linux")],
    ]) {
      const differing = texts(table)
        .filter(([key, text]) => new Map(texts(other)).get(key) !== text)
        .map(([key]) => key);
      expect(differing).toEqual(SYSTEM_KEYS);
    }
  });

  it("are the ones the page shows when the bridge names this system", async () => {
    vi.resetModules();
    installFakeBridge(platform);
    const page = await import("./index");
    expect(SYSTEM_KEYS.map((key) => page.t(key))).toEqual(SYSTEM_TEXTS[platform].en);
    expect(SYSTEM_KEYS.map((key) => page.i18n.t(key, { lng: "it" }))).toEqual(SYSTEM_TEXTS[platform].it);
  });
});

describe("translation", () => {
  it.each([
    ["history.noResults", { query: "abc" }, "No results for “abc”."],
    ["history.count.filtered", { visible: 3, total: 10 }, "3/10"],
    ["actions.translate-preferred", { language: t("languages.zh") }, "Translate to Chinese (Simplified)"],
    ["actions.translate-preferred", { language: t("languages.it") }, "Translate to Italian"],
    ["history.saveSnippet.template", { example: "{{name}}" }, "Template — use {{name}} for the variable parts"],
    ["snippets.row.delete", { name: "<b>bold</b> & co" }, "Delete the snippet <b>bold</b> & co"],
  ])("%s with %j", (key, values, text) => {
    expect(t(key, values)).toBe(text);
  });

  it("lower-cases with the lowercase formatter of the Italian table", () => {
    expect(i18n.t("actions.translate-preferred", { lng: "it", language: "Giapponese" })).toBe("Traduci in giapponese");
  });

  it("stays in English whatever language is asked for", async () => {
    await i18n.changeLanguage("it");
    keepPageInEnglish();
    expect(i18n.language).toBe("en");
    expect(t("panel.tabs.history")).toBe("History");
  });
});
