import { describe, expect, it } from "vitest";
import { itemSearchFromAddress } from "../items/itemQuery";
import { addressWithSummaryChoice, summaryChoiceFromAddress, summaryRowPath } from "./summaryAddress";

const fallback = { preset: "thisMonth" as const, custom: { from: "2026-12-01", to: "2026-12-31" }, groupBy: "store" };
const december = { from: "2026-12-01", to: "2026-12-31" };

describe("summaryRowPath", () => {
  it.each([
    ["未分類", "未分類", ""],
    ["an empty category", "", ""],
    ["a named category", "食費", "食費"],
  ])("opens the item lines of %s in the period, not all receipts", (_name, key, category) => {
    const path = summaryRowPath("category", key, december);
    expect(path.startsWith("/items?")).toBe(true);
    expect(itemSearchFromAddress(path.slice("/items".length))).toEqual({
      name: "",
      category,
      store: "",
      dateFrom: "2026-12-01",
      dateTo: "2026-12-31",
    });
  });

  it.each([
    ["store", "まるやまストア", "store=%E3%81%BE"],
    ["payment", "PayPay", "payment=PayPay"],
  ])("opens the receipts of a %s row", (groupBy, key, part) => {
    const path = summaryRowPath(groupBy, key, december);
    expect(path.startsWith("/?") || path.startsWith("/receipts") || path.includes("date_from")).toBe(true);
    expect(path).toContain(part);
  });
});

describe("the choice in the address", () => {
  it.each([
    ["a preset and a grouping", { preset: "lastMonth" as const, custom: fallback.custom, groupBy: "category" }],
    ["dates chosen by hand", { preset: "custom" as const, custom: { from: "2026-10-05", to: "2026-11-20" }, groupBy: "payment" }],
  ])("comes back as it was: %s", (_name, choice) => {
    const search = addressWithSummaryChoice("?platform=desktop", choice);
    expect(new URLSearchParams(search).get("platform")).toBe("desktop");
    expect(summaryChoiceFromAddress(search, fallback)).toEqual(choice);
  });

  it("leaves the address bare for the opening choice", () => {
    expect(addressWithSummaryChoice("?period=custom&from=2026-01-01&to=2026-01-31", fallback)).toBe("");
    expect(addressWithSummaryChoice("?platform=macos-unified", fallback)).toBe("?platform=macos-unified");
  });

  it.each([
    ["nothing", ""],
    ["unknown values", "?period=forever&group=colour&from=x&to=y"],
  ])("falls back for %s", (_name, search) => {
    expect(summaryChoiceFromAddress(search, fallback)).toEqual(fallback);
  });
});
