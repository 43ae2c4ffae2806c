// レシート一覧: newest first as the API orders them, with filters and "さらに読み込む".

import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { listReceipts, onMutation, type ListFilter } from "../api/client";
import { PAYMENT_METHODS, type ListResult, type ReceiptDoc } from "../api/types";
import { Empty, ErrorMessage, Loading } from "../components/Status";
import { useAsync } from "../components/useAsync";
import { formatYen, parseInteger, weekdayOf } from "../lib/format";
import { presetRange } from "../lib/periods";
import { Link, navigate } from "../router";

export const PAGE_SIZE = 50;

interface FilterForm {
  dateFrom: string;
  dateTo: string;
  store: string;
  payment: string;
  minAmount: string;
}

const EMPTY_FORM: FilterForm = { dateFrom: "", dateTo: "", store: "", payment: "", minAmount: "" };

// The list keeps its filters, length and last rows while the user opens a receipt and comes back:
// the rows show at once and are refreshed from the API. Any change to stored data forgets them.
let remembered: { form: FilterForm; limit: number; result: ListResult | null } = {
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
  };
}

export function ReceiptList() {
  const [form, setForm] = useState<FilterForm>(remembered.form);
  const [applied, setApplied] = useState<FilterForm>(remembered.form);
  const [limit, setLimit] = useState(remembered.limit);
  const [minAmountError, setMinAmountError] = useState<string | null>(null);
  const tableRef = useRef<HTMLTableSectionElement>(null);
  const list = useAsync(() => listReceipts(toFilter(applied), limit), [applied, limit]);
  const [shown, setShown] = useState<ListResult | null>(remembered.result);

  useEffect(() => {
    remembered = { form: applied, limit, result: list.loading ? null : list.value };
  }, [applied, limit, list.loading, list.value]);
  // Keep the rows on screen while "さらに読み込む" fetches the longer list.
  useEffect(() => {
    if (list.value) setShown(list.value);
  }, [list.value]);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (form.minAmount.trim() !== "" && parseInteger(form.minAmount) === null) {
      setMinAmountError("金額は整数で入力してください");
      return;
    }
    setMinAmountError(null);
    setShown(null);
    setLimit(PAGE_SIZE);
    setApplied({ ...form });
  };
  const clear = () => {
    setForm(EMPTY_FORM);
    setShown(null);
    setLimit(PAGE_SIZE);
    setApplied(EMPTY_FORM);
    setMinAmountError(null);
  };
  // A period button fills both dates and applies the filters at once.
  const preset = (which: "thisMonth" | "lastMonth" | "thisYear") => {
    const range = presetRange(which);
    const next = { ...form, dateFrom: range.from, dateTo: range.to };
    setForm(next);
    if (next.minAmount.trim() === "" || parseInteger(next.minAmount) !== null) {
      setShown(null);
      setLimit(PAGE_SIZE);
      setApplied(next);
    }
  };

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
  const rows: ReceiptDoc[] | null = current?.receipts ?? null;
  const totalCount = current?.totalCount ?? null;

  return (
    <div className="screen">
      <header className="screen-header">
        <h1>レシート一覧</h1>
        <Link to="/receipts/new" className="button primary">
          ＋ 新規登録
        </Link>
      </header>

      <form className="filters" onSubmit={submit} aria-label="絞り込み">
        <label className="field">
          <span className="label">開始日</span>
          <input type="date" value={form.dateFrom} onChange={(e) => setForm({ ...form, dateFrom: e.target.value })} />
        </label>
        <label className="field">
          <span className="label">終了日</span>
          <input type="date" value={form.dateTo} onChange={(e) => setForm({ ...form, dateTo: e.target.value })} />
        </label>
        <div className="field presets" role="group" aria-label="期間">
          <span className="label">期間</span>
          <span className="button-row">
            <button type="button" className="secondary small" onClick={() => preset("thisMonth")}>今月</button>
            <button type="button" className="secondary small" onClick={() => preset("lastMonth")}>先月</button>
            <button type="button" className="secondary small" onClick={() => preset("thisYear")}>今年</button>
          </span>
        </div>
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
        <label className="field">
          <span className="label">最低金額（円）</span>
          <input inputMode="numeric" value={form.minAmount} aria-invalid={Boolean(minAmountError)}
            onChange={(e) => setForm({ ...form, minAmount: e.target.value })} />
          {minAmountError && <span className="field-error">{minAmountError}</span>}
        </label>
        <div className="filter-actions">
          <button type="submit" className="primary">絞り込む</button>
          <button type="button" className="secondary" onClick={clear}>クリア</button>
        </div>
      </form>

      {list.error && <ErrorMessage text={list.error} onRetry={list.reload} />}
      {rows === null && list.loading && <Loading />}
      {rows !== null && totalCount !== null && (
        <p className="count" aria-live="polite">
          {totalCount} 件中 {rows.length} 件を表示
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
                const dow = r.transaction.dayOfWeek ?? weekdayOf(r.transaction.date) ?? "";
                return (
                  <tr key={r.id} tabIndex={0} data-id={r.id} className={`row-link dow-${dow}`}
                    onClick={(e) => {
                      if ((e.target as HTMLElement).closest("a")) return;
                      navigate(`/receipts/${encodeURIComponent(r.id)}`);
                    }}
                    onKeyDown={(e) => onRowKey(e, r.id)}>
                    <td>{r.transaction.date}</td>
                    <td className="dow">{dow}</td>
                    <td>{r.transaction.time ?? ""}</td>
                    <td className="store">
                      <Link to={`/receipts/${encodeURIComponent(r.id)}`} tabIndex={-1}>
                        {r.store.name}
                      </Link>
                    </td>
                    <td className="num">{formatYen(r.total)}</td>
                    <td>{r.payment.method}</td>
                    <td className="num">{r.items.length}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
      {rows !== null && totalCount !== null && totalCount > rows.length && (
        <div className="more">
          <button type="button" className="secondary" disabled={list.loading} onClick={() => setLimit(limit + PAGE_SIZE)}>
            {list.loading ? "読み込み中…" : `さらに読み込む（残り ${totalCount - rows.length} 件）`}
          </button>
        </div>
      )}
    </div>
  );
}
