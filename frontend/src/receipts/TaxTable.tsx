// 内税 or 外税, and the 外税 tax table: one row per rate with its taxable amount and tax, rows
// added for a missing rate or computed from the items.

import { emptyTax, type Draft, type DraftTax } from "./draft";
import { missingRate } from "./draftFollow";
import { parseInteger } from "../lib/format";
import { suggestTaxBands } from "./sums";
import { FieldMessage } from "./FieldMessage";
import { MessageText } from "../lib/MessageText";

interface Props {
  draft: Draft;
  set: (update: (d: Draft) => Draft) => void;
  errors: Record<string, string>;
  warnings: Record<string, string[]>;
}

export function TaxTable({ draft, set, errors, warnings }: Props) {
  const setTax = (index: number, change: Partial<DraftTax>) =>
    set((d) => ({ ...d, tax: d.tax.map((entry, i) => (i === index ? { ...entry, ...change } : entry)) }));
  const showTaxTable = draft.taxStyle === "外税" || draft.tax.length > 0;
  return (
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
  );
}
