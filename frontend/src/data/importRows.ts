// What the user recognises a receipt of an import file by (store, date, total), read from the
// file's own receipt object, whatever shape it has: the import answers only an index per receipt.

import { formatYen } from "../lib/format";

export interface ReceiptGlimpse {
  store: string;
  date: string;
  total: string;
}

const member = (value: unknown, ...names: string[]): unknown => {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return undefined;
  for (const name of names) {
    const found = (value as Record<string, unknown>)[name];
    if (found !== undefined) return found;
  }
  return undefined;
};

const shown = (value: unknown): string => (typeof value === "string" && value.trim() !== "" ? value : "—");

export function glimpseOf(receipt: unknown): ReceiptGlimpse {
  const total = member(receipt, "total");
  const totalNumber = typeof total === "number" && Number.isInteger(total) ? total : typeof total === "string" && /^-?\d+$/.test(total) ? Number(total) : null;
  return {
    store: shown(member(member(receipt, "store"), "name")),
    date: shown(member(member(receipt, "transaction"), "date")),
    total: totalNumber !== null ? formatYen(totalNumber) : "—",
  };
}
