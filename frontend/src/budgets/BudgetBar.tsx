// One budget line as a bar: spent against the budget, coloured by how much of it is used, with
// what is left and where the month is heading at its current pace.

import type { BudgetLine } from "./budgetsApi";
import { budgetLevel } from "./budgets";
import { formatYen } from "../lib/format";
import "./budgets.css";

const STATE_TEXT = { ok: "", near: "予算の 80% を超えました", over: "予算を超えています" } as const;

export function BudgetBar({ label, line, testId }: { label: string; line: BudgetLine; testId?: string }) {
  if (line.budget === null) return null;
  const level = budgetLevel(line.spent, line.budget);
  const width = line.budget > 0 ? Math.min(100, Math.max(0, (line.spent / line.budget) * 100)) : line.spent > 0 ? 100 : 0;
  const percent = line.usedPercent === null ? "" : `${line.usedPercent}%`;
  const remaining = line.remaining ?? 0;
  return (
    <li className={`budget-row budget-${level}`} data-testid={testId} data-level={level}>
      <div className="budget-head">
        <strong>{label}</strong>
        <span className="budget-figures">
          {formatYen(line.spent)} / {formatYen(line.budget)}
          {percent && `（${percent}）`}
        </span>
      </div>
      <div className="budget-track" role="meter" aria-label={`${label}の予算の使用率`} aria-valuemin={0}
        aria-valuemax={100} aria-valuenow={Math.round(width)} aria-valuetext={percent || formatYen(line.spent)}>
        <div className="budget-fill" style={{ width: `${width}%` }} />
      </div>
      <p className="hint">
        {remaining >= 0 ? `残り ${formatYen(remaining)}` : `${formatYen(-remaining)} 超過`}
        {" ・ 月末の見込み "}
        {formatYen(line.projected)}
        {STATE_TEXT[level] && <span className="budget-state">{` ・ ${STATE_TEXT[level]}`}</span>}
      </p>
    </li>
  );
}
