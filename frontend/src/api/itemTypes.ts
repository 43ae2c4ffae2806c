// Answers of the item and trend endpoints (GET /api/items, /api/items/names, /api/monthly).

import type { ErrorEnvelope } from "./types";

export interface ItemHit {
  receiptId: string;
  date: string;
  time: string | null;
  store: string;
  name: string;
  price: number;
  quantity: number;
  amount: number;
  reducedTax: boolean;
  category: string | null;
  /** The receipt's tax style; a 外税 price is printed without tax. */
  taxStyle?: "内税" | "外税";
  /** The unit price with tax, by which the statistics compare prices. */
  unitPriceWithTax?: number;
}

export interface ItemStats {
  count: number;
  quantity: number;
  amount: number;
  minPrice: number;
  maxPrice: number;
  avgPrice: number;
  lastPrice: { price: number; date: string; store: string } | null;
  cheapestStore: string | null;
}

export interface ItemSearchResult {
  items: ItemHit[];
  totalCount: number;
  limit: number;
  offset: number;
  stats: ItemStats;
}

export interface MonthTotal {
  key: string; // YYYY-MM
  total: number;
  count: number;
}

export interface ItemFilter {
  name?: string;
  /** Exact; "" selects the items without a category; undefined: any. */
  category?: string;
  store?: string;
  dateFrom?: string;
  dateTo?: string;
}

export type ItemSearchAnswer = ItemSearchResult | ErrorEnvelope;
export type MonthlyAnswer = MonthTotal[] | ErrorEnvelope;
