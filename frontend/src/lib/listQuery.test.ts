import { describe, expect, it } from "vitest";
import { EMPTY_LIST_FILTER, filterFromSearch, filterSummary, isReversedRange, listPath, searchHasFilter, searchWithFilter } from "./listQuery";

describe("list filters in the address", () => {
  it("round-trips every filter, Japanese and reserved characters included", () => {
    const form = { dateFrom: "2024-05-01", dateTo: "2024-05-31", store: "A&B 店 #1", payment: "PayPay", minAmount: "1000" };
    const search = searchWithFilter("", form);
    expect(search).toBe("?date_from=2024-05-01&date_to=2024-05-31&store=A%26B+%E5%BA%97+%231&payment=PayPay&min_amount=1000");
    expect(filterFromSearch(search)).toEqual(form);
    expect(searchHasFilter(search)).toBe(true);
  });

  it("leaves empty filters out and keeps other parameters such as the platform", () => {
    expect(searchWithFilter("?platform=macos-unified&store=old", { store: " ", payment: "現金" })).toBe(
      "?platform=macos-unified&payment=%E7%8F%BE%E9%87%91",
    );
    expect(searchWithFilter("?store=x", EMPTY_LIST_FILTER)).toBe("");
    expect(searchHasFilter("?platform=macos-unified")).toBe(false);
    expect(filterFromSearch("?platform=macos-unified")).toEqual(EMPTY_LIST_FILTER);
  });

  it("makes list paths for links from other screens", () => {
    expect(listPath({})).toBe("/");
    expect(listPath({ dateFrom: "2024-05-01", dateTo: "2024-05-31", store: "みどり" })).toBe(
      "/?date_from=2024-05-01&date_to=2024-05-31&store=%E3%81%BF%E3%81%A9%E3%82%8A",
    );
  });

  it.each([
    ["2024-05-31", "2024-05-01", true],
    ["2024-05-01", "2024-05-31", false],
    ["2024-05-01", "2024-05-01", false],
    ["", "2024-05-01", false],
    ["2024-05-01", "", false],
  ])("from %s to %s reversed: %s", (from, to, reversed) => {
    expect(isReversedRange(from, to)).toBe(reversed);
  });
});

describe("the amount range in the address", () => {
  it("round-trips both bounds and leaves them out of forms that have none", () => {
    const search = searchWithFilter("", { minTotal: "1000", maxTotal: "5000" });
    expect(search).toBe("?min_total=1000&max_total=5000");
    expect(filterFromSearch(search)).toEqual({ ...EMPTY_LIST_FILTER, minTotal: "1000", maxTotal: "5000" });
    expect(searchHasFilter("?max_total=1")).toBe(true);
    expect(filterFromSearch("?store=x")).not.toHaveProperty("minTotal");
  });
});

describe("the folded filter panel's summary", () => {
  it.each([
    [{}, ""],
    [{ dateFrom: "2024-05-01", dateTo: "2024-05-31" }, "2024/05/01〜2024/05/31"],
    [{ dateFrom: "2024-05-01" }, "2024/05/01〜"],
    [{ store: " 駅前 ", payment: "PayPay" }, "店舗「駅前」・PayPay"],
    [{ minTotal: "1000", maxTotal: "12000" }, "¥1,000〜¥12,000"],
    [{ minAmount: "500" }, "¥500〜"],
    [{ maxTotal: "300", dateTo: "2024-12-31" }, "〜2024/12/31・〜¥300"],
  ])("%j reads %s", (given, summary) => {
    expect(filterSummary({ ...EMPTY_LIST_FILTER, ...given })).toBe(summary);
  });
});
