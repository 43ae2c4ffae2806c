import { describe, expect, it } from "vitest";
import { sameShopOffers, storesInJapaneseOrder, storeWithName } from "./storeNames";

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

describe("stores of one name offered to be merged", () => {
  const store = (id: number, name: string, details: { address?: string; phone?: string; registrationNumber?: string } = {}, receiptCount = 1) => ({
    id, name, address: details.address ?? null, phone: details.phone ?? null, registrationNumber: details.registrationNumber ?? null, receiptCount,
  });
  const cases: { name: string; stores: ReturnType<typeof store>[]; offers: [number, number][] }[] = [
    {
      name: "typed by hand without an address, read by the assistant with it",
      stores: [store(1, "ドラッグ ひまわり", {}, 3), store(2, "ドラッグひまわり", { address: "練馬区桜台1-1" }, 1)],
      offers: [[1, 2]],
    },
    {
      name: "full-width and spacing evened out, into the store with most details",
      stores: [
        store(1, "ＡＢＣストア", { phone: "03-1111-2222" }),
        store(2, "ABC ストア", { address: "練馬区1", registrationNumber: "T1234567890123" }),
        store(3, "ABCストア"),
      ],
      offers: [[1, 2], [3, 2]],
    },
    {
      name: "two branches of one chain are not one shop",
      stores: [store(1, "セブン", { address: "練馬区1" }), store(2, "セブン", { address: "中野区2" })],
      offers: [],
    },
    {
      name: "another registration number is another shop",
      stores: [store(1, "まるやま", { registrationNumber: "T1111111111111" }), store(2, "まるやま", { registrationNumber: "T2222222222222" })],
      offers: [],
    },
    {
      name: "equal details: into the one with more receipts",
      stores: [store(1, "いなげや", {}, 1), store(2, "いなげや", {}, 7)],
      offers: [[1, 2]],
    },
    { name: "different names", stores: [store(1, "いなげや"), store(2, "いなげや 桜台店")], offers: [] },
  ];
  for (const c of cases) {
    it(c.name, () => {
      expect(sameShopOffers(c.stores).map((o) => [o.source.id, o.target.id])).toEqual(c.offers);
    });
  }
});
