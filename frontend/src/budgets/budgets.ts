// Monthly budgets on the page: which budget is in effect in a month, the list to store after the
// 予算 screen's form is saved, the colour of a budget bar, and month arithmetic.

import type { Budget, BudgetNote } from "./budgetsApi";

/** "ok" below 80 % of the budget, "near" from 80 % up to the budget, "over" beyond it. */
export type BudgetLevel = "ok" | "near" | "over";

export function budgetLevel(spent: number, budget: number): BudgetLevel {
  if (spent > budget) return "over";
  if (budget > 0 && spent * 10 >= budget * 8) return "near";
  return "ok";
}

/** "2026-12" of a local date. */
export function monthOf(date: Date): string {
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, "0")}`;
}

/** The month `offset` months after "YYYY-MM" (before when negative). */
export function shiftMonth(month: string, offset: number): string {
  const [y, m] = month.split("-").map(Number);
  return monthOf(new Date(y, m - 1 + offset, 1));
}

/** The first and last day of "YYYY-MM". */
export function monthRange(month: string): { from: string; to: string } {
  const [y, m] = month.split("-").map(Number);
  const last = new Date(y, m, 0).getDate();
  return { from: `${month}-01`, to: `${month}-${String(last).padStart(2, "0")}` };
}

/** The month a date range covers exactly (its first to its last day), or null. */
export function wholeMonthOf(from: string, to: string): string | null {
  if (!/^\d{4}-\d{2}-01$/.test(from)) return null;
  const month = from.slice(0, 7);
  return monthRange(month).to === to ? month : null;
}

export function isMonth(text: string): boolean {
  return /^\d{4}-(0[1-9]|1[0-2])$/.test(text);
}

/** The key of a category's budget: the whole month's is "". */
export function budgetKey(category: string | null): string {
  return category ?? "";
}

/** The budget in effect for each category in `month` (the latest start at or before it). */
export function budgetsInEffect(budgets: Budget[], month: string): Map<string, Budget> {
  const inEffect = new Map<string, Budget>();
  for (const budget of [...budgets].sort((a, b) => a.fromMonth.localeCompare(b.fromMonth))) {
    if (budget.fromMonth <= month) inEffect.set(budgetKey(budget.category), budget);
  }
  return inEffect;
}

/**
 * The list to store when the form for `month` is saved: the entries starting in `month` are
 * replaced by the form's amounts (key -> yen; a key without an amount has none from this month),
 * except where an amount equals the budget already in effect from an earlier month. Entries of
 * other months stay.
 */
export function budgetsAfterSave(budgets: Budget[], month: string, amounts: Map<string, number>): Budget[] {
  const kept = budgets.filter((b) => b.fromMonth !== month);
  const earlier = budgetsInEffect(kept.filter((b) => b.fromMonth < month), month);
  const added: Budget[] = [];
  for (const [key, amount] of amounts) {
    if (earlier.get(key)?.amount === amount) continue;
    added.push({ category: key === "" ? null : key, amount, fromMonth: month });
  }
  return [...kept, ...added].sort(
    (a, b) =>
      a.fromMonth.localeCompare(b.fromMonth) ||
      Number(a.category !== null) - Number(b.category !== null) ||
      (a.category ?? "").localeCompare(b.category ?? ""),
  );
}

/**
 * The budgets with a deleted one put back, for its undo; null when a budget of the same category
 * and month has been set since (putting the old one back would overwrite it).
 */
export function budgetsWithRestored(budgets: Budget[], removed: Budget): Budget[] | null {
  if (budgets.some((b) => b.category === removed.category && b.fromMonth === removed.fromMonth)) return null;
  return [...budgets, removed];
}

/** A note on a saved budget in plain Japanese: the category that no receipt uses yet, and the listed one it may mean. */
export function budgetNoteText(note: BudgetNote): string {
  const category = note.params?.category;
  const closest = note.params?.closestCategory;
  if (note.code !== "unknown_budget_category" || typeof category !== "string") return "保存しましたが、確かめてほしい点があります。";
  const base = `分類「${category}」は決められた分類の一覧になく、まだどのレシートにも使われていません。`;
  return closest ? `${base}「${closest}」のことなら、そちらで予算を立てると支出と比べられます。` : `${base}レシートの分類と同じ書き方か確かめてください。`;
}
