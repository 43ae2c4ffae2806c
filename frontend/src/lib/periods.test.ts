import { describe, expect, it } from "vitest";
import { monthsInRange, presetRange } from "./periods";

describe("periods", () => {
  const today = new Date(2025, 0, 15);
  it.each([
    ["thisMonth", { from: "2025-01-01", to: "2025-01-31" }],
    ["lastMonth", { from: "2024-12-01", to: "2024-12-31" }],
    ["thisYear", { from: "2025-01-01", to: "2025-12-31" }],
  ] as const)("%s", (preset, range) => {
    expect(presetRange(preset, today)).toEqual(range);
  });

  it("ends last month on its real last day", () => {
    expect(presetRange("lastMonth", new Date(2024, 2, 31))).toEqual({ from: "2024-02-01", to: "2024-02-29" });
  });

  it("splits a range into months clipped to its ends", () => {
    expect(monthsInRange({ from: "2024-11-15", to: "2025-01-10" })).toEqual([
      { month: "2024-11", from: "2024-11-15", to: "2024-11-30" },
      { month: "2024-12", from: "2024-12-01", to: "2024-12-31" },
      { month: "2025-01", from: "2025-01-01", to: "2025-01-10" },
    ]);
  });

  it("gives nothing for a reversed or malformed range and keeps the latest months of a long one", () => {
    expect(monthsInRange({ from: "2025-02-01", to: "2025-01-01" })).toEqual([]);
    expect(monthsInRange({ from: "", to: "2025-01-01" })).toEqual([]);
    const long = monthsInRange({ from: "2000-01-01", to: "2024-12-31" }, 36);
    expect(long).toHaveLength(36);
    expect(long[35].month).toBe("2024-12");
  });
});
