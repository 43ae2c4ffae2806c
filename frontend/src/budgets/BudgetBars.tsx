// 集計's budget panel: the month's budget bars, one per category with a budget and one for the
// whole month. The spending per category is 集計's own tax-included category figure.

import { budgetStatus } from "./budgetsApi";
import { isErrorEnvelope } from "../api/types";
import { errorText } from "../lib/messages";
import { Link } from "../router";
import { BudgetBar } from "./BudgetBar";
import { Empty, ErrorMessage, Loading } from "../lib/Status";
import { useAsync } from "../lib/useAsync";

export function BudgetBars({ month }: { month: string }) {
  const status = useAsync(() => budgetStatus(month), [month]);
  const value = status.value && !isErrorEnvelope(status.value) ? status.value : null;
  const none = value && value.categories.length === 0 && value.total.budget === null;
  return (
    <>
      {status.loading && !status.value && <Loading />}
      {status.error && <ErrorMessage text={status.error} onRetry={status.reload} />}
      {status.value && isErrorEnvelope(status.value) && <ErrorMessage text={errorText(status.value.error)} />}
      {none && (
        <Empty>
          {month} の予算はありません。<Link to="/budgets">予算を設定する</Link>
        </Empty>
      )}
      {value && !none && (
        <>
          <ul className="budget-rows" aria-label={`${month} の予算`}>
            <BudgetBar label="月全体" line={value.total} testId="budget-bar-total" />
            {value.categories.map((line) => (
              <BudgetBar key={line.category} label={line.category} line={line} testId={`budget-bar-${line.category}`} />
            ))}
          </ul>
          <p className="hint table-note">
            分類の金額は外税の消費税を含む分類別の合計、月全体はレシートの合計です。
            {value.unbudgeted.length > 0 && ` 予算のない分類: ${value.unbudgeted.map((u) => u.category).join("、")}。`}{" "}
            <Link to="/budgets">予算を変更する</Link>
          </p>
        </>
      )}
    </>
  );
}
