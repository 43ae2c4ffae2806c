import { describe, expect, it } from "vitest";
import { spellingFindings } from "./spellingFindings";

describe("spellingFindings", () => {
  const receipt = (store: string, ...categories: (string | null)[]) => ({
    store: { name: store },
    items: categories.map((category) => ({ category })),
  });
  it.each([
    ["a store spelled with a space", receipt("フレッシュマート 青葉"), ["フレッシュマート青葉", "フレッシュマート 青葉"], [],
      [{ code: "store_name_variant", message: "", storedName: "フレッシュマート青葉" }]],
    ["a category in half width, once for two items", receipt("店", "ｶﾞｿﾘﾝ代", "ｶﾞｿﾘﾝ代"), ["店"], ["ガソリン代", "ｶﾞｿﾘﾝ代"],
      [{ code: "category_variant", message: "", storedCategory: "ガソリン代" }]],
    ["nothing when every spelling is the book's only one", receipt("店", "食費", null), ["店"], ["食費"], []],
    ["nothing for a blank name", receipt(" "), ["　"], [], []],
  ])("finds %s", (_name, r, stores, categories, expected) => {
    expect(spellingFindings(r, stores, categories)).toEqual(expected);
  });
});
