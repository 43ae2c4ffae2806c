import { describe, expect, it } from "vitest";
import { diffRows } from "./diff";

describe("diffRows", () => {
  it("labels members in Japanese and shows amounts as yen", () => {
    const rows = diffRows({ "items[1].price": [198, 178], "store.name": ["A", "B"], note: [null, "メモ"] });
    expect(rows.map((r) => [r.label, r.before, r.after])).toEqual([
      ["店舗名", "A", "B"],
      ["メモ", "（なし）", "メモ"],
      ["品目2 の単価", "¥198", "¥178"],
    ]);
  });

  it("shows removed and added items whole, and the item count", () => {
    const rows = diffRows({
      "items.length": [3, 2],
      "items[2]": [{ name: "洗剤", price: 346, quantity: 2, reducedTax: false, category: null }, null],
    });
    expect(rows.map((r) => [r.label, r.before, r.after])).toEqual([
      ["品目3", "洗剤 ¥346 ×2", "（なし）"],
      ["品目数", "3", "2"],
    ]);
  });

  it("lists tax changes by rate after the tax row", () => {
    const rows = diffRows({
      tax: [[{ rate: 10, amount: 100, taxableAmount: 1000 }], [{ rate: 10, amount: 150, taxableAmount: 1000 }]],
      tax_changes: [
        { rate: 8, field: null, old: null, new: { rate: 8, amount: 40, taxableAmount: 500 } },
        { rate: 10, field: "amount", old: 100, new: 150 },
      ],
    });
    expect(rows.map((r) => [r.label, r.before, r.after])).toEqual([
      ["税額表", "10%: ¥100", "10%: ¥150"],
      ["税率8% の行", "（なし）", "税額 ¥40（対象 ¥500）"],
      ["税率10% の税額", "¥100", "¥150"],
    ]);
  });
});
