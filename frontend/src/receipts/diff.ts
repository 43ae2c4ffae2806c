// Turns an update's diff into rows a person can read: a Japanese label, the value before and after.

import type { Diff, TaxChange } from "../api/types";
import { formatValue, formatYen } from "../lib/format";

export const FIELD_LABELS: Record<string, string> = {
  "store.name": "店舗名",
  "store.address": "住所",
  "store.phone": "電話番号",
  "store.registrationNumber": "登録番号",
  "transaction.date": "日付",
  "transaction.dayOfWeek": "曜日",
  "transaction.time": "時刻",
  "payment.method": "支払方法",
  "payment.amount": "支払金額",
  "source.image": "元画像",
  "source.bbox": "画像内の位置",
  "source.detectionId": "検出ID",
  total: "合計",
  taxStyle: "税の表示",
  tax: "税額表",
  note: "メモ",
};

const ITEM_LABELS: Record<string, string> = {
  name: "品名",
  price: "単価",
  quantity: "数量",
  reducedTax: "軽減税率",
  category: "分類",
};

const TAX_LABELS: Record<string, string> = { amount: "税額", taxableAmount: "対象額", rate: "税率" };

const AMOUNT_KEYS = new Set(["total", "payment.amount", "price", "amount", "taxableAmount"]);

export interface DiffRow {
  key: string;
  label: string;
  before: string;
  after: string;
}

function show(value: unknown, amount: boolean): string {
  if (amount && typeof value === "number") return formatYen(value);
  if (value && typeof value === "object" && !Array.isArray(value) && "name" in (value as object)) {
    const item = value as { name: string; price?: number; quantity?: number };
    const price = typeof item.price === "number" ? ` ${formatYen(item.price)}` : "";
    const quantity = typeof item.quantity === "number" && item.quantity !== 1 ? ` ×${item.quantity}` : "";
    return `${item.name}${price}${quantity}`;
  }
  if (Array.isArray(value) && value.every((v) => v && typeof v === "object" && "rate" in v)) {
    return (value as { rate: number; amount: number }[]).map((t) => `${t.rate}%: ${formatYen(t.amount)}`).join("、");
  }
  return formatValue(value);
}

function labelFor(key: string): { label: string; amount: boolean } {
  const itemMember = /^items\[(\d+)\]\.(\w+)$/.exec(key);
  if (itemMember) {
    const member = itemMember[2];
    return { label: `品目${Number(itemMember[1]) + 1} の${ITEM_LABELS[member] ?? member}`, amount: AMOUNT_KEYS.has(member) };
  }
  const item = /^items\[(\d+)\]$/.exec(key);
  if (item) return { label: `品目${Number(item[1]) + 1}`, amount: false };
  if (key === "items.length") return { label: "品目数", amount: false };
  return { label: FIELD_LABELS[key] ?? key, amount: AMOUNT_KEYS.has(key) };
}

/** Rows in a stable reading order: receipt fields first, then items by position, then taxes. */
export function diffRows(diff: Diff): DiffRow[] {
  const rows: DiffRow[] = [];
  const order = (key: string): [number, number, string] => {
    const item = /^items\[(\d+)\]/.exec(key);
    if (item) return [1, Number(item[1]), key];
    if (key === "items.length") return [2, 0, key];
    if (key === "tax") return [3, 0, key];
    return [0, Object.keys(FIELD_LABELS).indexOf(key), key];
  };
  const keys = Object.keys(diff)
    .filter((key) => key !== "tax_changes")
    .sort((a, b) => {
      const [ga, ia, ka] = order(a);
      const [gb, ib, kb] = order(b);
      return ga - gb || ia - ib || ka.localeCompare(kb);
    });
  for (const key of keys) {
    const pair = diff[key];
    if (!Array.isArray(pair) || pair.length !== 2) continue;
    const { label, amount } = labelFor(key);
    rows.push({ key, label, before: show(pair[0], amount), after: show(pair[1], amount) });
  }
  const taxChanges = diff.tax_changes;
  if (Array.isArray(taxChanges)) {
    (taxChanges as TaxChange[]).forEach((change, i) => {
      const label = change.field
        ? `税率${change.rate}% の${TAX_LABELS[change.field] ?? change.field}`
        : `税率${change.rate}% の行`;
      const amount = change.field !== null && change.field !== "rate";
      rows.push({
        key: `tax_changes.${i}`,
        label,
        before: change.field ? show(change.old, amount) : taxEntry(change.old),
        after: change.field ? show(change.new, amount) : taxEntry(change.new),
      });
    });
  }
  return rows;
}

function taxEntry(value: unknown): string {
  if (!value || typeof value !== "object") return formatValue(value);
  const entry = value as { amount?: number; taxableAmount?: number | null };
  const base = typeof entry.taxableAmount === "number" ? `（対象 ${formatYen(entry.taxableAmount)}）` : "";
  return `税額 ${formatYen(entry.amount ?? 0)}${base}`;
}
