// A stored receipt as the API returns it, for the unit tests.

import type { ReceiptDoc } from "../api/types";

export function storedReceipt(): ReceiptDoc {
  return {
    id: "rcpt_20240501_0a1b2c3d",
    store: { name: "みどり商店", address: "東京都世田谷区桜新町1-2-3", phone: null, registrationNumber: "T1234567890123" },
    transaction: { date: "2024-05-01", dayOfWeek: "水", time: "12:30" },
    items: [
      { name: "国産豚こま切れ", price: 498, quantity: 1, reducedTax: true, category: "食費" },
      { name: "キャベツ", price: 198, quantity: 1, reducedTax: true, category: "食費" },
      { name: "食器用洗剤", price: 346, quantity: 1, reducedTax: false, category: "日用品" },
    ],
    total: 1042,
    payment: { method: "現金", amount: 1042 },
    taxStyle: "内税",
    tax: null,
    source: { image: "IMG_0412.jpg", bbox: [12, 40, 610, 1480], detectionId: null },
    note: null,
    createdAt: "2024-05-01T03:31:00Z",
  };
}
