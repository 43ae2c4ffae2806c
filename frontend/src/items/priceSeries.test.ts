import { describe, expect, it } from "vitest";
import { priceSeries } from "./priceSeries";

describe("priceSeries", () => {
  it("puts each store's prices on the shared, ascending dates", () => {
    // Hits come newest first, as the API answers them.
    const { dates, series } = priceSeries([
      { date: "2024-03-01", store: "山田", price: 210 },
      { date: "2024-02-10", store: "駅前", price: 230 },
      { date: "2024-02-10", store: "山田", price: 198 },
      { date: "2024-01-05", store: "山田", price: 205 },
    ]);
    expect(dates).toEqual(["2024-01-05", "2024-02-10", "2024-03-01"]);
    expect(series).toEqual([
      { store: "山田", prices: [205, 198, 210] },
      { store: "駅前", prices: [null, 230, null] },
    ]);
  });

  it("keeps the lowest price of a store's day and handles no hits", () => {
    const { series } = priceSeries([
      { date: "2024-01-01", store: "A", price: 120 },
      { date: "2024-01-01", store: "A", price: -20 },
      { date: "2024-01-01", store: "A", price: 100 },
    ]);
    expect(series).toEqual([{ store: "A", prices: [-20] }]);
    expect(priceSeries([])).toEqual({ dates: [], series: [] });
  });
});
