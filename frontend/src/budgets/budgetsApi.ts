// Monthly budgets over the HTTP API: the list of budgets (each valid from its month on until
// changed), its replacement, and a month's status against them. Like client.ts, every call
// resolves to a value; nothing here throws for a failed request.

import { call, type ApiAnswer } from "../api/client";
import type { ErrorEnvelope } from "../api/types";

/** A monthly budget; `category` null is the whole month's. */
export interface Budget {
  category: string | null;
  amount: number;
  fromMonth: string;
}

/** A remark on a saved budget that never refuses it (a category neither listed nor used yet). */
export interface BudgetNote {
  code: string;
  message: string;
  params?: { category?: string; closestCategory?: string | null };
}

export interface BudgetList {
  budgets: Budget[];
  /** Present after a save that has something to remark on. */
  notes?: BudgetNote[];
}

/** One line of a month's status; budget and what follows it are null without a budget. */
export interface BudgetLine {
  budget: number | null;
  budgetFrom: string | null;
  spent: number;
  remaining: number | null;
  usedPercent: number | null;
  projected: number;
}

export interface CategoryBudgetLine extends BudgetLine {
  category: string;
}

export interface BudgetStatus {
  month: string;
  daysInMonth: number;
  daysElapsed: number;
  categories: CategoryBudgetLine[];
  unbudgeted: { category: string; spent: number }[];
  total: BudgetLine;
}

export function listBudgets(): Promise<ApiAnswer<BudgetList>> {
  return call<BudgetList>("GET", "/api/budgets");
}

/** Replaces every budget; a faulty entry is answered with `invalid_budget` and changes nothing. */
export function replaceBudgets(budgets: Budget[]): Promise<ApiAnswer<BudgetList | (ErrorEnvelope & { error: { index?: number } })>> {
  return call("PUT", "/api/budgets", { budgets });
}

/** The month's status ("YYYY-MM"; this month when absent). */
export function budgetStatus(month?: string): Promise<ApiAnswer<BudgetStatus | ErrorEnvelope>> {
  return call("GET", `/api/budgets/status${month ? `?month=${encodeURIComponent(month)}` : ""}`);
}
