// The rows that make the category view add up to the receipts' total: items belong to
// categories, but the 外税 tax and what receipts hold beyond their items (discounts, rounding,
// items not entered) belong to none.

import type { CategoryReconciliation } from "../api/types";
import { formatPercent, formatYen } from "../lib/format";

export const CATEGORY_COUNT_NOTE =
  "件数について: 分類の行は、その分類の品目を含むレシートの枚数です（1枚のレシートが複数の分類に数えられることがあります）。" +
  "分類の金額は税込です（外税のレシートの消費税は、その分類の品目の金額に応じて配分しています）。" +
  "品目合計との差は品目（と外税の税額）の合計がレシートの合計と合わないレシートの枚数です。" +
  "合計の行の件数は、この期間のレシートの枚数です。";

/**
 * `groupsTotal`, when given, is the sum of the category rows with the 外税 tax already shared out
 * to them: the tax row then shows what of the rows is that tax (not added again), and the
 * difference is what the rows leave over.
 */
export function CategoryReconciliationRows({ parts, grandTotal, groupsTotal }: {
  parts: CategoryReconciliation;
  grandTotal: number;
  groupsTotal?: number;
}) {
  const difference = {
    label: "品目合計との差",
    title: "レシートの合計と、品目（と外税の税額）の合計との差。値引きや端数、入力されていない品目の分です",
    ...parts.difference,
  };
  const rows = groupsTotal !== undefined
    ? [
      {
        label: "うち消費税（外税）",
        title: "上の分類の金額に含めた、外税のレシートの税額（内数で、合計には加えません）",
        ...parts.outsideTax,
      },
      { ...difference, total: grandTotal - groupsTotal },
    ]
    : [
      {
        label: "消費税（外税）",
        title: "外税のレシートで品目の金額に加算された税額",
        ...parts.outsideTax,
      },
      difference,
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
