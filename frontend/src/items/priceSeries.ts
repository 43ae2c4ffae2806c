// The unit-price history of item hits as chart series: one series per store, one point per date
// (the lowest unit price that store had that day), on the dates of all hits in ascending order.

export interface PriceHit {
  date: string;
  store: string;
  price: number;
}

export interface PriceSeries {
  /** Every date with a hit, oldest first. */
  dates: string[];
  /** One per store, in order of the store's first appearance in `hits`; null where the store has no hit. */
  series: { store: string; prices: (number | null)[] }[];
}

export function priceSeries(hits: readonly PriceHit[]): PriceSeries {
  const dates = [...new Set(hits.map((h) => h.date))].sort();
  const column = new Map(dates.map((d, i) => [d, i]));
  const byStore = new Map<string, (number | null)[]>();
  for (const hit of hits) {
    let prices = byStore.get(hit.store);
    if (!prices) {
      prices = dates.map(() => null);
      byStore.set(hit.store, prices);
    }
    const at = column.get(hit.date)!;
    const before = prices[at];
    prices[at] = before === null ? hit.price : Math.min(before, hit.price);
  }
  return { dates, series: [...byStore].map(([store, prices]) => ({ store, prices })) };
}
