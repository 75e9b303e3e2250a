import { describe, expect, it } from "vitest";
import { entry } from "../testing/fakeBridge";
import { compareHistoryEntries, filterEntries, foldForSearch, normalizeHistory, previewText } from "./list";

describe("compareHistoryEntries", () => {
  const cases = [
    { name: "pinned before a newer unpinned", a: entry(1, { pinned: true }), b: entry(2), sign: -1 },
    { name: "newer capture first", a: entry(2), b: entry(1), sign: -1 },
    {
      name: "same capture: greater id first",
      a: entry(1, { capturedAt: "2025-01-01T10:00:00+00:00" }),
      b: entry(2, { capturedAt: "2025-01-01T11:00:00+01:00" }),
      sign: 1,
    },
    {
      name: "undated after every dated entry of its group",
      a: entry(9, { capturedAt: "not a date" }),
      b: entry(1, { capturedAt: "1970-01-01T00:00:01+00:00" }),
      sign: 1,
    },
    {
      name: "undated pinned still before dated unpinned",
      a: entry(1, { pinned: true, capturedAt: "" }),
      b: entry(2),
      sign: -1,
    },
    {
      name: "finer fractions order correctly",
      a: entry(1, { capturedAt: "2025-01-01T10:00:00.123456789+00:00" }),
      b: entry(2, { capturedAt: "2025-01-01T10:00:00.122+00:00" }),
      sign: -1,
    },
  ];
  it.each(cases)("$name", ({ a, b, sign }) => {
    expect(Math.sign(compareHistoryEntries(a, b))).toBe(sign);
    expect(Math.sign(compareHistoryEntries(b, a))).toBe(-sign);
  });
});

describe("normalizeHistory", () => {
  it("keeps every pinned entry and the newest 200 unpinned ones, in list order", () => {
    const pinned = Array.from({ length: 300 }, (_, i) => entry(10_000 + i, { pinned: true }));
    const unpinned = Array.from({ length: 250 }, (_, i) => entry(i + 1));
    const result = normalizeHistory([...unpinned, ...pinned]);

    expect(result).toHaveLength(500);
    expect(result.slice(0, 300).every((e) => e.pinned)).toBe(true);
    expect(result[0].id).toBe(10_299);
    const kept = result.slice(300).map((e) => e.id);
    expect(kept[0]).toBe(250);
    expect(kept.at(-1)).toBe(51); // the 50 oldest unpinned entries left the page
  });

  it("does not touch its argument", () => {
    const list = [entry(1), entry(2)];
    normalizeHistory(list);
    expect(list.map((e) => e.id)).toEqual([1, 2]);
  });
});

describe("previewText", () => {
  const long = "a".repeat(141);
  const astral = "😀".repeat(141);
  it.each([
    { name: "CR LF and lone CR become line breaks", text: "a\r\nb\rc", preview: "a\nb\nc" },
    { name: "runs of other white space become one space", text: "a \t\u00a0\ufeff b\n\t c", preview: "a b\n c" },
    { name: "white space and line breaks trimmed at both ends", text: " \r\n\t a \n ", preview: "a" },
    { name: "only white space gives nothing", text: "  \r\n \n\t ", preview: "" },
    { name: "140 code points kept whole", text: "a".repeat(140), preview: "a".repeat(140) },
    { name: "141 code points cut to 140 and an ellipsis", text: long, preview: `${"a".repeat(140)}…` },
    { name: "characters outside the BMP count once", text: astral, preview: `${"😀".repeat(140)}…` },
    { name: "140 astral characters fit", text: "😀".repeat(140), preview: "😀".repeat(140) },
    {
      name: "direction overrides, embeddings and isolates left out",
      text: "invoice\u202Egnp.exe \u202Bx\u202C \u2067y\u2069",
      preview: "invoicegnp.exe x y",
    },
    { name: "right-to-left letters and marks kept", text: "\u200Fשלום abc", preview: "\u200Fשלום abc" },
    { name: "a long text cut from its start", text: `${" \r\n".repeat(9)}${"ab ".repeat(50_000)}`, preview: `${"ab ".repeat(46)}ab…` },
    { name: "a long run of white space at the start", text: `${" ".repeat(10_000)}x\ny`, preview: "x\ny" },
    { name: "white space only after 140 code points", text: `${"a".repeat(140)} \r${" ".repeat(10_000)}`, preview: "a".repeat(140) },
    {
      name: "a character after a long run of white space still counts",
      text: `${"a".repeat(140)}${" ".repeat(10_000)}b`,
      preview: `${"a".repeat(140)}…`,
    },
  ])("$name", ({ text, preview }) => {
    expect(previewText(text)).toBe(preview);
  });
});

describe("previewText of a long text", () => {
  // The preview as the whole text gives it, without the shortcut through the text's start.
  function wholePreview(text: string): string {
    const squeezed = text
      .replace(/[\u202A-\u202E\u2066-\u2069]/g, "")
      .replace(/\r\n?/g, "\n")
      .replace(/[^\S\n]+/g, " ")
      .trim();
    const points = Array.from(squeezed);
    return points.length > 140 ? `${points.slice(0, 140).join("")}…` : squeezed;
  }

  it("is the preview of the whole text, wherever the start is cut", () => {
    const visible = ["a", "b", "😀", "\u202Ea", "\ufeff"];
    const blank = [" ", "\t", "\u2066"];
    const breaks = ["\r", "\n", "\r\n"];
    let seed = 11;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
    const pick = (from: string[]) => from[Math.floor(next() * from.length)];
    for (let round = 0; round < 300; round += 1) {
      // Some 70 to 90 characters, each followed by a run of white space (one space once squeezed): about 140 code
      // points spread over the first 4,096 units, so that the preview often ends near the cut.
      const characters = 70 + Math.floor(next() * 20);
      let text = "";
      for (let i = 0; i < characters || text.length < 4200; i += 1) {
        text += i < characters || next() < 0.05 ? pick(visible) : "";
        const run = Math.floor(next() * (8192 / characters));
        for (let j = 0; j < run; j += 1) text += next() < 0.001 ? pick(breaks) : pick(blank);
      }
      expect(previewText(text), JSON.stringify(text.slice(0, 200))).toBe(wholePreview(text));
    }
  });
});

describe("foldForSearch and filterEntries", () => {
  it.each([
    ["CAFÉ", "cafe"],
    ["Ångström", "angstrom"],
    ["naïve façade", "naive facade"],
    ["Ærø", "ærø"], // letters that are not a base plus a mark stay
    ["ÉCOLE\nÉté", "ecole\nete"],
  ])("folds %j to %j", (text, folded) => {
    expect(foldForSearch(text)).toBe(folded);
  });

  const entries = [entry(1, { text: "É" }), entry(2, { text: "Café au lait" }), entry(3, { text: "dog\ncat" })];
  it.each([
    { query: "e", ids: [1, 2] },
    { query: "  CAFE ", ids: [2] },
    { query: "G\nC", ids: [3] },
    { query: "   ", ids: [1, 2, 3] },
    { query: "", ids: [1, 2, 3] },
    { query: "xyz", ids: [] },
  ])("query $query finds $ids", ({ query, ids }) => {
    expect(filterEntries(entries, query).map((e) => e.id)).toEqual(ids);
  });
});
