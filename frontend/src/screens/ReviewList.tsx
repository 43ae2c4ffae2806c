// 要確認: the receipts whose stored content gives consistency warnings today (those stored past a
// warning are the ones most likely misread), newest first, each with its warnings and its photo
// one click away. Fixing a receipt until it has no warnings takes it off the list.

import { useState } from "react";
import { photoViewPath, THUMBNAIL_SIDE } from "../api/photos";
import { listNeedingReview } from "../api/review";
import { Empty, ErrorMessage, Loading } from "../components/Status";
import { PhotoPanelReadOnly } from "../components/PhotoPanelReadOnly";
import { useAsync } from "../components/useAsync";
import { MessageText } from "../components/MessageText";
import { formatYen } from "../lib/format";
import { warningMessage, withDetail } from "../lib/plainMessages";
import { Link } from "../router";
import { PAGE_SIZE } from "./ReceiptList";

export function ReviewList() {
  const [limit, setLimit] = useState(PAGE_SIZE);
  const [open, setOpen] = useState<string | null>(null);
  const list = useAsync(() => listNeedingReview(limit), [limit]);
  const result = list.value;

  return (
    <div className="screen">
      <header className="screen-header">
        <h1>要確認</h1>
      </header>
      <p className="lead">
        合計・支払額・税・曜日が合わないレシートです。写真と見比べて直すと、この一覧から外れます。
      </p>
      {list.error && <ErrorMessage text={list.error} onRetry={list.reload} />}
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
                <Link to={`/receipts/${encodeURIComponent(r.id)}`}>
                  {r.transaction.date} {r.store.name} {formatYen(r.total)}
                </Link>
                {r.hasPhoto && (
                  <button type="button" className="secondary small" aria-expanded={open === r.id}
                    onClick={() => setOpen(open === r.id ? null : r.id)}>
                    {open === r.id ? "写真を閉じる" : "写真を見る"}
                  </button>
                )}
              </div>
              <ul className="review-warnings">
                {r.warnings.map((w, i) => (
                  <li key={i}>
                    <MessageText text={withDetail(warningMessage(w).text, warningMessage(w).detail)} />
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
