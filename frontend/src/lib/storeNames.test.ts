import { describe, expect, it } from "vitest";
import { storesInJapaneseOrder, storeWithName } from "./storeNames";

const stores = [
  { id: 1, name: "ローソン 桜台店" },
  { id: 2, name: "あおば薬局" },
  { id: 3, name: "カフェ こもれび" },
  { id: 4, name: "いなげや" },
  { id: 5, name: "ＡＢＣマート" },
  { id: 6, name: "あおば薬局" },
];

describe("stores in 五十音 order", () => {
  it("orders kana by reading order, ties by id, without changing the input", () => {
    const ordered = storesInJapaneseOrder(stores).map((s) => s.id);
    expect(ordered.indexOf(2)).toBeLessThan(ordered.indexOf(4)); // あ before い
    expect(ordered.indexOf(4)).toBeLessThan(ordered.indexOf(3)); // い before カ
    expect(ordered.indexOf(3)).toBeLessThan(ordered.indexOf(1)); // カ before ロ
    expect(ordered.indexOf(2)).toBe(ordered.indexOf(6) - 1);
    expect(stores.map((s) => s.id)).toEqual([1, 2, 3, 4, 5, 6]);
  });
});

describe("a rename to another store's name", () => {
  it.each([
    ["いなげや", 1, 4],
    [" いなげや ", 1, 4],
    ["ABCマート", 1, 5], // full-width letters as typed half-width
    ["カフェ　こもれび", 1, 3], // ideographic space
    ["いなげや", 4, null], // its own name
    ["新しい店", 1, null],
    ["", 1, null],
  ])("%j for store %i -> %s", (name, exceptId, expected) => {
    expect(storeWithName(stores, exceptId, name)?.id ?? null).toBe(expected);
  });
});
