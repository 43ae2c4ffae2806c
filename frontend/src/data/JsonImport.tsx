// データ管理's JSON import: the file, the progress of the parts sent so far, and the result table.
// The import itself lives in importSession, so that it goes on, and is shown again as it is, when
// the user visits another screen and comes back. A note tells of an import that a reload or a
// crash stopped. A duplicate whose items differ from the stored receipt can be stored as another
// purchase from its row.

import { useState } from "react";
import { registerReceipts } from "../api/client";
import type { ReceiptBody } from "../api/types";
import { FilePicker } from "./FilePicker";
import { MessageText } from "../lib/MessageText";
import { Notice } from "../lib/Status";
import { NoticeList } from "../receipts/NoticeList";
import { glimpseOf } from "./importRows";
import {
  cancelImportSession,
  clearImportSession,
  forgetStoppedImport,
  replaceImportResult,
  startImportSession,
  stoppedImport,
  stoppedImportText,
  useImportSession,
} from "./importSession";
import { errorText, IMPORT_STATUS_TEXT, splitErrorText, transportText, warningText } from "../lib/messages";
import { warningMessage, withDetail } from "../lib/plainMessages";
import { Link } from "../router";

// Rows of the result table shown at first and added by each "さらに表示".
const RESULT_ROWS = 500;

function SeparatePurchaseButton({ index, receipt, allowWarnings }: { index: number; receipt: unknown; allowWarnings: boolean }) {
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const store = async () => {
    setBusy(true);
    const answer = await registerReceipts([receipt as ReceiptBody], allowWarnings, [0]);
    setBusy(false);
    if (!answer.ok) {
      setProblem(transportText(answer.failure));
      return;
    }
    const result = answer.value.results[0];
    if (result) replaceImportResult(index, result);
    if (result?.status === "warning") setProblem(result.warnings.map(warningText).join(" "));
  };
  return (
    <div className="separate-purchase">
      <p className="hint">品目が登録済みのレシートと違います。別の買い物なら登録できます。</p>
      <button type="button" disabled={busy} onClick={() => void store()}>
        別の買い物として登録
      </button>
      {problem && <p className="field-warning">{problem}</p>}
    </div>
  );
}

export function JsonImport() {
  const session = useImportSession();
  const [file, setFile] = useState<File | null>(null);
  const [allowWarnings, setAllowWarnings] = useState(false);
  const [shownRows, setShownRows] = useState(RESULT_ROWS);
  const stopped = stoppedImport();
  const busy = session?.busy ?? false;
  const summary = session?.summary ?? null;
  const progress = session?.progress ?? null;

  return (
    <section className="panel" aria-label="JSON の読み込み">
      <h2>JSON の読み込み</h2>
      <p className="hint">
        書き出した JSON ファイルのレシートを追加します。登録済みのレシートは「重複」として飛ばされるので、同じファイルを何度読み込んでも増えません。
      </p>
      {stopped && (
        <div className="notice warn" role="status" data-testid="import-stopped">
          <p>{stoppedImportText(stopped)}</p>
          <button type="button" onClick={forgetStoppedImport}>閉じる</button>
        </div>
      )}
      <div className="form-row">
        <FilePicker label="書き出した JSON ファイル" accept=".json,application/json" file={file} testId="import-json-file"
          onChange={(f) => {
            setFile(f);
            clearImportSession();
          }} />
        <label className="checkbox">
          <input type="checkbox" checked={allowWarnings} onChange={(e) => setAllowWarnings(e.target.checked)} />
          警告があっても登録する
        </label>
        <button type="button" className="primary" disabled={!file || busy}
          onClick={() => {
            if (!file) return;
            setShownRows(RESULT_ROWS);
            forgetStoppedImport();
            startImportSession(file, allowWarnings);
          }}>
          読み込む
        </button>
      </div>
      {session && busy && <p className="hint">読み込み中のファイル: {session.fileName}（ほかの画面に移っても読み込みは続きます）</p>}
      {progress && (
        <div className="progress" role="status" data-testid="import-progress">
          {progress.total !== null && (
            <progress max={Math.max(progress.total, 1)} value={progress.done} aria-label="読み込みの進み具合" />
          )}
          <span className="import-count">
            {progress.total === null ? "ファイルを読み取り中…" : `${progress.done} / ${progress.total} 件`}
          </span>
          <button type="button" disabled={session?.cancelling || progress.total === null} onClick={cancelImportSession}>
            {session?.cancelling ? "中止しています…" : "中止"}
          </button>
        </div>
      )}
      {session?.outcome && <Notice outcome={session.outcome} />}
      {session && summary && summary.results.length > 0 && (
        <div className="table-scroll">
          <table className="import-results">
            <thead>
              <tr>
                <th scope="col" className="num">#</th>
                <th scope="col">結果</th>
                <th scope="col">店舗</th>
                <th scope="col">日付</th>
                <th scope="col" className="num">合計</th>
                <th scope="col">登録先</th>
                <th scope="col">警告・エラー</th>
              </tr>
            </thead>
            <tbody>
              {summary.results.slice(0, shownRows).map((r) => {
                const id = r.id ?? r.existingId;
                const error = r.error ? splitErrorText(r.error) : null;
                const glimpse = glimpseOf(session.glimpses[r.index]);
                const offer = session.offers[r.index];
                return (
                  <tr key={r.index} className={`status-${r.status}`}>
                    <td className="num index" data-label="#">{r.index + 1}</td>
                    <td className="result-status" data-label="結果">{IMPORT_STATUS_TEXT[r.status] ?? r.status}</td>
                    <td className="store" data-label="店舗">{glimpse.store}</td>
                    <td className="date" data-label="日付">{glimpse.date}</td>
                    <td className="num amount" data-label="合計">{glimpse.total}</td>
                    <td className="receipt-id" data-label="登録先">
                      {id ? <Link to={`/receipts/${encodeURIComponent(id)}`}>{id}</Link> : "—"}
                    </td>
                    <td className="problems" data-label="警告・エラー">
                      {r.warnings.map((w) => (
                        <div key={w} className="field-warning">
                          <MessageText text={withDetail(warningMessage(w).text, warningMessage(w).detail)} />
                        </div>
                      ))}
                      {error && (
                        <div className="field-error pre">
                          <MessageText text={error.code ? errorText(error) : error.message} />
                        </div>
                      )}
                      <NoticeList notices={r.notices} />
                      {r.status === "duplicate" && offer !== undefined && !busy && (
                        <SeparatePurchaseButton index={r.index} receipt={offer} allowWarnings={session.allowWarnings} />
                      )}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
          {summary.results.length > shownRows && (
            <p className="hint">
              {summary.results.length} 件のうち {shownRows} 件を表示しています。{" "}
              <button type="button" onClick={() => setShownRows((n) => n + RESULT_ROWS)}>
                さらに {Math.min(RESULT_ROWS, summary.results.length - shownRows)} 件表示
              </button>
            </p>
          )}
        </div>
      )}
    </section>
  );
}
