// Live sums of the receipt editor. They follow the same arithmetic as the server's consistency
// warnings, so "差額 ¥0" here means the sum warning will not appear.

export interface SumItem {
  price: number | null;
  quantity: number | null;
  reducedTax: boolean;
}

export interface SumTax {
  amount: number | null;
}

export interface Sums {
  itemsSum: number;
  reducedSum: number;
  standardSum: number;
  taxSum: number;
  expectedTotal: number;
  /** total minus expected total; null while the total is not a number. */
  difference: number | null;
  /** payment amount minus total; null while either is not a number. */
  paymentDifference: number | null;
  /** true while some amount field does not hold a whole number. */
  incomplete: boolean;
}

export function computeSums(
  items: SumItem[],
  taxStyle: string,
  tax: SumTax[],
  total: number | null,
  paymentAmount: number | null,
): Sums {
  let itemsSum = 0;
  let reducedSum = 0;
  let incomplete = false;
  for (const item of items) {
    if (item.price === null || item.quantity === null) {
      incomplete = true;
      continue;
    }
    const line = item.price * item.quantity;
    itemsSum += line;
    if (item.reducedTax) reducedSum += line;
  }
  let taxSum = 0;
  if (taxStyle === "外税") {
    for (const entry of tax) {
      if (entry.amount === null) incomplete = true;
      else taxSum += entry.amount;
    }
  }
  const expectedTotal = itemsSum + taxSum;
  if (total === null) incomplete = true;
  return {
    itemsSum,
    reducedSum,
    standardSum: itemsSum - reducedSum,
    taxSum,
    expectedTotal,
    difference: total === null ? null : total - expectedTotal,
    paymentDifference: total === null || paymentAmount === null ? null : paymentAmount - total,
    incomplete,
  };
}

/**
 * Tax bands of an 外税 receipt computed from its items: the taxable base per rate and the tax
 * rounded down, as most Japanese registers print it. Bands without items are left out.
 */
export function suggestTaxBands(items: SumItem[]): { rate: number; amount: number; taxableAmount: number }[] {
  const sums = computeSums(items, "内税", [], 0, 0);
  const bands: { rate: number; amount: number; taxableAmount: number }[] = [];
  if (sums.reducedSum !== 0) {
    bands.push({ rate: 8, amount: Math.floor((sums.reducedSum * 8) / 100), taxableAmount: sums.reducedSum });
  }
  if (sums.standardSum !== 0) {
    bands.push({ rate: 10, amount: Math.floor((sums.standardSum * 10) / 100), taxableAmount: sums.standardSum });
  }
  return bands;
}
