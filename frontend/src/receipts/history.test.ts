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
    // A price or category edit is one change of that item, never a removal and an addition.
    {
      name: "an item's price edited",
      change: (d) => ({ ...d, items: [{ ...d.items[0], price: 258 }, d.items[1]], total: 436 }),
      expected: ["「牛乳」の単価: ¥248 → ¥258", "合計: ¥426 → ¥436"],
    },
    {
      name: "an item's category edited",
      change: (d) => ({ ...d, items: [d.items[0], { ...d.items[1], category: "日用品" }] }),
      expected: ["「パン」の分類: 食費 → 日用品"],
    },
    {
      name: "every changed member of an item, the tax mark in words",
      change: (d) => ({ ...d, items: [{ ...d.items[0], quantity: 2, reducedTax: false, category: null }, d.items[1]] }),
      expected: ["「牛乳」の数量: 1 → 2", "「牛乳」の軽減税率: 軽減(8%) → 標準(10%)", "「牛乳」の分類: 食費 → （なし）"],
    },
    {
      name: "an item renamed in place",
      change: (d) => ({ ...d, items: [{ ...d.items[0], name: "低脂肪乳" }, d.items[1]] }),
      expected: ["「牛乳」の品名: 牛乳 → 低脂肪乳"],
    },
    {
      name: "an edited item moved, another added",
      change: (d) => ({
        ...d,
        items: [{ ...d.items[1], price: 198 }, d.items[0], { name: "卵", price: 238, quantity: 1, reducedTax: true, category: "食費" }],
      }),
      expected: ["「パン」の単価: ¥178 → ¥198", "追加: 品目「卵」 ¥238"],
    },
    {
      name: "one item replaced by another",
      change: (d) => ({ ...d, items: [d.items[0], { name: "ごはん", price: 98, quantity: 1, reducedTax: true, category: "外食" }] }),
      expected: ["削除: 品目「パン」 ¥178", "追加: 品目「ごはん」 ¥98"],
    },
    {
      name: "only the order",
      change: (d) => ({ ...d, items: [d.items[1], d.items[0]] }),
      expected: ["品目の並び順を変更"],
    },
    // A stored photo's name is a hash: the change is told in words.
    {
      name: "a stored photo attached",
      change: (d) => ({ ...d, source: { image: `${"a".repeat(64)}.heic`, bbox: null, detectionId: null } }),
      expected: ["写真を添付"],
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      expect(texts(base, c.change(base))).toEqual(c.expected);
    });
  }
});

describe("versionChanges of stored photos", () => {
  const photo = (image: string | null): ReceiptDoc => ({ ...base, source: { image, bbox: null, detectionId: null } });
  const first = `${"8".repeat(64)}.heic`;
  const second = `${"f".repeat(64)}.jpg`;
  it.each([
    ["replaced", photo(first), photo(second), "写真を差し替え", { before: first, after: second }],
    ["taken off", photo(first), photo(null), "写真を外した", { before: first, after: null }],
    ["attached", base, photo(second), "写真を添付", { before: null, after: second }],
  ])("a photo %s is told in words, with both names for the pictures", (_, before, after, text, names) => {
    const [change] = versionChanges(before, after);
    expect(changeText(change)).toBe(text);
    expect(change.photo).toEqual(names);
  });
});

describe("originLabel", () => {
  it("names every origin and an unknown one", () => {
    expect(originLabel("mcp")).toBe("アシスタント");
    expect(originLabel("app")).toBe("デスクトップアプリ");
    expect(originLabel(null)).toBe("記録なし");
  });
});
