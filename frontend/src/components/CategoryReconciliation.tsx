// The rows that make the category view add up to the receipts' total: items belong to
// categories, but the 外税 tax and what receipts hold beyond their items (discounts, rounding,
// items not entered) belong to none.

import type { CategoryReconciliation } from "../api/types";
import { formatPercent, formatYen } from "../lib/format";

export const CATEGORY_COUNT_NOTE =
  "件数について: 分類の行は、その分類の品目を含むレシートの枚数です（1枚のレシートが複数の分類に数えられることがあります）。" +
  "消費税（外税）は税額を別に加算する外税のレシート、品目合計との差は品目（と外税の税額）の合計がレシートの合計と合わないレシートの枚数です。" +
  "合計の行の件数は、この期間のレシートの枚数です。";

export function CategoryReconciliationRows({ parts, grandTotal }: { parts: CategoryReconciliation; grandTotal: number }) {
  const rows = [
    {
      label: "消費税（外税）",
      title: "外税のレシートで品目の金額に加算された税額",
      ...parts.outsideTax,
    },
    {
      label: "品目合計との差",
      title: "レシートの合計と、品目（と外税の税額）の合計との差。値引きや端数、入力されていない品目の分です",
      ...parts.difference,
    },
  ];
  return (
    <>
      {rows.map((row) => (
        <tr key={row.label} className="adjustment" title={row.title}>
          <th scope="row">{row.label}</th>
          <td className="num">{formatYen(row.total)}</td>
          <td className="num">{row.count}</td>
          <td className="num">{formatPercent(row.total, grandTotal)}</td>
        </tr>
      ))}
    </>
  );
}
