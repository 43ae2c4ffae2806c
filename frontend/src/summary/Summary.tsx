// 集計: spending for a period grouped by store, category or payment (chart and table), and the
// monthly trend over the same period.

import { useEffect, useMemo, useState } from "react";
import { monthlyTotals, reconcileCategories, summarize, type ApiAnswer } from "../api/client";
import { isErrorEnvelope, type CategoryReconciliation, type SummaryGroup } from "../api/types";
import { CategoryReconciliationRows, CATEGORY_COUNT_NOTE } from "./CategoryReconciliation";
import { YenChart } from "./BarChart";
import { BudgetBars } from "../budgets/BudgetBars";
import { Empty, ErrorMessage, Loading } from "../lib/Status";
import { TaxRateTable } from "./TaxRateTable";
import { useAsync } from "../lib/useAsync";
import { formatPercent, formatYen } from "../lib/format";
import { isReversedRange, listPath, REVERSED_RANGE_MESSAGE } from "../lib/listQuery";
import { trendMonths, type TrendMonth } from "./monthlyTrend";
import { byShownAmount, shownAmount } from "./summaryRows";
import { wholeMonthOf } from "../budgets/budgets";
import { errorText } from "../lib/messages";
import { addressWithSummaryChoice, summaryChoiceFromAddress, summaryRowPath } from "./summaryAddress";
import { monthsInRange, PERIOD_LABELS, presetRange, type DateRange, type PeriodPreset } from "../lib/periods";
import { Link } from "../router";

const GROUPS = [
  { value: "store", label: "店舗" },
  { value: "category", label: "分類" },
  { value: "payment", label: "支払方法" },
] as const;

/** Monthly totals in one request; months without receipts count 0 (at most the latest 36 months). */
async function loadTrend(range: DateRange): Promise<ApiAnswer<TrendMonth[]>> {
  const months = monthsInRange(range);
  if (months.length === 0) return { ok: true, value: [] };
  const answer = await monthlyTotals(months[0].from, months[months.length - 1].to);
  if (!answer.ok) return answer;
  if (isErrorEnvelope(answer.value)) {
    return { ok: false, failure: { kind: "http", status: 200, detail: errorText(answer.value.error) } };
  }
  return { ok: true, value: trendMonths(months, answer.value) };
}

// The first and last day of a month ("2024-05") within the range's bounds.
function monthStart(month: string, from: string): string {
  return `${month}-01` < from ? from : `${month}-01`;
}
function monthEnd(month: string, to: string): string {
  const [y, m] = month.split("-").map(Number);
  const last = `${month}-${String(new Date(y, m, 0).getDate()).padStart(2, "0")}`;
  return to !== "" && last > to ? to : last;
}

