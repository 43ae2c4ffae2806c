// The receipt list's header line: this month's spending against the month's budget.

import { budgetStatus } from "./budgetsApi";
import { isErrorEnvelope } from "../api/types";
import { budgetLevel } from "./budgets";
import { formatYen } from "../lib/format";
import { Link } from "../router";
import "./budgets.css";
import { useAsync } from "../lib/useAsync";

export function MonthBudget() {
  const status = useAsync(() => budgetStatus(), []);
  const value = status.value && !isErrorEnvelope(status.value) ? status.value : null;
  if (!value) return null;
  const { spent, budget, remaining } = value.total;
  const [, month] = value.month.split("-").map(Number);
  if (budget === null) {
    return (
      <p className="month-budget hint" data-testid="month-budget">
        {month}月の支出 {formatYen(spent)}（<Link to="/budgets">予算を設定</Link>）
      </p>
    );
  }
  const level = budgetLevel(spent, budget);
  return (
    <p className={`month-budget budget-${level}`} data-testid="month-budget" data-level={level}>
      {month}月の支出 {formatYen(spent)} / 予算 {formatYen(budget)}
      <span className="budget-state">
        {" "}
        {(remaining ?? 0) >= 0 ? `（残り ${formatYen(remaining ?? 0)}）` : `（${formatYen(-(remaining ?? 0))} 超過）`}
      </span>
    </p>
  );
}
