import { describe, expect, it } from "vitest";
import { formatDate, formatDateTime, parseDateText } from "./dates";

describe("parseDateText", () => {
  const base = Date.UTC(2025, 5, 30, 12, 34, 56);
  it.each([
    ["2025-06-30T12:34:56+00:00", base],
    ["2025-06-30T14:34:56+02:00", base],
    ["2025-06-30T12:34:56Z", base],
    ["2025-06-30T12:34:56.789+00:00", base + 789],
    ["2025-06-30T12:34:56.789123+00:00", base + 789],
    ["2025-06-30T12:34:56.789123456-01:30", base + 789 + 90 * 60_000],
    ["2025-06-30T12:34:56.5+00:00", base + 500],
    ["2024-02-29T00:00:00+00:00", Date.UTC(2024, 1, 29)],
  ])("%s", (text, time) => {
    expect(parseDateText(text)).toBe(time);
  });

  it.each([
    "",
    "yesterday",
    "2025-06-30",
    "2025-13-01T00:00:00+00:00",
    "2025-02-30T00:00:00+00:00",
    "2025-02-29T00:00:00+00:00",
    "2025-04-31T00:00:00+00:00",
    "2025-06-30T24:00:00+00:00",
    "2025-06-30T12:34:56",
    null,
    17,
  ])(
    "%j is not a date",
    (text) => {
      expect(parseDateText(text)).toBeNaN();
    },
  );
});

describe("formatDateTime and formatDate", () => {
  it("show an em dash for a text that is not a date", () => {
    expect(formatDateTime("soon")).toBe("—");
    expect(formatDate("2025-02-30T25:00:00+00:00")).toBe("—");
  });

  it("use the short date and medium time of the default locale", () => {
    const text = "2025-06-30T12:34:56.789123+00:00";
    const time = Date.UTC(2025, 5, 30, 12, 34, 56, 789);
    expect(formatDateTime(text)).toBe(new Intl.DateTimeFormat(undefined, { dateStyle: "short", timeStyle: "medium" }).format(time));
    expect(formatDate(text)).toBe(new Intl.DateTimeFormat(undefined, { dateStyle: "short" }).format(time));
  });
});
