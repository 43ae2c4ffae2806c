// 予算: monthly budgets per category and for the whole month, each set from a month on until it
// is changed. Beside each field: last month's spending (集計's figure) as a hint, and the budget
// that applies when the field is left empty.

import { useEffect, useMemo, useState } from "react";
import { budgetStatus, listBudgets, replaceBudgets, type Budget } from "./budgetsApi";
import { listCategories } from "../api/client";
import { isErrorEnvelope } from "../api/types";
import { BudgetBars } from "./BudgetBars";
import "./budgets.css";
import { ErrorMessage, Loading, Notice } from "../lib/Status";
import { useAsync } from "../lib/useAsync";
import { useLeaveGuard } from "../lib/useLeaveGuard";
import { budgetKey, budgetNoteText, budgetsAfterSave, budgetsInEffect, budgetsWithRestored, isMonth, monthOf, shiftMonth } from "./budgets";
import { offerUndo } from "../lib/undo";
import { formatYen, parseInteger } from "../lib/format";
import { errorText, transportText, type Outcome } from "../lib/messages";

const WHOLE_MONTH = "";

function label(key: string): string {
  return key === WHOLE_MONTH ? "月全体" : key;
}

export function Budgets() {
  const [month, setMonth] = useState(() => monthOf(new Date()));
  const budgets = useAsync(listBudgets, []);
  const categories = useAsync(listCategories, []);
  const lastMonth = isMonth(month) ? shiftMonth(month, -1) : null;
  const hints = useAsync(() => budgetStatus(lastMonth ?? undefined), [lastMonth]);
  const [fields, setFields] = useState<Record<string, string>>({});
  const [dirty, setDirty] = useState(false);
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const leaveGuard = useLeaveGuard(dirty, "入力した予算");

  const stored: Budget[] = budgets.value?.budgets ?? [];
  const earlier = useMemo(() => budgetsInEffect(stored.filter((b) => b.fromMonth < month), month), [stored, month]);

  // The form shows the amounts that start in the chosen month; others show as the fallback.
  useEffect(() => {
    const own: Record<string, string> = {};
    for (const b of stored) if (b.fromMonth === month) own[budgetKey(b.category)] = String(b.amount);
    setFields(own);
    setDirty(false);
  }, [budgets.value, month]);

  const lastSpent = new Map<string, number>();
  if (hints.value && !isErrorEnvelope(hints.value)) {
    lastSpent.set(WHOLE_MONTH, hints.value.total.spent);
    // Items with an empty category form a group of their own, which no budget can name.
    for (const line of [...hints.value.categories, ...hints.value.unbudgeted]) {
      if (line.category !== WHOLE_MONTH) lastSpent.set(line.category, line.spent);
    }
  }
  const keys = [WHOLE_MONTH];
  for (const key of [...(Array.isArray(categories.value) ? categories.value : []), ...stored.map((b) => budgetKey(b.category)), ...lastSpent.keys()]) {
    if (!keys.includes(key)) keys.push(key);
  }

  const problems: Record<string, string> = {};
  const amounts = new Map<string, number>();
  for (const key of keys) {
    const text = (fields[key] ?? "").trim();
    if (text === "") continue;
    const value = parseInteger(text);
    if (value === null || value < 0) problems[key] = "0 以上の整数（円）で入力してください";
    else amounts.set(key, value);
  }
  const canSave = isMonth(month) && Object.keys(problems).length === 0 && dirty && !busy;

  async function save() {
    setBusy(true);
    setOutcome(null);
    const answer = await replaceBudgets(budgetsAfterSave(stored, month, amounts));
    setBusy(false);
    if (!answer.ok) {
      setOutcome({ tone: "error", text: transportText(answer.failure) });
      return;
    }
    if (isErrorEnvelope(answer.value)) {
      setOutcome({ tone: "error", text: errorText(answer.value.error) });
      return;
    }
    setDirty(false);
    const notes = (answer.value.notes ?? []).map(budgetNoteText);
    setOutcome({ tone: "ok", text: [`${month} からの予算を保存しました。`, ...notes].join(" ") });
    budgets.reload();
  }

  async function remove(target: Budget) {
    setBusy(true);
    setOutcome(null);
    const answer = await replaceBudgets(stored.filter((b) => b !== target));
    setBusy(false);
    if (!answer.ok) setOutcome({ tone: "error", text: transportText(answer.failure) });
    else if (isErrorEnvelope(answer.value)) setOutcome({ tone: "error", text: errorText(answer.value.error) });
    else {
      const text = `${label(budgetKey(target.category))}の ${target.fromMonth} からの予算を削除しました。`;
      setOutcome({ tone: "ok", text });
      budgets.reload();
      offerUndo({ text, undo: () => undoRemoval(target) });
    }
  }

  // Puts a deleted budget back into the budgets as they are now.
  async function undoRemoval(target: Budget): Promise<{ ok: boolean; text: string }> {
    const now = await listBudgets();
    if (!now.ok) return { ok: false, text: transportText(now.failure) };
    const restored = budgetsWithRestored(now.value.budgets, target);
    if (!restored) return { ok: false, text: "その後に同じ月の予算が設定されたため、元に戻しませんでした。" };
    const answer = await replaceBudgets(restored);
    if (!answer.ok) return { ok: false, text: transportText(answer.failure) };
    if (isErrorEnvelope(answer.value)) return { ok: false, text: errorText(answer.value.error) };
    setOutcome(null);
    budgets.reload();
    return { ok: true, text: "予算の削除を取り消しました。" };
  }

  return (
    <div className="screen">
      <header className="screen-header">
        <h1>予算</h1>
      </header>
      {outcome && <Notice outcome={outcome} />}
      {budgets.loading && !budgets.value && <Loading />}
      {budgets.error && <ErrorMessage text={budgets.error} onRetry={budgets.reload} />}

      <section className="panel" aria-label="月の予算">
        <h2>月の予算を設定</h2>
        <form
          onSubmit={(event) => {
            event.preventDefault();
            if (canSave) void save();
          }}
        >
          <label className="field budget-month">
            <span className="label">開始月</span>
            <input type="month" value={month} onChange={(e) => setMonth(e.target.value)} aria-describedby="budget-month-note" />
          </label>
          <p className="hint" id="budget-month-note">
            この月から、次に変更するまでの予算です。空欄の分類は、前の月からの予算がそのまま続きます。
          </p>
          {!isMonth(month) && <p className="field-error" role="alert">開始月を選んでください。</p>}
          <div role="group" aria-label="分類ごとの予算">
            {keys.map((key) => {
              const inherited = earlier.get(key);
              const spent = lastSpent.get(key);
              const id = `budget-${key === WHOLE_MONTH ? "whole" : key}`;
              return (
                <div className="budget-form-row" key={key || "whole"}>
                  <label htmlFor={id}>{label(key)}</label>
                  <input id={id} inputMode="numeric" value={fields[key] ?? ""} aria-invalid={key in problems}
                    placeholder={inherited ? `${formatYen(inherited.amount)}（${inherited.fromMonth} から）` : "予算なし"}
                    onChange={(e) => {
                      setFields({ ...fields, [key]: e.target.value });
                      setDirty(true);
                    }} />
                  <span className="hint">
                    {problems[key] ? (
                      <span className="field-error">{problems[key]}</span>
                    ) : (
                      lastMonth && `先月（${lastMonth}）の支出 ${formatYen(spent ?? 0)}`
                    )}
                  </span>
                </div>
              );
            })}
          </div>
          <div className="actions">
            <button type="submit" className="primary" disabled={!canSave}>
              {busy ? "保存中…" : "予算を保存"}
            </button>
          </div>
        </form>
      </section>

      {isMonth(month) && (
        <section className="panel" aria-label={`${month} の予算の状況`}>
          <h2>{month} の状況</h2>
          <BudgetBars key={`${month}-${stored.length}-${JSON.stringify(stored)}`} month={month} />
        </section>
      )}

      <section className="panel" aria-label="設定した予算の一覧">
        <h2>設定した予算</h2>
        {stored.length === 0 ? (
          <p className="status empty">まだ予算はありません。</p>
        ) : (
          <div className="table-scroll">
            <table className="summary-table compact">
              <thead>
                <tr>
                  <th scope="col">分類</th>
                  <th scope="col" className="num">金額</th>
                  <th scope="col">開始月</th>
                  <th scope="col"><span className="sr-only">操作</span></th>
                </tr>
              </thead>
              <tbody>
                {stored.map((b) => (
                  <tr key={`${budgetKey(b.category)}-${b.fromMonth}`}>
                    <td>{label(budgetKey(b.category))}</td>
                    <td className="num">{formatYen(b.amount)}</td>
                    <td>{b.fromMonth}</td>
                    <td>
                      <button type="button" className="secondary small" disabled={busy}
                        aria-label={`${label(budgetKey(b.category))}の ${b.fromMonth} からの予算を削除`}
                        onClick={() => void remove(b)}>
                        削除
                      </button>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </section>
      {leaveGuard}
    </div>
  );
}
