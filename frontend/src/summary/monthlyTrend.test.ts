import { describe, expect, it } from "vitest";
import { trendMonths } from "./monthlyTrend";
import { monthsInRange } from "../lib/periods";

describe("trendMonths", () => {
  it("shows every month of the period across the year's end, empty ones as 0", () => {
    const months = monthsInRange({ from: "2023-11-15", to: "2024-02-10" });
    expect(
      trendMonths(months, [
        { key: "2023-12", total: 500, count: 2 },
        { key: "2024-02", total: 1100, count: 2 },
      ]),
    ).toEqual([
      { month: "2023-11", total: 0, count: 0 },
      { month: "2023-12", total: 500, count: 2 },
      { month: "2024-01", total: 0, count: 0 },
      { month: "2024-02", total: 1100, count: 2 },
    ]);
  });
});
