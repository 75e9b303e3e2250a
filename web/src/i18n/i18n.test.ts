import { describe, expect, it } from "vitest";
import { en } from "./en";
import { i18n, keepPageInEnglish, t } from "./index";
import { it as italian } from "./it";

function keys(table: object, prefix = ""): string[] {
  return Object.entries(table).flatMap(([name, value]) =>
    typeof value === "string" ? [`${prefix}${name}`] : keys(value, `${prefix}${name}.`),
  );
}

describe("text tables", () => {
  it("hold 140 keys in eight groups, the same in both languages and in the same order", () => {
    const counts = Object.fromEntries(Object.entries(en).map(([group, table]) => [group, keys(table).length]));
    expect(counts).toEqual({ common: 5, panel: 5, history: 37, snippets: 16, actions: 22, settings: 33, ai: 10, languages: 12 });
    expect(keys(en)).toHaveLength(140);
    expect(keys(italian)).toEqual(keys(en));
  });

  it("use only the curved quotes, ellipsis and em dash beyond ASCII in English", () => {
    const stray = keys(en)
      .map((key) => t(key))
      .join("")
      .replace(/[\x20-\x7e…—“”]/g, "");
    expect(stray).toBe("");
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
