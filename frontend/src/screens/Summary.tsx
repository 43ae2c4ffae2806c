// 集計: spending for a period grouped by store, category or payment (chart and table), and the
// monthly trend over the same period.

import { useMemo, useState } from "react";
import { summarize, type ApiAnswer } from "../api/client";
import { isErrorEnvelope, type SummaryGroup } from "../api/types";
import { YenChart } from "../components/BarChart";
import { Empty, ErrorMessage, Loading } from "../components/Status";
import { useAsync } from "../components/useAsync";
import { formatYen } from "../lib/format";
import { errorText } from "../lib/messages";
import { monthsInRange, PERIOD_LABELS, presetRange, type DateRange, type PeriodPreset } from "../lib/periods";

const GROUPS = [
  { value: "store", label: "店舗" },
  { value: "category", label: "分類" },
  { value: "payment", label: "支払方法" },
] as const;

interface MonthTotal {
  month: string;
  total: number;
  count: number;
}

/** Monthly totals: one summary per month, grouped by payment so every receipt counts once. */
async function loadTrend(range: DateRange): Promise<ApiAnswer<MonthTotal[]>> {
  const months = monthsInRange(range);
  const answers = await Promise.all(months.map((m) => summarize("payment", m.from, m.to)));
  const totals: MonthTotal[] = [];
  for (let i = 0; i < months.length; i++) {
    const answer = answers[i];
    if (!answer.ok) return answer;
    const groups = isErrorEnvelope(answer.value) ? [] : answer.value;
    totals.push({
      month: months[i].month,
      total: groups.reduce((sum, g) => sum + g.total, 0),
      count: groups.reduce((sum, g) => sum + g.count, 0),
    });
  }
  return { ok: true, value: totals };
}

export default function Summary() {
  const [preset, setPreset] = useState<PeriodPreset>("thisMonth");
  const [custom, setCustom] = useState<DateRange>(() => presetRange("thisMonth"));
  const [groupBy, setGroupBy] = useState<string>("store");
  const range = preset === "custom" ? custom : presetRange(preset);
  const rangeValid = range.from !== "" && range.to !== "" && range.from <= range.to;

  const groups = useAsync(
    () => summarize(groupBy, range.from || undefined, range.to || undefined),
    [groupBy, range.from, range.to],
  );
  const trend = useAsync(() => loadTrend(range), [range.from, range.to]);

  const list: SummaryGroup[] | null = groups.value && !isErrorEnvelope(groups.value) ? groups.value : null;
  const labels = useMemo(() => list?.map((g) => g.key || "（空欄）") ?? [], [list]);
  const values = useMemo(() => list?.map((g) => g.total) ?? [], [list]);
  const trendLabels = useMemo(() => trend.value?.map((t) => t.month) ?? [], [trend.value]);
  const trendValues = useMemo(() => trend.value?.map((t) => t.total) ?? [], [trend.value]);
  const grandTotal = list?.reduce((sum, g) => sum + g.total, 0) ?? 0;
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
        {!rangeValid && <span className="field-error">開始日と終了日を正しく指定してください</span>}
      </p>

      <section className="panel" aria-label={`${groupLabel}別の支出`}>
        <h2>{groupLabel}別の支出</h2>
        {groups.loading && !list && <Loading />}
        {groups.error && <ErrorMessage text={groups.error} onRetry={groups.reload} />}
        {groups.value && isErrorEnvelope(groups.value) && <ErrorMessage text={errorText(groups.value.error)} />}
        {list && list.length === 0 && <Empty>この期間のレシートはありません。</Empty>}
        {list && list.length > 0 && (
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
                      <td>{g.key || "（空欄）"}</td>
                      <td className="num">{formatYen(g.total)}</td>
                      <td className="num">{g.count}</td>
                      <td className="num">{grandTotal > 0 ? `${Math.round((g.total / grandTotal) * 1000) / 10}%` : "—"}</td>
                    </tr>
                  ))}
                </tbody>
                <tfoot>
                  <tr>
                    <th scope="row">合計</th>
                    <td className="num">{formatYen(grandTotal)}</td>
                    <td></td>
                    <td></td>
                  </tr>
                </tfoot>
              </table>
            </div>
          </div>
        )}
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
                      <td>{t.month}</td>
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
