import { describe, expect, it } from "vitest";
import { changeList, changeText } from "./changeList";
import { buildPatch } from "./patch";
import { storedReceipt } from "../lib/testFixtures";

const texts = (patch: Record<string, unknown>) => changeList(storedReceipt(), patch).map(changeText);

describe("changeList", () => {
  it("names the removed, added and changed items by their own names, not their positions", () => {
    const stored = storedReceipt();
    const edited = {
      ...stored,
      items: [
        { ...stored.items[1], price: 178 },
        stored.items[2],
        { name: "ティッシュ 5箱", price: 298, quantity: 2, reducedTax: false, category: "日用品" },
      ],
    };
    const patch = buildPatch(stored, edited, [1, 2, null]);
    expect(texts(patch)).toEqual([
      "削除: 品目「国産豚こま切れ」 ¥498",
      "「キャベツ」の単価: ¥198 → ¥178",
      "追加: 品目「ティッシュ 5箱」 ¥298 ×2",
    ]);
  });

  it("tells a whole-list replacement as the edits of the items that stay, the items that left and came, or a new order", () => {
    const stored = storedReceipt();
    const [pork, cabbage, soap] = stored.items;
    expect(texts({ items: [soap, pork, cabbage] })).toEqual(["品目の並び順を変更"]);
    expect(texts({ items: [soap, { ...pork, price: 398 }] })).toEqual([
      "削除: 品目「キャベツ」 ¥198",
      "「国産豚こま切れ」の単価: ¥498 → ¥398",
    ]);
  });

  it("labels receipt fields as the form does, amounts in yen", () => {
    expect(
      texts({
        store: { name: "みどり商店 本店" },
        transaction: { date: "2024-05-02" },
        total: 1100,
        payment: { method: "PayPay", amount: 1100 },
        note: "ポイント",
        source: null,
      }),
    ).toEqual([
      "店舗名: みどり商店 → みどり商店 本店",
      "日付: 2024-05-01 → 2024-05-02",
      "合計: ¥1,042 → ¥1,100",
      "支払方法: 現金 → PayPay",
      "支払金額: ¥1,042 → ¥1,100",
      "元画像: IMG_0412.jpg → （なし）",
      "画像内の位置: [12,40,610,1480] → （なし）",
      "メモ: （なし） → ポイント",
    ]);
  });

  it("shows the tax table and style changes as a whole", () => {
    expect(texts({ taxStyle: "外税", tax: [{ rate: 8, amount: 77, taxableAmount: 964 }] })).toEqual([
      "税の表示: 内税 → 外税",
      "税額表: （なし） → 8%: ¥77",
    ]);
  });
});
