import { describe, expect, it } from "vitest";
import { japaneseDateText, parseJapaneseDate, readTypedDate } from "./japaneseDate";

describe("parseJapaneseDate", () => {
  it.each([
    ["2026/1/5", "2026-01-05"],
    ["2026/01/05", "2026-01-05"],
    ["2026-01-05", "2026-01-05"],
    ["２０２６／１／５", "2026-01-05"],
    ["2026年1月5日", "2026-01-05"],
    [" 20260105 ", "2026-01-05"],
  ])("reads %s as a date, whatever the browser's locale", (text, iso) => {
    expect(parseJapaneseDate(text)).toBe(iso);
  });

  it.each([
    ["a day that does not exist", "2026/2/30"],
    ["a year before 1900", "0615/02/02"],
    ["the order of another locale", "1/5/2026"],
    ["nothing", ""],
  ])("refuses %s", (_name, text) => {
    expect(parseJapaneseDate(text)).toBeNull();
  });

  it("shows a stored date with slashes and keeps other text", () => {
    expect(japaneseDateText("2026-01-05")).toBe("2026/01/05");
    expect(japaneseDateText("2026/1/")).toBe("2026/1/");
  });
});

describe("readTypedDate", () => {
  const today = new Date(2026, 11, 18);
  it.each([
    ["10/21", "2026-10-21", 2026],
    ["１０／２１", "2026-10-21", 2026],
    ["10月21日", "2026-10-21", 2026],
    ["1-5", "2026-01-05", 2026],
    ["2025/10/21", "2025-10-21", null],
  ])("reads %s as %s, naming the year taken (%s)", (text, iso, year) => {
    expect(readTypedDate(text, today)).toEqual({ iso, assumedYear: year });
  });

  it.each([["2/30"], ["13/1"], ["10/"], ["21"]])("refuses %s", (text) => {
    expect(readTypedDate(text, today)).toEqual({ iso: null, assumedYear: null });
  });
});
