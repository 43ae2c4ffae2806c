// 税率別: the period's spending at 8 % and 10 % (tax included), the tax in each and the part
// bought from qualified invoice issuers, with the receipts' remainder (discounts, rounding) so
// that the total is the receipts' total, as in the store and payment views.

import { reconcileCategories, summarizeTaxRates } from "../api/client";
import { isErrorEnvelope } from "../api/types";
import { formatYen } from "../lib/format";
import { errorText } from "../lib/messages";
import { ScrollRegion } from "../lib/ScrollRegion";
import { Empty, ErrorMessage, Loading } from "../lib/Status";
import { useAsync } from "../lib/useAsync";

export function TaxRateTable({ from, to }: { from: string; to: string }) {
  const bands = useAsync(() => summarizeTaxRates(from || undefined, to || undefined), [from, to]);
  const parts = useAsync(() => reconcileCategories(from || undefined, to || undefined), [from, to]);
  if (bands.error) return <ErrorMessage text={bands.error} onRetry={bands.reload} />;
  if (parts.error) return <ErrorMessage text={parts.error} onRetry={parts.reload} />;
  if (!bands.value || !parts.value) return <Loading />;
  if (isErrorEnvelope(bands.value)) return <ErrorMessage text={errorText(bands.value.error)} />;
  const groups = bands.value;
  if (parts.value.receiptCount === 0) return <Empty>この期間に税率別に集計するレシートはありません。</Empty>;
  const bandsTotal = groups.reduce((sum, g) => sum + g.total, 0);
  const remainder = parts.value.receiptTotal - bandsTotal;
  return (
    <>
      <ScrollRegion label="税率別の表">
        <table className="tax-rate-table" data-testid="tax-rate-table">
          <thead>
            <tr>
              <th scope="col">税率</th>
              <th scope="col" className="num">税込合計</th>
              <th scope="col" className="num">消費税</th>
              <th scope="col" className="num">うち適格請求書（T番号あり）</th>
              <th scope="col" className="num">件数</th>
            </tr>
          </thead>
          <tbody>
            {groups.map((g) => (
              <tr key={g.key} data-rate={g.key}>
                <td>{g.key === "8%" ? "8%（軽減税率）" : "10%"}</td>
                <td className="num">{formatYen(g.total)}</td>
                <td className="num">{formatYen(g.tax)}</td>
                <td className="num">{formatYen(g.qualifiedTotal)}</td>
                <td className="num">{g.count}</td>
              </tr>
            ))}
            {remainder !== 0 && (
              <tr className="remainder">
                <td>値引き・端数など（品目と税に現れない差額）</td>
                <td className="num">{formatYen(remainder)}</td>
                <td></td>
                <td></td>
                <td className="num">{parts.value.difference.count}</td>
              </tr>
            )}
          </tbody>
          <tfoot>
            <tr>
              <th scope="row">合計</th>
              <td className="num" data-testid="tax-rate-total">{formatYen(parts.value.receiptTotal)}</td>
              <td className="num">{formatYen(groups.reduce((sum, g) => sum + g.tax, 0))}</td>
              <td className="num">{formatYen(groups.reduce((sum, g) => sum + g.qualifiedTotal, 0))}</td>
              <td className="num">{parts.value.receiptCount}</td>
            </tr>
          </tfoot>
        </table>
      </ScrollRegion>
      <p className="hint table-note">
        内税のレシートの消費税は税込額から計算した目安（税率ごとに切り捨て）、外税はレシートに印字された税額です。軽減税率の印のない品目は 10% に数えます。
      </p>
    </>
  );
}