export default function Summary() {
  // The choice starts from the address, so that coming back from a row's list restores it.
  const [initial] = useState(() =>
    summaryChoiceFromAddress(window.location.search, { preset: "thisMonth", custom: presetRange("thisMonth"), groupBy: "store" }),
  );
  const [preset, setPreset] = useState<PeriodPreset>(initial.preset);
  const [custom, setCustom] = useState<DateRange>(initial.custom);
  const [groupBy, setGroupBy] = useState<string>(initial.groupBy);
  useEffect(() => {
    const search = addressWithSummaryChoice(window.location.search, { preset, custom, groupBy });
    if (search !== window.location.search) window.history.replaceState(null, "", `${window.location.pathname}${search}`);
  }, [preset, custom, groupBy]);
  const range = preset === "custom" ? custom : presetRange(preset);
  const rangeValid = range.from !== "" && range.to !== "" && range.from <= range.to;

  const groups = useAsync(
    () => summarize(groupBy, range.from || undefined, range.to || undefined),
    [groupBy, range.from, range.to],
  );
  const trend = useAsync(() => loadTrend(range), [range.from, range.to]);
  // The category view adds the 外税 tax and the receipts' unexplained remainder, so that its total
  // is the receipts' total as in the other views.
  const reconciliation = useAsync<CategoryReconciliation | null>(
    () =>
      groupBy === "category"
        ? reconcileCategories(range.from || undefined, range.to || undefined)
        : Promise.resolve({ ok: true as const, value: null }),
    [groupBy, range.from, range.to],
  );
  const parts = groupBy === "category" ? (reconciliation.value ?? null) : null;

  // In the order of the amount each row shows (by category, with the 外税 tax shared out).
  const list: SummaryGroup[] | null = useMemo(
    () => (groups.value && !isErrorEnvelope(groups.value) ? byShownAmount(groups.value) : null),
    [groups.value],
  );
  const labels = useMemo(() => list?.map((g) => g.key || "（空欄）") ?? [], [list]);
  // By category, the amounts include the 外税 tax shared out to each category.
  const amountOf = shownAmount;
  const values = useMemo(() => list?.map(shownAmount) ?? [], [list]);
  const trendLabels = useMemo(() => trend.value?.map((t) => t.month) ?? [], [trend.value]);
  const trendValues = useMemo(() => trend.value?.map((t) => t.total) ?? [], [trend.value]);
  const groupsTotal = list?.reduce((sum, g) => sum + amountOf(g), 0) ?? 0;
  const grandTotal = parts ? parts.receiptTotal : groupsTotal;
  // A store or payment row opens the list of its receipts within the period; a category row the
  // item lines of that category (品目).
  const rowPath = (key: string) => summaryRowPath(groupBy, key, range);
  const groupLabel = GROUPS.find((g) => g.value === groupBy)?.label ?? groupBy;

  return (
    <div className="screen">
      <header className="screen-header">
        <h1>集計</h1>
      </header>
      <div className="filters summary-controls">
        <div className="field" role="radiogroup" aria-label="期間">
          <span className="label">期間</span>
          <span className="segmented">
            {(Object.keys(PERIOD_LABELS) as PeriodPreset[]).map((p) => (
              <label key={p} className={preset === p ? "active" : ""}>
                <input type="radio" name="period" value={p} checked={preset === p}
                  onChange={() => {
                    if (p === "custom") setCustom(range);
                    setPreset(p);
                  }} />
                {PERIOD_LABELS[p]}
              </label>
            ))}
          </span>
        </div>
        {preset === "custom" && (
          <>
            <label className="field">
              <span className="label">開始日</span>
              <input type="date" value={custom.from} onChange={(e) => setCustom({ ...custom, from: e.target.value })} />
            </label>
            <label className="field">
              <span className="label">終了日</span>
              <input type="date" value={custom.to} onChange={(e) => setCustom({ ...custom, to: e.target.value })} />
            </label>
          </>
        )}
        <div className="field" role="radiogroup" aria-label="集計の単位">
          <span className="label">集計の単位</span>
          <span className="segmented">
            {GROUPS.map((g) => (
              <label key={g.value} className={groupBy === g.value ? "active" : ""}>
                <input type="radio" name="groupBy" value={g.value} checked={groupBy === g.value}
                  onChange={() => setGroupBy(g.value)} />
                {g.label}
              </label>
            ))}
          </span>
        </div>
      </div>
      <p className="count">
        {range.from} 〜 {range.to}
        {!rangeValid && (
          <span className="field-error" role="alert">
            {isReversedRange(range.from, range.to)
              ? REVERSED_RANGE_MESSAGE
              : "開始日と終了日を正しく指定してください"}
          </span>
        )}
      </p>

      <section className="panel" aria-label={`${groupLabel}別の支出`}>
        <h2>{groupLabel}別の支出</h2>
        {groups.loading && !list && <Loading />}
        {groups.error && <ErrorMessage text={groups.error} onRetry={groups.reload} />}
        {groups.value && isErrorEnvelope(groups.value) && <ErrorMessage text={errorText(groups.value.error)} />}
        {list && list.length === 0 && !(parts && parts.receiptCount > 0) && <Empty>この期間のレシートはありません。</Empty>}
        {list && (list.length > 0 || (parts !== null && parts.receiptCount > 0)) && (
          <div className="summary-layout">
            <div className="chart" style={{ height: `${Math.max(160, Math.min(list.length, 15) * 32 + 40)}px` }}>
              <YenChart kind="bar" horizontal labels={labels.slice(0, 15)} values={values.slice(0, 15)}
                label={`${groupLabel}別の支出`} />
            </div>
            <div className="table-scroll">
              <table className="summary-table">
                <thead>
                  <tr>
                    <th scope="col">{groupLabel}</th>
                    <th scope="col" className="num">合計</th>
                    <th scope="col" className="num">件数</th>
                    <th scope="col" className="num">割合</th>
                  </tr>
                </thead>
                <tbody>
                  {list.map((g) => (
                    <tr key={g.key}>
                      <td>
                        <Link to={rowPath(g.key)}
                          title={groupBy === "category" ? "この分類の品目を開く" : "この条件のレシート一覧を開く"}>
                          {g.key || "（空欄）"}
                        </Link>
                      </td>
                      <td className="num">{formatYen(amountOf(g))}</td>
                      <td className="num">{g.count}</td>
                      <td className="num">{formatPercent(amountOf(g), grandTotal)}</td>
                    </tr>
                  ))}
                  {parts && (
                    <CategoryReconciliationRows parts={parts} grandTotal={grandTotal}
                      groupsTotal={list.every((g) => g.totalWithTax !== undefined) ? groupsTotal : undefined} />
                  )}
                </tbody>
                <tfoot>
                  <tr>
                    <th scope="row">合計</th>
                    <td className="num" data-testid="summary-total">{formatYen(grandTotal)}</td>
                    <td className="num">{parts ? parts.receiptCount : groupBy === "category" ? "" : list.reduce((n, g) => n + g.count, 0)}</td>
                    <td></td>
                  </tr>
                </tfoot>
              </table>
              {groupBy === "category" && <p className="hint table-note">{CATEGORY_COUNT_NOTE}</p>}
              {reconciliation.error && <ErrorMessage text={reconciliation.error} onRetry={reconciliation.reload} />}
            </div>
          </div>
        )}
      </section>

      {rangeValid && wholeMonthOf(range.from, range.to) && (
        <section className="panel" aria-label="予算">
          <h2>予算</h2>
          <BudgetBars month={wholeMonthOf(range.from, range.to) ?? ""} />
        </section>
      )}

      <section className="panel" aria-label="税率別の支出">
        <h2>税率別</h2>
        {rangeValid && <TaxRateTable from={range.from} to={range.to} />}
      </section>

      <section className="panel" aria-label="月別の推移">
        <h2>月別の推移</h2>
        {trend.loading && !trend.value && <Loading />}
        {trend.error && <ErrorMessage text={trend.error} onRetry={trend.reload} />}
        {trend.value && trend.value.length === 0 && <Empty>期間を指定してください。</Empty>}
        {trend.value && trend.value.length > 0 && (
          <>
            <div className="chart" style={{ height: "220px" }}>
              <YenChart kind={trend.value.length > 1 ? "line" : "bar"} labels={trendLabels} values={trendValues}
                label="月別の支出" />
            </div>
            <div className="table-scroll">
              <table className="summary-table compact">
                <thead>
                  <tr>
                    <th scope="col">月</th>
                    <th scope="col" className="num">支出</th>
                    <th scope="col" className="num">レシート数</th>
                  </tr>
                </thead>
                <tbody>
                  {trend.value.map((t) => (
                    <tr key={t.month}>
                      <td>
                        <Link to={listPath({ dateFrom: monthStart(t.month, range.from), dateTo: monthEnd(t.month, range.to) })}>
                          {t.month}
                        </Link>
                      </td>
                      <td className="num">{formatYen(t.total)}</td>
                      <td className="num">{t.count}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          </>
        )}
      </section>
    </div>
  );
}
