// レシート一覧: newest first as the API orders them, with filters and "さらに読み込む" (which
// fetches the next page and adds it below the rows already shown).

import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { filteredTotal, listReceiptRows, onMutation, type ListFilter } from "../api/client";
import { PAYMENT_METHODS, type CompactListResult, type ListedReceipt } from "../api/types";
import { MonthBudget } from "../budgets/MonthBudget";
import { CsvExport } from "../data/CsvExport";
import { Empty, ErrorMessage, Loading } from "../lib/Status";
import { useAsync } from "../lib/useAsync";
import { formatYen, parseInteger, weekdayOf } from "../lib/format";
import { transportText } from "../lib/messages";
import { dayClass, holidayName, useHolidays } from "./holidays";
import {
  EMPTY_LIST_FILTER,
  filterFromSearch,
  filterSummary,
  isReversedRange,
  REVERSED_RANGE_MESSAGE,
  searchHasFilter,
  searchWithFilter,
  type ListFilterForm,
} from "../lib/listQuery";
import { FILTER_PRESETS, presetRange } from "../lib/periods";
import { PeriodFields, type FilterPreset } from "../lib/PeriodFields";
import { Link, navigate, showSearch, useRoute } from "../router";
import { photoViewPath, THUMBNAIL_SIDE } from "./photos";

export const PAGE_SIZE = 50;

// The list's filters as typed, the amount range always present.
type FilterForm = Required<ListFilterForm>;

const EMPTY_FORM: FilterForm = { ...EMPTY_LIST_FILTER, minTotal: "", maxTotal: "" };

// The list keeps its filters, length and last rows while the user opens a receipt and comes back:
// the rows show at once and are refreshed from the API (as many as were shown, in one request).
// Any change to stored data forgets them.
let remembered: { form: FilterForm; limit: number; result: CompactListResult | null } = {
  form: EMPTY_FORM,
  limit: PAGE_SIZE,
  result: null,
};
onMutation(() => {
  remembered.result = null;
});

function toFilter(form: FilterForm): ListFilter {
  return {
    dateFrom: form.dateFrom,
    dateTo: form.dateTo,
    store: form.store.trim(),
    payment: form.payment,
    minAmount: parseInteger(form.minAmount),
    minTotal: parseInteger(form.minTotal),
    maxTotal: parseInteger(form.maxTotal),
  };
}

// The filters an address names. An older address's lower bound (min_amount, the 最低金額 field
// of before) becomes the 金額 range's lower bound, which means the same.
function formFromSearch(search: string): FilterForm {
  const named = { ...EMPTY_FORM, ...filterFromSearch(search) };
  if (named.minAmount !== "" && named.minTotal === "") return { ...named, minTotal: named.minAmount, minAmount: "" };
  return named;
}

const AMOUNT_ERROR = "金額は整数（円）で入力してください";

// The filters live in the address: one that names filters wins; a bare "/" (the menu) shows the
// filters last used, and the address is brought in line with them.
function initialForm(): FilterForm {
  return searchHasFilter(window.location.search) ? formFromSearch(window.location.search) : remembered.form;
}

function showInAddress(form: FilterForm, replace = false): void {
  showSearch(searchWithFilter(window.location.search, form), replace);
}

