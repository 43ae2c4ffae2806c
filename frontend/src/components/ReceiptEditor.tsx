// The receipt form shared by 新規登録 and 詳細と編集: every field of a receipt, the items table,
// the 外税 tax table and the live sums. It edits a Draft and shows problems next to their fields.

import { JapaneseDateInput } from "./JapaneseDateInput";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { DOW_JA, PAYMENT_METHODS } from "../api/types";
import { emptyItem, emptyTax, type Draft, type DraftItem, type DraftTax } from "../lib/draft";
import { followTotal, missingRate } from "../lib/draftFollow";
import { itemsPath } from "../lib/itemQuery";
import { formatYen, formatYenDelta, parseInteger, weekdayOf } from "../lib/format";
import { computeSums, suggestTaxBands } from "../lib/sums";
import { Link } from "../router";
import { MessageText } from "./MessageText";
import { useRevealAboveBar } from "./useRevealAboveBar";

export const SUGGESTED_CATEGORIES = [
  "食費", "外食", "日用品", "嗜好品", "酒類", "雑貨", "書籍", "交通費", "医療", "家賃", "住宅ローン",
  "マンション管理費", "水道代", "電気代", "ガス代", "電話代", "教育費", "被服費", "駐車場代", "ガソリン代",
];

interface Props {
  draft: Draft;
  onChange: (draft: Draft) => void;
  /** Problems by field key ("store.name", "items.0.price", "tax", "_" for the whole receipt). */
  errors: Record<string, string>;
  /** Warnings by field key. */
  warnings: Record<string, string[]>;
  categories: string[];
  readOnlyInfo?: ReactNode;
  /** Puts the cursor into the store name when the editor appears (a new receipt). */
  autoFocus?: boolean;
}

function FieldMessage({ id, error, warnings }: { id: string; error?: string; warnings?: string[] }) {
  if (!error && (!warnings || warnings.length === 0)) return null;
  return (
    <span id={id} className="field-messages">
      {error && (
        <span className="field-error">
          <MessageText text={error} />
        </span>
      )}
      {warnings?.map((w) => (
        <span key={w} className="field-warning">
          {w}
        </span>
      ))}
    </span>
  );
}

