// ゴミ箱: the deleted receipts, newest deletion first. 「元に戻す」 puts one back with its id and
// content; 「完全に削除」 removes it and its history for good, after a confirmation, and so does
// emptying the whole trash. Deleted receipts count nowhere else (lists, summaries, exports).

import { useState } from "react";
import { deleteForGood, emptyTrash, listTrash, restoreFromTrash, type TrashedReceipt } from "./historyApi";
import { ConfirmDialog } from "../lib/ConfirmDialog";
import { Empty, ErrorMessage, Loading, Notice } from "../lib/Status";
import { useAsync } from "../lib/useAsync";
import { formatTimestamp, formatYen } from "../lib/format";
import { errorText, transportText, type Outcome } from "../lib/messages";
import { Link } from "../router";

export function Trash() {
  const trash = useAsync(() => listTrash(), []);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const [busy, setBusy] = useState(false);
  const [purging, setPurging] = useState<TrashedReceipt | null>(null);
  const [emptying, setEmptying] = useState(false);
  const result = trash.value;

  const label = (r: TrashedReceipt) => `${r.store.name}（${r.transaction.date}、${formatYen(r.total)}）`;

  const restore = async (r: TrashedReceipt) => {
    setBusy(true);
    const answer = await restoreFromTrash(r.id);
    setBusy(false);
    if (!answer.ok) setOutcome({ tone: "error", text: transportText(answer.failure) });
    else if (answer.value.restored) setOutcome({ tone: "ok", text: `${label(r)} を元に戻しました。` });
    else setOutcome({ tone: "error", text: answer.value.error ? errorText(answer.value.error) : "元に戻せませんでした。" });
    trash.reload();
  };

  const purge = async () => {
    const r = purging;
    setPurging(null);
    if (!r) return;
    setBusy(true);
    const answer = await deleteForGood(r.id);
    setBusy(false);
    if (!answer.ok) setOutcome({ tone: "error", text: transportText(answer.failure) });
    else if (answer.value.deleted) setOutcome({ tone: "ok", text: `${label(r)} を完全に削除しました。` });
    else setOutcome({ tone: "error", text: answer.value.error ? errorText(answer.value.error) : "削除できませんでした。" });
    trash.reload();
  };

  const empty = async () => {
    setEmptying(false);
    setBusy(true);
    const answer = await emptyTrash();
    setBusy(false);
    if (!answer.ok) setOutcome({ tone: "error", text: transportText(answer.failure) });
    else setOutcome({ tone: "ok", text: `${answer.value.deleted} 件を完全に削除しました。` });
    trash.reload();
  };

  return (
    <div className="screen trash">
      <header className="screen-header">
        <h1>ゴミ箱</h1>
        {result && result.totalCount > 0 && (
          <button type="button" className="danger" disabled={busy} onClick={() => setEmptying(true)}>
            ゴミ箱を空にする…
          </button>
        )}
      </header>
      <p className="lead">削除したレシートです。元に戻すと、同じ内容・同じ ID で一覧に戻ります。</p>
      {outcome && <Notice outcome={outcome} />}
      {trash.error && <ErrorMessage text={trash.error} onRetry={trash.reload} />}
      {!result && trash.loading && <Loading />}
      {result && (
        <p className="count" aria-live="polite" data-testid="trash-count">
          {result.totalCount} 件
        </p>
      )}
      {result && result.receipts.length === 0 && <Empty>ゴミ箱は空です。</Empty>}
      {result && result.receipts.length > 0 && (
        <ul className="trash-list" data-testid="trash-list">
          {result.receipts.map((r) => (
            <li key={r.id} className="trash-item card" data-id={r.id}>
              <div className="trash-head">
                <span className="trash-receipt">
                  {r.transaction.date} {r.store.name} {formatYen(r.total)}
                </span>
                <span className="trash-deleted">削除: {formatTimestamp(r.deletedAt)}</span>
              </div>
              <div className="actions">
                <button type="button" className="secondary" disabled={busy} onClick={() => void restore(r)}>
                  元に戻す
                </button>
                <button type="button" className="danger" disabled={busy} onClick={() => setPurging(r)}>
                  完全に削除
                </button>
              </div>
            </li>
          ))}
        </ul>
      )}
      <p className="back"><Link to="/">レシート一覧へ</Link></p>
      <ConfirmDialog open={purging !== null} title="完全に削除しますか？" confirmLabel="完全に削除する" danger
        onConfirm={() => void purge()} onCancel={() => setPurging(null)}>
        <p>{purging ? label(purging) : ""} とその変更履歴を完全に削除します。この操作は元に戻せません。</p>
      </ConfirmDialog>
      <ConfirmDialog open={emptying} title="ゴミ箱を空にしますか？" confirmLabel="すべて完全に削除する" danger
        onConfirm={() => void empty()} onCancel={() => setEmptying(false)}>
        <p>ゴミ箱の {result?.totalCount ?? 0} 件とその変更履歴を完全に削除します。この操作は元に戻せません。</p>
      </ConfirmDialog>
    </div>
  );
}