export function ReceiptList() {
  const [form, setForm] = useState<FilterForm>(initialForm);
  const [applied, setApplied] = useState<FilterForm>(form);
  const [limit, setLimit] = useState(remembered.limit);
  const [minAmountError, setMinAmountError] = useState<string | null>(null);
  const [rangeError, setRangeError] = useState<string | null>(null);
  const [filtersOpen, setFiltersOpen] = useState(false);
  useHolidays(); // the rows are drawn again once the holiday table is there
  const tableRef = useRef<HTMLTableSectionElement>(null);
  const list = useAsync(() => listReceiptRows(toFilter(applied), limit), [applied, limit]);
  // The sum comes in its own request so that the rows never wait for it.
  const sum = useAsync(() => filteredTotal(toFilter(applied)), [applied]);
  const [shown, setShown] = useState<CompactListResult | null>(remembered.result);
  // Pages fetched by "さらに読み込む" after the first answer, and the total they last reported.
  const [more, setMore] = useState<{ receipts: ListedReceipt[]; totalCount: number | null }>({
    receipts: [],
    totalCount: null,
  });
  const [moreState, setMoreState] = useState<{ loading: boolean; error: string | null }>({ loading: false, error: null });
  const pageGeneration = useRef(0);
  const forgetMore = () => {
    pageGeneration.current += 1;
    setMore({ receipts: [], totalCount: null });
    setMoreState({ loading: false, error: null });
  };

  useEffect(() => {
    const first = list.loading ? null : list.value;
    remembered = {
      form: applied,
      limit: Math.max(PAGE_SIZE, (first?.receipts.length ?? 0) + more.receipts.length),
      result: first && {
        ...first,
        receipts: [...first.receipts, ...more.receipts],
        totalCount: more.totalCount ?? first.totalCount,
      },
    };
  }, [applied, limit, list.loading, list.value, more]);
  // The menu's bare "/" (on arrival, or clicked while the list is shown) gets the filters in use
  // written into the address.
  const route = useRoute();
  useEffect(() => {
    if (!searchHasFilter(window.location.search)) showInAddress(applied, true);
  }, [route]);
  // Back and forward move between filter sets.
  useEffect(() => {
    const follow = () => {
      const next = formFromSearch(window.location.search);
      setForm(next);
      setShown(null);
      setLimit(PAGE_SIZE);
      forgetMore();
      setApplied(next);
      setMinAmountError(null);
      setRangeError(null);
    };
    window.addEventListener("popstate", follow);
    return () => window.removeEventListener("popstate", follow);
  }, []);
  const apply = (next: FilterForm) => {
    setShown(null);
    setLimit(PAGE_SIZE);
    forgetMore();
    setApplied(next);
    showInAddress(next);
  };
  // Keep the rows on screen while the first page is fetched again.
  useEffect(() => {
    if (list.value) setShown(list.value);
  }, [list.value]);
  // A fresh first page starts the paging anew.
  useEffect(() => {
    if (list.value) forgetMore();
  }, [list.value]);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const amountBad = [form.minAmount, form.minTotal, form.maxTotal].some(
      (text) => text.trim() !== "" && parseInteger(text) === null,
    );
    const reversed = isReversedRange(form.dateFrom, form.dateTo);
    setMinAmountError(amountBad ? AMOUNT_ERROR : null);
    setRangeError(reversed ? REVERSED_RANGE_MESSAGE : null);
    if (amountBad || reversed) return;
    // The amounts as numbers (full-width digits, commas and ¥ as typed are read), so that the
    // address and the form show what is searched.
    const plain = (text: string) => (text.trim() === "" ? "" : String(parseInteger(text)));
    const next = { ...form, minTotal: plain(form.minTotal), maxTotal: plain(form.maxTotal) };
    setForm(next);
    apply(next);
  };
  const clear = () => {
    setForm(EMPTY_FORM);
    setMinAmountError(null);
    setRangeError(null);
    apply(EMPTY_FORM);
  };
  // A period button fills both dates and applies the filters at once.
  const preset = (which: FilterPreset) => {
    const range = presetRange(which);
    const next = { ...form, dateFrom: range.from, dateTo: range.to };
    setForm(next);
    setRangeError(null);
    const amountsFine = [next.minAmount, next.minTotal, next.maxTotal].every(
      (text) => text.trim() === "" || parseInteger(text) !== null,
    );
    if (amountsFine) apply(next);
  };
  // The period button whose dates the shown list has, if any.
  const activePreset =
    FILTER_PRESETS.find((p) => {
      const range = presetRange(p);
      return applied.dateFrom === range.from && applied.dateTo === range.to;
    }) ?? null;
  const reversedNow = isReversedRange(form.dateFrom, form.dateTo);

  const onRowKey = (event: KeyboardEvent<HTMLTableRowElement>, id: string) => {
    const row = event.currentTarget;
    if (event.key === "Enter") {
      event.preventDefault();
      navigate(`/receipts/${encodeURIComponent(id)}`);
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const next = (event.key === "ArrowDown" ? row.nextElementSibling : row.previousElementSibling) as HTMLElement | null;
      next?.focus();
    }
  };

  const filtered = Object.values(applied).some((v) => v !== "");
  // While loading: the rows kept on screen (none after a filter change); then the fresh answer.
  const current = list.loading ? shown : (list.value ?? shown);
  const firstRows = current?.receipts ?? null;
  const rows: ListedReceipt[] | null = firstRows && (more.receipts.length > 0 ? [...firstRows, ...more.receipts] : firstRows);
  const totalCount = more.totalCount ?? current?.totalCount ?? null;
  // The next page starts after the rows shown; a receipt that moved up a page meanwhile (one was
  // added before it) is not shown twice.
  const loadMore = async () => {
    if (rows === null) return;
    const mine = pageGeneration.current;
    setMoreState({ loading: true, error: null });
    const answer = await listReceiptRows(toFilter(applied), PAGE_SIZE, rows.length);
    if (mine !== pageGeneration.current) return;
    if (!answer.ok) {
      setMoreState({ loading: false, error: transportText(answer.failure) });
      return;
    }
    const seen = new Set(rows.map((r) => r.id));
    setMore((m) => ({
      receipts: [...m.receipts, ...answer.value.receipts.filter((r) => !seen.has(r.id))],
      totalCount: answer.value.totalCount,
    }));
    setMoreState({ loading: false, error: null });
  };
  const totalAmount = sum.loading ? null : sum.value;

  return (
    <div className="screen">
      <header className="screen-header">
        <h1>レシート一覧</h1>
        <MonthBudget />
        <Link to="/receipts/new" className="button primary">
          ＋ 新規登録
        </Link>
      </header>

      {/* On a phone the filters fold away under one line naming those in use, so that the first
          screen shows receipts; wider windows show them always (the button is hidden there). */}
      <button type="button" className="filters-toggle" aria-expanded={filtersOpen} aria-controls="list-tools"
        onClick={() => setFiltersOpen((open) => !open)}>
        <span className="filters-toggle-label">{filtersOpen ? "絞り込みを閉じる" : "絞り込み・CSV"}</span>
        {!filtersOpen && <span className="filters-toggle-summary">{filterSummary(applied) || "条件なし"}</span>}
      </button>
      <div id="list-tools" className={filtersOpen ? "list-tools" : "list-tools folded"}>
      <form className="filters" onSubmit={submit} aria-label="絞り込み">
        <PeriodFields dateFrom={form.dateFrom} dateTo={form.dateTo}
          onDateFrom={(dateFrom) => setForm({ ...form, dateFrom })} onDateTo={(dateTo) => setForm({ ...form, dateTo })}
          onPreset={preset} invalid={reversedNow} message={rangeError ? "alert" : reversedNow ? "shown" : "hidden"}
          activePreset={activePreset} />
        <label className="field">
          <span className="label">店舗名（一部）</span>
          <input type="search" value={form.store} onChange={(e) => setForm({ ...form, store: e.target.value })} />
        </label>
        <label className="field">
          <span className="label">支払方法</span>
          <select value={form.payment} onChange={(e) => setForm({ ...form, payment: e.target.value })}>
            <option value="">すべて</option>
            {PAYMENT_METHODS.map((m) => (
              <option key={m} value={m}>{m}</option>
            ))}
          </select>
        </label>
        <div className="field amount-range" role="group" aria-label="金額">
          <span className="label">金額（円）</span>
          <span className="range-inputs">
            <input inputMode="numeric" value={form.minTotal} aria-label="金額の下限（円）" placeholder="下限"
              aria-invalid={Boolean(minAmountError)} onChange={(e) => setForm({ ...form, minTotal: e.target.value })} />
            <span aria-hidden="true">〜</span>
            <input inputMode="numeric" value={form.maxTotal} aria-label="金額の上限（円）" placeholder="上限"
              aria-invalid={Boolean(minAmountError)} onChange={(e) => setForm({ ...form, maxTotal: e.target.value })} />
          </span>
          {minAmountError && <span className="field-error" role="alert">{minAmountError}</span>}
        </div>
        <div className="filter-actions">
          <button type="submit" className="primary">絞り込む</button>
          <button type="button" className="secondary" onClick={clear}>クリア</button>
        </div>
      </form>

      <CsvExport filter={toFilter(applied)} label="この条件でCSV" />
      </div>

      {list.error && <ErrorMessage text={list.error} onRetry={list.reload} />}
      {rows === null && list.loading && <Loading />}
      {rows !== null && totalCount !== null && (
        <p className="count" aria-live="polite">
          {totalCount} 件中 {rows.length} 件を表示
          {totalAmount !== null && (
            <span className="list-total">
              {filtered ? "絞り込んだレシートの合計" : "すべてのレシートの合計"}{" "}
              <strong data-testid="list-total">{formatYen(totalAmount)}</strong>
            </span>
          )}
        </p>
      )}
      {rows !== null && rows.length === 0 && (
        <Empty>
          {filtered ? (
            "条件に合うレシートはありません。"
          ) : (
            <>
              まだレシートがありません。<Link to="/receipts/new">新規登録</Link>するか、
              <Link to="/data">データ管理</Link>から読み込んでください。
            </>
          )}
        </Empty>
      )}
      {rows !== null && rows.length > 0 && (
        <div className="table-scroll">
          <table className="receipts">
            <thead>
              <tr>
                <th scope="col">日付</th>
                <th scope="col">曜日</th>
                <th scope="col">時刻</th>
                <th scope="col">店舗</th>
                <th scope="col" className="num">合計</th>
                <th scope="col">支払</th>
                <th scope="col" className="num">品目数</th>
              </tr>
            </thead>
            <tbody ref={tableRef}>
              {rows.map((r) => {
                const dow = r.dayOfWeek ?? weekdayOf(r.date) ?? "";
                const holiday = holidayName(r.date);
                return (
                  <tr key={r.id} tabIndex={0} data-id={r.id}
                    className={`row-link dow-${dow} ${dayClass(r.date, weekdayOf(r.date) ?? dow)}`}
                    onClick={(e) => {
                      if ((e.target as HTMLElement).closest("a")) return;
                      navigate(`/receipts/${encodeURIComponent(r.id)}`);
                    }}
                    onKeyDown={(e) => onRowKey(e, r.id)}>
                    <td className="date" title={holiday ?? undefined}>{r.date}</td>
                    <td className="dow" title={holiday ?? undefined}>
                      {dow}
                      {holiday && <span className="sr-only">（{holiday}）</span>}
                    </td>
                    <td className="time">{r.time ?? ""}</td>
                    <td className="store">
                      <Link to={`/receipts/${encodeURIComponent(r.id)}`} tabIndex={-1}>
                        {r.store}
                      </Link>
                      {r.hasPhoto && (
                        <>
                          <img className="photo-thumb" src={photoViewPath(r.id, THUMBNAIL_SIDE)} alt="" loading="lazy"
                            onError={(e) => { e.currentTarget.hidden = true; }}
                            data-testid="photo-thumb" />
                          <span className="photo-mark badge" title="写真あり" data-testid="photo-mark">写真</span>
                        </>
                      )}
                    </td>
                    <td className="num amount">{formatYen(r.total)}</td>
                    <td className="payment">{r.payment}</td>
                    <td className="num items">{r.itemCount}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
      {moreState.error && <ErrorMessage text={moreState.error} onRetry={loadMore} />}
      {rows !== null && totalCount !== null && totalCount > rows.length && (
        <div className="more">
          <button type="button" className="secondary" disabled={list.loading || moreState.loading} onClick={loadMore}>
            {list.loading || moreState.loading ? "読み込み中…" : `さらに読み込む（残り ${totalCount - rows.length} 件）`}
          </button>
        </div>
      )}
    </div>
  );
}
