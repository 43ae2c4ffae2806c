// Conveniences of the receipt form that fill one field from another until the user takes it over.

import type { Draft, DraftTax } from "./draft";
import { emptyDraft } from "./draft";
import { weekdayOf } from "../lib/format";

/**
 * The draft with a new 合計: 支払金額 goes along while it is empty or equal to the old 合計 (the
 * usual case of paying exactly the total); once the user has typed another amount, it stays.
 */
export function followTotal(draft: Draft, total: string): Draft {
  const follows = draft.payment.amount.trim() === "" || draft.payment.amount === draft.total;
  return {
    ...draft,
    total,
    payment: follows ? { ...draft.payment, amount: total } : draft.payment,
  };
}

/**
 * The draft with a new date: 曜日 follows it whenever the date is a real one, also after the user
 * chose a day by hand before (a choice made after the date stays until the date changes again).
 */
export function followDate(draft: Draft, date: string): Draft {
  const dow = weekdayOf(date);
  return { ...draft, transaction: { ...draft.transaction, date, dayOfWeek: dow ?? draft.transaction.dayOfWeek } };
}

/** The tax rate (10 first, then 8) that has no row yet; null when both have one. */
export function missingRate(tax: DraftTax[]): 8 | 10 | null {
  const present = new Set(tax.map((entry) => entry.rate.trim()));
  if (!present.has("10")) return 10;
  if (!present.has("8")) return 8;
  return null;
}

/**
 * A fresh draft for the next receipt after one was registered: the store, the date and the
 * payment method stay (several receipts of one shopping trip are entered one after another);
 * everything of the receipt itself starts empty.
 */
export function nextDraft(previous: Draft, today: Date = new Date()): Draft {
  const fresh = emptyDraft(today);
  return {
    ...fresh,
    store: { ...previous.store },
    transaction: { ...fresh.transaction, date: previous.transaction.date, dayOfWeek: previous.transaction.dayOfWeek },
    payment: { ...fresh.payment, method: previous.payment.method || fresh.payment.method },
  };
}
