// 要確認: the receipts whose stored content gives consistency warnings today (those stored past a
// warning are the ones most likely misread) and receipts probably stored twice, newest first,
// each with its warnings, its notices and its photo one click away. Fixing a receipt, deleting
// one of a pair, or 「確認済みにする」 takes it off the list (the last until its content changes).

import { useState } from "react";
import { notifyMutation } from "../api/client";
import { photoViewPath, THUMBNAIL_SIDE } from "./photos";
import { listNeedingReview, markReviewed } from "./review";
import { handOverFindings } from "./reviewFindings";
import { plainNotice } from "./notices";
import { Empty, ErrorMessage, Loading } from "../lib/Status";
import { PhotoPanelReadOnly } from "./PhotoPanelReadOnly";
import { useAsync } from "../lib/useAsync";
import { MessageText } from "../lib/MessageText";
import { formatYen } from "../lib/format";
import { warningMessage, withDetail } from "../lib/plainMessages";
import { Link } from "../router";
import { PAGE_SIZE } from "./ReceiptList";

export function ReviewList() {
  const [limit, setLimit] = useState(PAGE_SIZE);
  const [open, setOpen] = useState<string | null>(null);
  const list = useAsync(() => listNeedingReview(limit), [limit]);
  const result = list.value;
  const [marking, setMarking] = useState<string | null>(null);
  const [markError, setMarkError] = useState<string | null>(null);
  const markAsReviewed = async (id: string) => {
    setMarking(id);
    setMarkError(null);
    const answer = await markReviewed(id);
    setMarking(null);
    if (!answer.ok || !answer.value.reviewed) {
      setMarkError("確認済みにできませんでした。もう一度お試しください。");
      return;
    }
    notifyMutation();
    list.reload();
  };

  return (
    <div className="screen">
      <header className="screen-header">
        <h1>要確認</h1>
      </header>
      <p className="lead">
        合計・支払額・税・曜日が合わないレシートと、同じレシートを二重に登録した可能性があるレシートです。
        写真と見比べて直すか、このままでよければ「確認済みにする」と、この一覧から外れます。
      </p>
      {list.error && <ErrorMessage text={list.error} onRetry={list.reload} />}
      {markError && <ErrorMessage text={markError} />}
      {!result && list.loading && <Loading />}
      {result && (
        <p className="count" aria-live="polite" data-testid="review-count">
          {result.totalCount} 件中 {result.receipts.length} 件を表示
        </p>
      )}
      {result && result.receipts.length === 0 && <Empty>確認が必要なレシートはありません。</Empty>}
      {result && result.receipts.length > 0 && (
        <ul className="review-list" data-testid="review-list">
          {result.receipts.map((r) => (
            <li key={r.id} className="review-item card" data-id={r.id}>
              <div className="review-head">
                {r.hasPhoto && (
                  <img className="photo-thumb" src={photoViewPath(r.id, THUMBNAIL_SIDE)} alt="" loading="lazy"
                    onError={(e) => { e.currentTarget.hidden = true; }}
                    data-testid="photo-thumb" />
                )}
                <Link to={`/receipts/${encodeURIComponent(r.id)}`}
                  onClick={() => handOverFindings(r.id, { warnings: r.warnings, notices: r.notices ?? [] })}>
                  {r.transaction.date} {r.store.name} {formatYen(r.total)}
                </Link>
                {r.hasPhoto && (
                  <button type="button" className="secondary small" aria-expanded={open === r.id}
                    onClick={() => setOpen(open === r.id ? null : r.id)}>
                    {open === r.id ? "写真を閉じる" : "写真を見る"}
                  </button>
                )}
                <button type="button" className="secondary small" data-testid="mark-reviewed"
                  disabled={marking === r.id} onClick={() => void markAsReviewed(r.id)}>
                  確認済みにする
                </button>
              </div>
              <ul className="review-warnings">
                {r.warnings.map((w, i) => (
                  <li key={i}>
                    <MessageText text={withDetail(warningMessage(w).text, warningMessage(w).detail)} />
                  </li>
                ))}
                {(r.notices ?? []).map((n, i) => (
                  <li key={`n${i}`} className="review-notice" data-code={n.code}>
                    <MessageText text={plainNotice(n).text} />
                    {n.receiptId && (
                      <> <Link to={`/receipts/${encodeURIComponent(n.receiptId)}`}>もう一方を開く</Link></>
                    )}
                  </li>
                ))}
              </ul>
              {open === r.id && (
                <div className="review-photo">
                  <PhotoPanelReadOnly receiptId={r.id} bbox={r.source?.bbox ?? null} />
                </div>
              )}
            </li>
          ))}
        </ul>
      )}
      {result && result.totalCount > result.receipts.length && (
        <div className="more">
          <button type="button" className="secondary" disabled={list.loading} onClick={() => setLimit(limit + PAGE_SIZE)}>
            {list.loading ? "読み込み中…" : `さらに読み込む（残り ${result.totalCount - result.receipts.length} 件）`}
          </button>
        </div>
      )}
    </div>
  );
}