export function ReceiptEditor({ draft, onChange, errors, warnings, categories, readOnlyInfo, autoFocus }: Props) {
  const focusKey = useRef<string | null>(null);
  const container = useRef<HTMLDivElement>(null);
  const [touchedDow, setTouchedDow] = useState(false);
  useRevealAboveBar(container, ".sums");

  useEffect(() => {
    if (!focusKey.current) return;
    const input = container.current?.querySelector<HTMLInputElement>(`[data-focus-key="${focusKey.current}"]`);
    focusKey.current = null;
    input?.focus();
  });

  const set = (update: (d: Draft) => Draft) => onChange(update(draft));

  const field = (
    key: string,
    label: string,
    input: (props: { id: string; "aria-invalid": boolean; "aria-describedby"?: string }) => ReactNode,
    className = "",
  ) => {
    const id = `f-${key.replace(/\./g, "-")}`;
    const has = Boolean(errors[key]) || Boolean(warnings[key]?.length);
    return (
      <label className={`field ${className}`} htmlFor={id}>
        <span className="label">{label}</span>
        {input({ id, "aria-invalid": Boolean(errors[key]), "aria-describedby": has ? `${id}-msg` : undefined })}
        <FieldMessage id={`${id}-msg`} error={errors[key]} warnings={warnings[key]} />
      </label>
    );
  };

  const setItem = (index: number, change: Partial<DraftItem>) =>
    set((d) => ({ ...d, items: d.items.map((item, i) => (i === index ? { ...item, ...change } : item)) }));
  const setTax = (index: number, change: Partial<DraftTax>) =>
    set((d) => ({ ...d, tax: d.tax.map((entry, i) => (i === index ? { ...entry, ...change } : entry)) }));

  const sums = useMemo(
    () =>
      computeSums(
        draft.items.map((item) => ({
          price: parseInteger(item.price),
          quantity: item.quantity.trim() === "" ? 1 : parseInteger(item.quantity),
          reducedTax: item.reducedTax,
        })),
        draft.taxStyle,
        draft.tax.map((entry) => ({ amount: parseInteger(entry.amount) })),
        parseInteger(draft.total),
        parseInteger(draft.payment.amount),
      ),
    [draft],
  );

  const computedDow = weekdayOf(draft.transaction.date);
  const categoryOptions = useMemo(
    () => Array.from(new Set([...categories, ...SUGGESTED_CATEGORIES])),
    [categories],
  );
  const showTaxTable = draft.taxStyle === "外税" || draft.tax.length > 0;

  return (
    <div className="editor" ref={container}>
      {errors._ && (
        <div className="notice tone-error" role="alert">
          <MessageText text={errors._} />
        </div>
      )}

      <fieldset>
        <legend>店舗</legend>
        <div className="grid">
          {field("store.name", "店舗名", (p) => (
            <input {...p} value={draft.store.name} required autoComplete="off" autoFocus={autoFocus}
              onChange={(e) => set((d) => ({ ...d, store: { ...d.store, name: e.target.value } }))} />
          ), "wide")}
          {field("store.address", "住所", (p) => (
            <input {...p} value={draft.store.address} autoComplete="off"
              onChange={(e) => set((d) => ({ ...d, store: { ...d.store, address: e.target.value } }))} />
          ), "wide")}
          {field("store.phone", "電話番号", (p) => (
            <input {...p} value={draft.store.phone} inputMode="tel" autoComplete="off"
              onChange={(e) => set((d) => ({ ...d, store: { ...d.store, phone: e.target.value } }))} />
          ))}
          {field("store.registrationNumber", "登録番号", (p) => (
            <input {...p} value={draft.store.registrationNumber} placeholder="T1234567890123" autoComplete="off"
              onChange={(e) => set((d) => ({ ...d, store: { ...d.store, registrationNumber: e.target.value } }))} />
          ))}
        </div>
      </fieldset>

      <fieldset>
        <legend>日時</legend>
        <div className="grid">
          {field("transaction.date", "日付", (p) => (
            <JapaneseDateInput {...p} value={draft.transaction.date} required
              onChange={(date) => {
                const dow = weekdayOf(date);
                set((d) => ({
                  ...d,
                  transaction: {
                    ...d.transaction,
                    date,
                    dayOfWeek: !touchedDow && dow ? dow : d.transaction.dayOfWeek,
                  },
                }));
              }} />
          ))}
          {field("transaction.dayOfWeek", "曜日", (p) => (
            <select {...p} value={draft.transaction.dayOfWeek}
              onChange={(e) => {
                setTouchedDow(true);
                set((d) => ({ ...d, transaction: { ...d.transaction, dayOfWeek: e.target.value } }));
              }}>
              <option value="">（なし）</option>
              {DOW_JA.map((letter) => (
                <option key={letter} value={letter}>
                  {letter}
                  {letter === computedDow ? "（日付どおり）" : ""}
                </option>
              ))}
            </select>
          ))}
          {field("transaction.time", "時刻", (p) => (
            <input {...p} type="time" value={draft.transaction.time}
              onChange={(e) => set((d) => ({ ...d, transaction: { ...d.transaction, time: e.target.value } }))} />
          ))}
        </div>
      </fieldset>

      <fieldset>
        <legend>品目</legend>
        {(errors.items || warnings.items?.length) && (
          <FieldMessage id="f-items-msg" error={errors.items} warnings={warnings.items} />
        )}
        <div className="table-scroll">
          <table className="items-table">
            <thead>
              <tr>
                <th scope="col">#</th>
                <th scope="col">品名</th>
                <th scope="col" className="num">単価</th>
                <th scope="col" className="num">数量</th>
                <th scope="col">軽減(8%)</th>
                <th scope="col">分類</th>
                <th scope="col" className="num">小計</th>
                <th scope="col"><span className="sr-only">操作</span></th>
              </tr>
            </thead>
            <tbody>
              {draft.items.map((item, index) => {
                const price = parseInteger(item.price);
                const quantity = item.quantity.trim() === "" ? 1 : parseInteger(item.quantity);
                const rowErrors = ["name", "price", "quantity", "reducedTax", "category"]
                  .map((m) => errors[`items.${index}.${m}`])
                  .concat(errors[`items.${index}`] ? [errors[`items.${index}`]] : [])
                  .filter(Boolean);
                const label = `品目${index + 1}`;
                return (
                  <tr key={item.key} className={item.origIndex === null ? "added" : ""}>
                    <td className="muted">{index + 1}</td>
                    <td data-label="品名">
                      <input aria-label={`${label} 品名`} value={item.name} data-focus-key={item.key}
                        aria-invalid={Boolean(errors[`items.${index}.name`])}
                        onChange={(e) => setItem(index, { name: e.target.value })} />
                      {item.origIndex !== null && item.name.trim() !== "" && (
                        <Link to={itemsPath(item.name.trim())} className="item-search-link"
                          style={{ display: "block", marginTop: "0.2rem", fontSize: "0.78rem" }}
                          title="この品目の価格の推移と統計を見る" data-testid="item-search-link">
                          この品目を検索
                        </Link>
                      )}
                      {rowErrors.map((rowError) => (
                        <span key={rowError} className="field-error">
                          <MessageText text={rowError} />
                        </span>
                      ))}
                    </td>
                    <td className="num" data-label="単価">
                      <input aria-label={`${label} 単価`} value={item.price} inputMode="numeric" className="num"
                        aria-invalid={Boolean(errors[`items.${index}.price`])}
                        onChange={(e) => setItem(index, { price: e.target.value })} />
                    </td>
                    <td className="num" data-label="数量">
                      <input aria-label={`${label} 数量`} value={item.quantity} inputMode="numeric" className="num qty"
                        aria-invalid={Boolean(errors[`items.${index}.quantity`])}
                        onChange={(e) => setItem(index, { quantity: e.target.value })} />
                    </td>
                    <td className="center" data-label="軽減(8%)">
                      <input type="checkbox" aria-label={`${label} 軽減税率`} checked={item.reducedTax}
                        onChange={(e) => setItem(index, { reducedTax: e.target.checked })} />
                    </td>
                    <td data-label="分類">
                      <input aria-label={`${label} 分類`} value={item.category} list="category-options"
                        onChange={(e) => setItem(index, { category: e.target.value })} />
                    </td>
                    <td className="num muted" data-label="小計">
                      {price !== null && quantity !== null ? formatYen(price * quantity) : "—"}
                    </td>
                    <td>
                      <button type="button" className="icon" aria-label={`${label} を削除`} title="この行を削除"
                        onClick={() => set((d) => ({ ...d, items: d.items.filter((_, i) => i !== index) }))}>
                        ×
                      </button>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
        <datalist id="category-options">
          {categoryOptions.map((c) => (
            <option key={c} value={c} />
          ))}
        </datalist>
        <button type="button" className="secondary small"
          onClick={() => {
            const item = emptyItem();
            focusKey.current = item.key;
            set((d) => ({ ...d, items: [...d.items, item] }));
          }}>
          ＋ 品目を追加
        </button>
      </fieldset>

      <fieldset>
        <legend>合計と支払</legend>
        <div className="grid">
          {field("total", "合計（円）", (p) => (
            <input {...p} value={draft.total} inputMode="numeric" className="num" required
              onChange={(e) => set((d) => followTotal(d, e.target.value))} />
          ))}
          {field("payment.method", "支払方法", (p) => (
            <select {...p} value={draft.payment.method}
              onChange={(e) => set((d) => ({ ...d, payment: { ...d.payment, method: e.target.value } }))}>
              {!PAYMENT_METHODS.includes(draft.payment.method as never) && (
                <option value={draft.payment.method}>{draft.payment.method || "（未選択）"}</option>
              )}
              {PAYMENT_METHODS.map((m) => (
                <option key={m} value={m}>{m}</option>
              ))}
            </select>
          ))}
          {field("payment.amount", "支払金額（円）", (p) => (
            <span className="with-button">
              <input {...p} value={draft.payment.amount} inputMode="numeric" className="num" required
                onChange={(e) => set((d) => ({ ...d, payment: { ...d.payment, amount: e.target.value } }))} />
              <button type="button" className="secondary small" title="合計と同じ金額にする"
                onClick={() => set((d) => ({ ...d, payment: { ...d.payment, amount: d.total } }))}>
                合計と同額
              </button>
            </span>
          ))}
        </div>
      </fieldset>

      <fieldset>
        <legend>税</legend>
        <div className="radio-row" role="radiogroup" aria-label="税の表示">
          {["内税", "外税"].map((style) => (
            <label key={style} className="radio">
              <input type="radio" name="taxStyle" value={style} checked={draft.taxStyle === style}
                onChange={() =>
                  set((d) => ({
                    ...d,
                    taxStyle: style,
                    // 外税 starts with one row per rate; 内税 ignores the tax table, so it goes.
                    tax: style === "外税" ? (d.tax.length === 0 ? [emptyTax(8), emptyTax(10)] : d.tax) : [],
                  }))
                } />
              {style === "内税" ? "内税（価格に税込み）" : "外税（税を別に加算）"}
            </label>
          ))}
        </div>
        <FieldMessage id="f-taxStyle-msg" error={errors.taxStyle} warnings={warnings.taxStyle} />
        {showTaxTable && (
          <div className="tax-table">
            {draft.taxStyle === "内税" && (
              <p className="hint">内税のレシートでは税額表は集計に使われません。不要なら行を削除してください。</p>
            )}
            <table>
              <thead>
                <tr>
                  <th scope="col">税率</th>
                  <th scope="col" className="num">対象額</th>
                  <th scope="col" className="num">税額</th>
                  <th scope="col"><span className="sr-only">操作</span></th>
                </tr>
              </thead>
              <tbody>
                {draft.tax.map((entry, index) => (
                  <tr key={entry.key}>
                    <td>
                      <select aria-label={`税${index + 1} 税率`} value={entry.rate} className="tax-rate"
                        aria-invalid={Boolean(errors[`tax.${index}.rate`])}
                        onChange={(e) => setTax(index, { rate: e.target.value })}>
                        {entry.rate !== "8" && entry.rate !== "10" && <option value={entry.rate}>{entry.rate}</option>}
                        <option value="8">8%（軽減）</option>
                        <option value="10">10%</option>
                      </select>
                    </td>
                    <td className="num">
                      <input aria-label={`税${index + 1} 対象額`} value={entry.taxableAmount} inputMode="numeric"
                        className="num" aria-invalid={Boolean(errors[`tax.${index}.taxableAmount`])}
                        onChange={(e) => setTax(index, { taxableAmount: e.target.value })} />
                    </td>
                    <td className="num">
                      <input aria-label={`税${index + 1} 税額`} value={entry.amount} inputMode="numeric" className="num"
                        aria-invalid={Boolean(errors[`tax.${index}.amount`])}
                        onChange={(e) => setTax(index, { amount: e.target.value })} />
                    </td>
                    <td>
                      <button type="button" className="icon" aria-label={`税${index + 1} を削除`}
                        onClick={() => set((d) => ({ ...d, tax: d.tax.filter((_, i) => i !== index) }))}>
                        ×
                      </button>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
            <div className="button-row">
              <button type="button" className="secondary small"
                disabled={missingRate(draft.tax) === null}
                title={missingRate(draft.tax) === null ? "8% と 10% の行はどちらもあります" : undefined}
                onClick={() => {
                  const rate = missingRate(draft.tax);
                  if (rate !== null) set((d) => ({ ...d, tax: [...d.tax, emptyTax(rate)] }));
                }}>
                ＋ 税率の行を追加
              </button>
              <button type="button" className="secondary small" title="品目の金額から税額を計算します（1円未満切り捨て）"
                onClick={() =>
                  set((d) => ({
                    ...d,
                    tax: suggestTaxBands(
                      d.items.map((item) => ({
                        price: parseInteger(item.price),
                        quantity: item.quantity.trim() === "" ? 1 : parseInteger(item.quantity),
                        reducedTax: item.reducedTax,
                      })),
                    ).map((band) => ({
                      key: emptyTax(band.rate).key,
                      rate: String(band.rate),
                      amount: String(band.amount),
                      taxableAmount: String(band.taxableAmount),
                    })),
                  }))
                }>
                品目から計算
              </button>
            </div>
          </div>
        )}
        {Object.keys(errors)
          .filter((k) => k === "tax" || k.startsWith("tax."))
          .map((k) => (
            <span key={k} className="field-error">
              <MessageText text={errors[k]} />
            </span>
          ))}
        {warnings.tax?.map((w) => (
          <span key={w} className="field-warning">{w}</span>
        ))}
      </fieldset>

      <section className="sums" aria-label="計算" aria-live="polite">
        <dl>
          <div>
            <dt>品目合計</dt>
            <dd data-testid="sum-items">{formatYen(sums.itemsSum)}</dd>
          </div>
          {draft.taxStyle === "外税" && (
            <div>
              <dt>税額合計</dt>
              <dd data-testid="sum-tax">{formatYen(sums.taxSum)}</dd>
            </div>
          )}
          <div>
            <dt>{draft.taxStyle === "外税" ? "品目＋税" : "計算上の合計"}</dt>
            <dd>{formatYen(sums.expectedTotal)}</dd>
          </div>
          <div className={sums.difference ? "off" : "match"}>
            <dt>合計との差額</dt>
            <dd data-testid="sum-difference">
              {sums.difference === null ? "—" : sums.difference === 0 ? "一致" : formatYenDelta(sums.difference)}
            </dd>
          </div>
          {sums.paymentDifference !== null && sums.paymentDifference !== 0 && (
            <div className="off">
              <dt>支払金額と合計の差</dt>
              <dd>{formatYenDelta(sums.paymentDifference)}</dd>
            </div>
          )}
        </dl>
      </section>

      <fieldset>
        <legend>その他</legend>
        <div className="grid">
          {field("note", "メモ", (p) => (
            <textarea {...p} value={draft.note} rows={2}
              onChange={(e) => set((d) => ({ ...d, note: e.target.value }))} />
          ), "wide")}
          {field("source.image", "元画像", (p) => (
            <input {...p} value={draft.source.image}
              onChange={(e) => set((d) => ({ ...d, source: { ...d.source, image: e.target.value } }))} />
          ))}
          {field("source.bbox", "画像内の位置 (x, y, 幅, 高さ)", (p) => (
            <input {...p} value={draft.source.bbox}
              onChange={(e) => set((d) => ({ ...d, source: { ...d.source, bbox: e.target.value } }))} />
          ))}
          {field("source.detectionId", "検出ID", (p) => (
            <input {...p} value={draft.source.detectionId}
              onChange={(e) => set((d) => ({ ...d, source: { ...d.source, detectionId: e.target.value } }))} />
          ))}
        </div>
        {readOnlyInfo}
      </fieldset>
    </div>
  );
}
