import { describe, expect, it } from "vitest";
import { addressWithItemSearch, EMPTY_ITEM_SEARCH, itemSearchFromAddress, itemsPath, toItemFilter } from "./itemQuery";

describe("item search in the address", () => {
  it.each([
    ["a name and a period", { ...EMPTY_ITEM_SEARCH, name: "牛乳", dateFrom: "2024-01-01", dateTo: "2024-12-31" }],
    ["items without a category", { ...EMPTY_ITEM_SEARCH, category: "" }],
    ["a category and a store", { ...EMPTY_ITEM_SEARCH, category: "食費", store: "山田" }],
    ["nothing", EMPTY_ITEM_SEARCH],
  ])("comes back as it went: %s", (_what, form) => {
    expect(itemSearchFromAddress(addressWithItemSearch("", form))).toEqual(form);
  });

  it("keeps other parameters and escapes names", () => {
    const search = addressWithItemSearch("?platform=macos-unified", { ...EMPTY_ITEM_SEARCH, name: "A&B 100%" });
    expect(new URLSearchParams(search).get("platform")).toBe("macos-unified");
    expect(itemSearchFromAddress(search).name).toBe("A&B 100%");
    expect(itemsPath("ｺｰﾗ")).toBe(`/items?name=${encodeURIComponent("ｺｰﾗ")}`);
  });

  it("sends the empty category and leaves an absent one out", () => {
    expect(toItemFilter({ ...EMPTY_ITEM_SEARCH, category: "" }).category).toBe("");
    expect(toItemFilter(EMPTY_ITEM_SEARCH).category).toBeUndefined();
  });
});
