// The live sums of the form: the items' sum, the tax, the total they make, and how far the
// typed total and payment are from it.

import { useMemo } from "react";
import type { Draft } from "./draft";
import { formatYen, formatYenDelta, parseInteger } from "../lib/format";
import { computeSums } from "./sums";

export function SumsBar({ draft }: { draft: Draft }) {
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
  return (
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
  );
}
