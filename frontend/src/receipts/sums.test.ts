import { describe, expect, it } from "vitest";
import { formatYen, formatYenDelta, parseInteger, weekdayOf } from "../lib/format";
import { computeSums, suggestTaxBands } from "./sums";

describe("formatYen", () => {
  it.each([
    [1280, "¥1,280"],
    [0, "¥0"],
    [999, "¥999"],
    [1234567, "¥1,234,567"],
    [-50, "-¥50"],
  ])("%d -> %s", (amount, text) => {
    expect(formatYen(amount)).toBe(text);
  });

  it("signs differences", () => {
    expect([formatYenDelta(20), formatYenDelta(-20), formatYenDelta(0)]).toEqual(["+¥20", "-¥20", "¥0"]);
  });
});

describe("parseInteger", () => {
  it.each([
    ["1280", 1280],
    ["1,280", 1280],
    ["¥1,280", 1280],
    ["１２８０", 1280],
    ["-30", -30],
    ["－30", -30],
    [" 42 ", 42],
    ["1.5", null],
    ["", null],
    ["abc", null],
    ["99999999999999999999", null],
  ])("%s -> %s", (text, value) => {
    expect(parseInteger(text)).toBe(value);
  });
});

describe("weekdayOf", () => {
  it.each([
    ["2024-01-01", "月"],
    ["2024-01-07", "日"],
    ["2024-02-29", "木"],
    ["2024-02-30", null],
    ["2024-5-1", null],
  ])("%s -> %s", (date, letter) => {
    expect(weekdayOf(date)).toBe(letter);
  });
});

describe("computeSums", () => {
  const items = [
    { price: 498, quantity: 1, reducedTax: true },
    { price: 100, quantity: 2, reducedTax: true },
    { price: 346, quantity: 1, reducedTax: false },
  ];

  it("matches the total of a consistent 内税 receipt", () => {
    const sums = computeSums(items, "内税", [], 1044, 1044);
    expect(sums).toMatchObject({ itemsSum: 1044, reducedSum: 698, standardSum: 346, taxSum: 0, difference: 0 });
    expect(sums.paymentDifference).toBe(0);
  });

  it("ignores the tax table of a 内税 receipt, as the server's sum check does", () => {
    expect(computeSums(items, "内税", [{ amount: 80 }], 1044, 1044).difference).toBe(0);
  });

  it("adds the tax bands of a 外税 receipt", () => {
    const sums = computeSums(items, "外税", [{ amount: 55 }, { amount: 34 }], 1150, 1150);
    expect(sums.expectedTotal).toBe(1133);
    expect(sums.difference).toBe(17);
  });

  it("counts discount lines as negative amounts", () => {
    expect(computeSums([{ price: 500, quantity: 1, reducedTax: true }, { price: -50, quantity: 1, reducedTax: true }], "内税", [], 450, 450).difference).toBe(0);
  });

  it("marks missing numbers as incomplete and leaves them out", () => {
    const sums = computeSums([{ price: null, quantity: 1, reducedTax: false }, ...items], "内税", [], null, 10);
    expect(sums.itemsSum).toBe(1044);
    expect(sums.incomplete).toBe(true);
    expect(sums.difference).toBeNull();
    expect(sums.paymentDifference).toBeNull();
  });

  it("suggests bands rounded down per rate", () => {
    expect(suggestTaxBands(items)).toEqual([
      { rate: 8, amount: 55, taxableAmount: 698 },
      { rate: 10, amount: 34, taxableAmount: 346 },
    ]);
  });
});
