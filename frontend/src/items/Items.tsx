// 品目: the stored item lines searched by name (widths and case folded by the server), category,
// store and period; the statistics as a compact header (最安, 最高, 平均, 前回), the unit price over
// time with one line per store, and the hits, each linking to its receipt. "さらに読み込む" adds
// the next page to the table and to the chart.

import { useEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { listItemNames, searchItems, type ApiAnswer } from "../api/client";
import type { ItemHit, ItemSearchAnswer, ItemSearchResult } from "../api/itemTypes";
import { isErrorEnvelope } from "../api/types";
import { PriceChart } from "./PriceChart";
import { Empty, ErrorMessage, Loading } from "../lib/Status";
import { useAsync } from "../lib/useAsync";
import { useCategories } from "../lib/useCategories";
import { formatYen } from "../lib/format";
import {
  addressWithItemSearch,
  EMPTY_ITEM_SEARCH,
  hasItemCriterion,
  itemSearchFromAddress,
  toItemFilter,
  type ItemSearchForm,
} from "./itemQuery";
import { PeriodFields, type FilterPreset } from "../lib/PeriodFields";
import { isReversedRange } from "../lib/listQuery";
import { errorText, transportText } from "../lib/messages";
import { presetRange } from "../lib/periods";
import { priceSeries } from "./priceSeries";
import { Link, navigate, showSearch } from "../router";
import "./items.css";

export const ITEM_PAGE_SIZE = 100;

// The <select> value of "no category filter" (the empty value means items without a category).
const ANY_CATEGORY = "\u0000any";

function showInAddress(form: ItemSearchForm, replace = false): void {
  showSearch(addressWithItemSearch(window.location.search, form), replace);
}

function Stats({ result }: { result: ItemSearchResult }) {
  const { stats } = result;
  return (
    <dl className="item-stats" data-testid="item-stats">
      <div>
        <dt>最安</dt>
        <dd data-testid="stat-min">{formatYen(stats.minPrice)}</dd>
      </div>
      <div>
        <dt>最高</dt>
        <dd data-testid="stat-max">{formatYen(stats.maxPrice)}</dd>
      </div>
      <div>
        <dt>平均</dt>
        <dd data-testid="stat-avg">{formatYen(stats.avgPrice)}</dd>
      </div>
      <div>
        <dt>前回</dt>
        <dd data-testid="stat-last">
          {stats.lastPrice ? formatYen(stats.lastPrice.price) : "—"}
          {stats.lastPrice && (
            <span className="sub">
              {" "}
              {stats.lastPrice.date} {stats.lastPrice.store}
            </span>
          )}
        </dd>
      </div>
      <div>
        <dt>最安値の店（平均）</dt>
        <dd data-testid="stat-cheapest">{stats.cheapestStore ?? "—"}</dd>
      </div>
      <div>
        <dt>件数・数量・金額</dt>
        <dd>
          {stats.count} 件・{stats.quantity} 点・{formatYen(stats.amount)}
        </dd>
      </div>
    </dl>
  );
}

export default function Items() {
  const [form, setForm] = useState<ItemSearchForm>(() => itemSearchFromAddress(window.location.search));
  const [applied, setApplied] = useState<ItemSearchForm>(form);
  const [rangeError, setRangeError] = useState(false);
  const names = useAsync(listItemNames, []);
  const categories = useCategories();
  const searching = hasItemCriterion(applied);
  const first = useAsync<ItemSearchAnswer | null>(
    (): Promise<ApiAnswer<ItemSearchAnswer | null>> =>
      searching ? searchItems(toItemFilter(applied), ITEM_PAGE_SIZE) : Promise.resolve({ ok: true, value: null }),
    [applied],
  );
  const [more, setMore] = useState<ItemHit[]>([]);
  const [moreState, setMoreState] = useState<{ loading: boolean; error: string | null }>({ loading: false, error: null });
  const generation = useRef(0);

  useEffect(() => showInAddress(applied, true), []);
  useEffect(() => {
    const follow = () => {
      const next = itemSearchFromAddress(window.location.search);
      setForm(next);
      setApplied(next);
    };
    window.addEventListener("popstate", follow);
    return () => window.removeEventListener("popstate", follow);
  }, []);
  // A new answer starts the paging anew.
  useEffect(() => {
    generation.current += 1;
    setMore([]);
    setMoreState({ loading: false, error: null });
  }, [first.value]);

  const apply = (next: ItemSearchForm) => {
    const reversed = isReversedRange(next.dateFrom, next.dateTo);
    setRangeError(reversed);
    if (reversed) return;
    setApplied(next);
    showInAddress(next);
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    apply({ ...form });
  };
  const preset = (which: FilterPreset) => {
    const range = presetRange(which);
    const next = { ...form, dateFrom: range.from, dateTo: range.to };
    setForm(next);
    apply(next);
  };
  const clear = () => {
    setForm(EMPTY_ITEM_SEARCH);
    setRangeError(false);
    apply(EMPTY_ITEM_SEARCH);
  };

  const answer = first.value;
  const result = answer && !isErrorEnvelope(answer) ? answer : null;
  const hits = useMemo(() => (result ? [...result.items, ...more] : []), [result, more]);
  // Prices with tax, as the statistics compare them: a 外税 shop's printed price is not cheaper.
  const chart = useMemo(
    () => priceSeries(hits.map((hit) => ({ ...hit, price: hit.unitPriceWithTax ?? hit.price }))),
    [hits],
  );

  const loadMore = async () => {
    if (!result) return;
    const mine = generation.current;
    setMoreState({ loading: true, error: null });
    const next = await searchItems(toItemFilter(applied), ITEM_PAGE_SIZE, hits.length);
    if (mine !== generation.current) return;
    if (!next.ok) {
      setMoreState({ loading: false, error: transportText(next.failure) });
    } else if (isErrorEnvelope(next.value)) {
      setMoreState({ loading: false, error: errorText(next.value.error) });
    } else {
      const page = next.value.items;
      setMore((m) => [...m, ...page]);
      setMoreState({ loading: false, error: null });
    }
  };

  const nameOptions = Array.isArray(names.value) ? names.value : [];
  const categoryValue = form.category === null ? ANY_CATEGORY : form.category;

  return (
    <div className="screen">
      <header className="screen-header">
        <h1>品目</h1>
      </header>

      <form className="filters" onSubmit={submit} aria-label="品目の検索" role="search">
        <label className="field">
          <span className="label">品名（一部）</span>
          <input type="search" value={form.name} list="item-name-options" autoFocus data-testid="item-name"
            placeholder="例: 牛乳、ｺｰﾗ、coffee" onChange={(e) => setForm({ ...form, name: e.target.value })} />
          <datalist id="item-name-options">
            {nameOptions.slice(0, 500).map((name) => (
              <option key={name} value={name} />
            ))}
          </datalist>
        </label>
        <label className="field">
          <span className="label">分類</span>
          <select value={categoryValue} data-testid="item-category"
            onChange={(e) => setForm({ ...form, category: e.target.value === ANY_CATEGORY ? null : e.target.value })}>
            <option value={ANY_CATEGORY}>すべて</option>
            <option value="">未分類</option>
            {categories.map((c) => (
              <option key={c} value={c}>{c}</option>
            ))}
          </select>
        </label>
        <label className="field">
          <span className="label">店舗名（一部）</span>
          <input type="search" value={form.store} onChange={(e) => setForm({ ...form, store: e.target.value })} />
        </label>
        <PeriodFields dateFrom={form.dateFrom} dateTo={form.dateTo}
          onDateFrom={(dateFrom) => setForm({ ...form, dateFrom })} onDateTo={(dateTo) => setForm({ ...form, dateTo })}
          onPreset={preset} invalid={rangeError} message={rangeError ? "alert" : "hidden"} />
        <div className="filter-actions">
          <button type="submit" className="primary">検索</button>
          <button type="button" className="secondary" onClick={clear}>クリア</button>
        </div>
      </form>

      {!searching && <Empty>品名・分類・店舗・期間のいずれかで検索すると、価格の推移と統計が表示されます。</Empty>}
      {first.loading && !answer && searching && <Loading />}
      {first.error && <ErrorMessage text={first.error} onRetry={first.reload} />}
      {answer && isErrorEnvelope(answer) && <ErrorMessage text={errorText(answer.error)} />}
      {result && result.totalCount === 0 && <Empty>条件に合う品目はありません。</Empty>}
      {result && result.totalCount > 0 && (
        <>
          <Stats result={result} />
          <h2>単価の推移</h2>
          {hits.length < result.totalCount && (
            <p className="muted">新しい順に {hits.length} 件（全 {result.totalCount} 件）から描いています。</p>
          )}
          <PriceChart data={chart} />
          <p className="count" aria-live="polite">
            {result.totalCount} 件中 {hits.length} 件を表示
          </p>
          <div className="table-scroll">
            <table className="receipts item-hits" data-testid="item-hits">
              <thead>
                <tr>
                  <th scope="col">日付</th>
                  <th scope="col">店舗</th>
                  <th scope="col">品名</th>
                  <th scope="col" className="num">単価（税込）</th>
                  <th scope="col" className="num">数量</th>
                  <th scope="col" className="num">金額</th>
                  <th scope="col">分類</th>
                </tr>
              </thead>
              <tbody>
                {hits.map((hit, i) => (
                  <tr key={`${hit.receiptId}-${i}`} className="row-link"
                    onClick={(e) => {
                      if ((e.target as HTMLElement).closest("a")) return;
                      navigate(`/receipts/${encodeURIComponent(hit.receiptId)}`);
                    }}>
                    <td className="date">
                      {hit.date}
                      {hit.time && <span className="muted"> {hit.time}</span>}
                    </td>
                    <td className="store">{hit.store}</td>
                    <td>
                      <Link to={`/receipts/${encodeURIComponent(hit.receiptId)}`}>{hit.name}</Link>
                    </td>
                    <td className="num" data-testid="unit-price">
                      {formatYen(hit.unitPriceWithTax ?? hit.price)}
                      {hit.unitPriceWithTax !== undefined && hit.unitPriceWithTax !== hit.price && (
                        <span className="muted small"> （税抜 {formatYen(hit.price)}）</span>
                      )}
                    </td>
                    <td className="num">{hit.quantity}</td>
                    <td className="num amount">{formatYen(hit.amount)}</td>
                    <td>{hit.category || <span className="muted">未分類</span>}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          {moreState.error && <ErrorMessage text={moreState.error} onRetry={loadMore} />}
          {hits.length < result.totalCount && (
            <div className="more">
              <button type="button" className="secondary" disabled={moreState.loading} onClick={loadMore}>
                {moreState.loading ? "読み込み中…" : `さらに読み込む（残り ${result.totalCount - hits.length} 件）`}
              </button>
            </div>
          )}
        </>
      )}
    </div>
  );
}
