import { describe, expect, it } from "vitest";
import { spellingFindings } from "./spellingFindings";

describe("spellingFindings", () => {
  const receipt = (store: string, ...categories: (string | null)[]) => ({
    store: { name: store },
    items: categories.map((category) => ({ category })),
  });
  const stores = (...entries: [string, number][]) => entries.map(([name, receiptCount]) => ({ name, receiptCount }));
  it.each([
    ["a store spelled with a space, the other used more", receipt("フレッシュマート 青葉"),
      stores(["フレッシュマート青葉", 12], ["フレッシュマート 青葉", 1]), [],
      [{ code: "store_name_variant", message: "", storedName: "フレッシュマート青葉" }]],
    ["nothing on the store used more", receipt("フレッシュマート青葉"),
      stores(["フレッシュマート青葉", 12], ["フレッシュマート 青葉", 1]), [], []],
    ["nothing between two stores used alike", receipt("ｺﾋﾟｰ店"), stores(["コピー店", 1], ["ｺﾋﾟｰ店", 1]), [], []],
    ["a category in half width, once for two items", receipt("店", "ｶﾞｿﾘﾝ代", "ｶﾞｿﾘﾝ代"), stores(["店", 1]),
      ["ガソリン代", "ｶﾞｿﾘﾝ代"], [{ code: "category_variant", message: "", storedCategory: "ガソリン代" }]],
    ["nothing on the category used more", receipt("店", "ガソリン代"), stores(["店", 1]), ["ガソリン代", "ｶﾞｿﾘﾝ代"], []],
    ["nothing when every spelling is the book's only one", receipt("店", "食費", null), stores(["店", 3]), ["食費"], []],
    ["nothing for a blank name", receipt(" "), stores(["　", 2], [" ", 1]), [], []],
  ])("finds %s", (_name, r, s, categories, expected) => {
    expect(spellingFindings(r, s, categories)).toEqual(expected);
  });
});
