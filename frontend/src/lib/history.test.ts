import { describe, expect, it } from "vitest";
import type { ReceiptDoc } from "../api/types";
import { changeText } from "./changeList";
import { originLabel, versionChanges } from "./history";

const base: ReceiptDoc = {
  id: "rcpt_20240501_00000001",
  createdAt: "2024-05-01T03:04:05Z",
  store: { name: "まるやま", address: null, phone: null, registrationNumber: null },
  transaction: { date: "2024-05-01", dayOfWeek: "水", time: "18:42" },
  items: [
    { name: "牛乳", price: 248, quantity: 1, reducedTax: true, category: "食費" },
    { name: "パン", price: 178, quantity: 1, reducedTax: true, category: "食費" },
  ],
  total: 426,
  payment: { method: "現金", amount: 426 },
  taxStyle: "内税",
  tax: null,
  source: null,
  note: null,
} as ReceiptDoc;

function texts(before: ReceiptDoc, after: ReceiptDoc): string[] {
  return versionChanges(before, after).map(changeText);
}

describe("versionChanges", () => {
  const cases: { name: string; change: (doc: ReceiptDoc) => ReceiptDoc; expected: string[] }[] = [
    { name: "nothing", change: (d) => d, expected: [] },
    {
      name: "a store member and the note",
      change: (d) => ({ ...d, store: { ...d.store, name: "まるやま 本店" }, note: "メモ" }),
      expected: ["店舗名: まるやま → まるやま 本店", "メモ: （なし） → メモ"],
    },
    {
      name: "an item removed, told by its content",
      change: (d) => ({ ...d, items: [d.items[1]], total: 178, payment: { method: "現金", amount: 178 } }),
      expected: ["削除: 品目「牛乳」 ¥248", "合計: ¥426 → ¥178", "支払金額: ¥426 → ¥178"],
    },
    {
      name: "a photo attached",
      change: (d) => ({ ...d, source: { image: "ab.png", bbox: null, detectionId: null } }),
      expected: ["元画像: （なし） → ab.png"],
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      expect(texts(base, c.change(base))).toEqual(c.expected);
    });
  }
});

describe("originLabel", () => {
  it("names every origin and an unknown one", () => {
    expect(originLabel("mcp")).toBe("アシスタント");
    expect(originLabel("app")).toBe("デスクトップアプリ");
    expect(originLabel(null)).toBe("記録なし");
  });
});
