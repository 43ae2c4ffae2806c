// データ管理: the whole-book backup (database and photos in one file), JSON export and import,
// database download, and the restore of a backup or a database. Exports go through the desktop
// window's save dialog when the page runs inside it, and are plain downloads elsewhere.

import { useRef, useState } from "react";
import { EXPORT_BACKUP_URL, EXPORT_DB_URL, EXPORT_JSON_URL, restoreDatabase } from "../api/client";
import { isErrorEnvelope, type ImportSummary, type RestoreSuccess } from "../api/types";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { CsvExport } from "../components/CsvExport";
import { FilePicker } from "../components/FilePicker";
import { Notice } from "../components/Status";
import { desktopBridge, downloadFrom, saveThroughBridge, type ExportKind } from "../lib/bridge";
import { errorText, IMPORT_STATUS_TEXT, restoreOutcome, saveExportOutcome, splitErrorText, transportText, type Outcome } from "../lib/messages";
import { startImport, type ImportHandle } from "../lib/importInBackground";
import { countsText, emptySummary, IMPORT_PART_SIZE, unfinishedText, withPart } from "../lib/importParts";
import { glimpseOf } from "../lib/importRows";
import { warningMessage, withDetail } from "../lib/plainMessages";
import { checkRestoreFile, restoreFileProblemText } from "../lib/sqliteHeader";
import { MessageText } from "../components/MessageText";
import { Link } from "../router";

const EXPORTS: Record<ExportKind, { url: string; label: string; button: string }> = {
  backup: { url: EXPORT_BACKUP_URL, label: "バックアップ", button: "まるごとバックアップ（写真を含む）" },
  json: { url: EXPORT_JSON_URL, label: "JSON", button: "JSON で書き出す" },
  db: { url: EXPORT_DB_URL, label: "データベース", button: "データベースをダウンロード" },
};

function ExportButton({ kind, onOutcome }: { kind: ExportKind; onOutcome: (o: Outcome) => void }) {
  const [busy, setBusy] = useState(false);
  const run = async () => {
    const bridge = desktopBridge();
    if (!bridge) {
      downloadFrom(EXPORTS[kind].url);
      onOutcome({ tone: "info", text: `${EXPORTS[kind].label}のダウンロードを開始しました。ブラウザの保存先を確認してください。` });
      return;
    }
    setBusy(true);
    onOutcome({ tone: "info", text: "保存先を選んでください…" });
    onOutcome(saveExportOutcome(await saveThroughBridge(bridge, kind)));
    setBusy(false);
  };
  return (
    <button type="button" className={kind === "backup" ? "primary" : ""} disabled={busy} onClick={() => void run()}
      data-testid={`export-${kind}`}>
      {EXPORTS[kind].button}
    </button>
  );
}

// Rows of the import result table shown at first and added by each "さらに表示".
const RESULT_ROWS = 500;

function JsonImport() {
  const [file, setFile] = useState<File | null>(null);
  const [allowWarnings, setAllowWarnings] = useState(false);
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const [summary, setSummary] = useState<ImportSummary | null>(null);
  // The receipts as sent, for showing each result with its store, date and total.
  const [sent, setSent] = useState<unknown[]>([]);

  // Parts sent so far of the file's receipts (total null while the file is being read).
  const [progress, setProgress] = useState<{ done: number; total: number | null } | null>(null);
  const [cancelling, setCancelling] = useState(false);
  const [shownRows, setShownRows] = useState(RESULT_ROWS);
  const job = useRef<ImportHandle | null>(null);

  // The file is read, parsed and sent in parts in the background; results and counts come in
  // part by part, each result indexed by its receipt's position in the file.
  const run = () => {
    if (!file) return;
    setBusy(true);
    setSummary(null);
    setSent([]);
    setShownRows(RESULT_ROWS);
    setCancelling(false);
    setProgress({ done: 0, total: null });
    setOutcome({ tone: "info", text: "ファイルを読み取り中…" });
    let total = 0;
    let soFar = emptySummary();
    const glimpses: unknown[] = [];
    const finish = (o: Outcome) => {
      job.current = null;
      setBusy(false);
      setProgress(null);
      setOutcome(o);
    };
    job.current = startImport(file, allowWarnings, (message) => {
      if (message.type === "refused") {
        finish({ tone: "error", text: message.message });
      } else if (message.type === "parsed") {
        total = message.total;
        setProgress({ done: 0, total });
        setOutcome({ tone: "info", text: "読み込み中…" });
      } else if (message.type === "part") {
        soFar = withPart(soFar, message.part);
        message.glimpses.forEach((g, i) => (glimpses[message.range.start + i] = g));
        // The table shows its first rows only: it is redrawn while those come in and once at the
        // end, not for every part of a large file, which kept the page busy.
        if (message.range.start < RESULT_ROWS) {
          setSummary(soFar);
          setSent(glimpses.slice());
        }
        setProgress({ done: message.range.end, total });
      } else {
        const end = message.end;
        const s = soFar;
        setSummary(s);
        setSent(glimpses.slice());
        if (end.kind === "finished") {
          finish({
            tone: s.errors > 0 ? "error" : s.warnings > 0 ? "warn" : "ok",
            text: `読み込みが終わりました。${countsText(s)}。`,
          });
        } else if (end.kind === "cancelled") {
          finish({ tone: "warn", text: unfinishedText(end, s) });
        } else {
          const reason = end.reason.kind === "refused" ? errorText(end.reason.error) : transportText(end.reason.failure);
          // A file of one part fails as a whole: nothing of it was stored, as before parts.
          finish({ tone: "error", text: end.total <= IMPORT_PART_SIZE ? reason : unfinishedText(end, s, reason) });
        }
      }
    });
  };

  const cancel = () => {
    setCancelling(true);
    job.current?.cancel();
  };

  return (
    <section className="panel" aria-label="JSON の読み込み">
      <h2>JSON の読み込み</h2>
      <p className="hint">
        書き出した JSON ファイルのレシートを追加します。登録済みのレシートは「重複」として飛ばされるので、同じファイルを何度読み込んでも増えません。
      </p>
      <div className="form-row">
        <FilePicker label="書き出した JSON ファイル" accept=".json,application/json" file={file} testId="import-json-file"
          onChange={(f) => {
            setFile(f);
            setSummary(null);
            setOutcome(null);
          }} />
        <label className="checkbox">
          <input type="checkbox" checked={allowWarnings} onChange={(e) => setAllowWarnings(e.target.checked)} />
          警告があっても登録する
        </label>
        <button type="button" className="primary" disabled={!file || busy} onClick={run}>
          読み込む
        </button>
      </div>
      {progress && (
        <div className="progress" role="status" data-testid="import-progress">
          {progress.total !== null && (
            <progress max={Math.max(progress.total, 1)} value={progress.done} aria-label="読み込みの進み具合" />
          )}
          <span className="import-count">
            {progress.total === null ? "ファイルを読み取り中…" : `${progress.done} / ${progress.total} 件`}
          </span>
          <button type="button" disabled={cancelling || progress.total === null} onClick={cancel}>
            {cancelling ? "中止しています…" : "中止"}
          </button>
        </div>
      )}
      {outcome && <Notice outcome={outcome} />}
      {summary && summary.results.length > 0 && (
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
                const glimpse = glimpseOf(sent[r.index]);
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

function DatabaseRestore() {
  const [file, setFile] = useState<File | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [progress, setProgress] = useState<number | null>(null);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const [success, setSuccess] = useState<RestoreSuccess | null>(null);

  // The file is looked at before the user is asked to type 復元: a wrong file is named at once.
  const askToRestore = async () => {
    if (!file) return;
    const check = await checkRestoreFile(file);
    if (!check.ok) {
      setSuccess(null);
      setOutcome({ tone: "error", text: `復元できません。${restoreFileProblemText(check.reason)}` });
      return;
    }
    setOutcome(null);
    setConfirming(true);
  };

  const run = async () => {
    if (!file) return;
    setConfirming(false);
    setSuccess(null);
    setOutcome(null);
    setProgress(0);
    const answer = await restoreDatabase(file, file.name, setProgress);
    setProgress(null);
    if (!answer.ok) {
      setOutcome({ tone: "error", text: transportText(answer.failure) });
    } else if (isErrorEnvelope(answer.value)) {
      setOutcome({ tone: "error", text: `復元できませんでした。${errorText(answer.value.error)}` });
    } else {
      setSuccess(answer.value);
      setOutcome(restoreOutcome(answer.value));
    }
  };

  return (
    <section className="panel danger-zone" aria-label="データベースの復元">
      <h2>バックアップからの復元</h2>
      <p className="hint">
        「まるごとバックアップ」で作ったファイル（.zip、写真も元に戻ります）か、ダウンロードしたデータベースファイル（.db、写真は戻りません）で、今のデータをすべて置き換えます。今のデータベースと写真は自動で同じフォルダに残されます。
      </p>
      <div className="form-row">
        <FilePicker label="バックアップまたはデータベースファイル" accept=".zip,application/zip,.db,.sqlite,.sqlite3,application/vnd.sqlite3" file={file}
          testId="restore-db-file"
          onChange={(f) => {
            setFile(f);
            setOutcome(null);
            setSuccess(null);
          }} />
        <button type="button" className="danger" disabled={!file || progress !== null} onClick={() => void askToRestore()}>
          復元…
        </button>
      </div>
      {progress !== null && (
        <div className="progress" role="status">
          <progress max={1} value={progress} aria-label="アップロードの進み具合" />
          <span>{progress < 1 ? `アップロード中… ${Math.round(progress * 100)}%` : "確認と置き換え中…"}</span>
        </div>
      )}
      {outcome && <Notice outcome={outcome} />}
      {success && (
        <dl className="readonly restore-result">
          <div><dt>復元したファイル</dt><dd>{success.restoredFrom ?? "（名前なし）"}</dd></div>
          <div><dt>レシート件数</dt><dd data-testid="restore-count">{success.receiptCount}</dd></div>
          {success.photoCount !== undefined && (
            <div><dt>写真</dt><dd data-testid="restore-photo-count">{success.photoCount} 枚</dd></div>
          )}
          <div><dt>データ形式の版</dt><dd>{success.schemaVersion}</dd></div>
          <div><dt>バックアップ</dt><dd>{success.backupPath ?? "（なし）"}</dd></div>
          {success.imagesBackupPath && (
            <div><dt>以前の写真</dt><dd>{success.imagesBackupPath}</dd></div>
          )}
        </dl>
      )}
      <ConfirmDialog
        open={confirming}
        title="バックアップから復元しますか？"
        confirmLabel="置き換えて復元する"
        danger
        requireText="復元"
        onConfirm={() => void run()}
        onCancel={() => setConfirming(false)}
      >
        <p>
          今のレシート・店舗のデータ（バックアップの場合は写真も）はすべて「{file?.name}」の内容に置き換わります。置き換える前のデータベースと写真は同じフォルダに残ります。
        </p>
      </ConfirmDialog>
    </section>
  );
}

export function DataManagement() {
  const [exportOutcome, setExportOutcome] = useState<Outcome | null>(null);
  const inDesktop = desktopBridge() !== null;
  return (
    <div className="screen">
      <header className="screen-header">
        <h1>データ管理</h1>
      </header>
      <section className="panel" aria-label="書き出し">
        <h2>書き出しとバックアップ</h2>
        <p className="hint">
          {inDesktop
            ? "保存先を選ぶ画面が開きます。"
            : "ファイルはブラウザのダウンロードとして保存されます。"}
          「まるごとバックアップ」はレシートと写真をすべて一つのファイル（.zip）にまとめます。別のパソコンへの引っ越しや万一の備えにはこれを使い、下の「バックアップからの復元」で戻せます。
        </p>
        <div className="button-row">
          <ExportButton kind="backup" onOutcome={setExportOutcome} />
        </div>
        <p className="hint">
          JSON はすべてのレシートを読み込み直せる形式です。データベースのダウンロードはレシートと店舗のデータだけで、<strong>写真は含まれません</strong>。
        </p>
        <div className="button-row">
          <ExportButton kind="json" onOutcome={setExportOutcome} />
          <ExportButton kind="db" onOutcome={setExportOutcome} />
        </div>
        {exportOutcome && <Notice outcome={exportOutcome} />}
      </section>
      <section className="panel" aria-label="CSV">
        <h2>CSV（表計算・会計ソフト用）</h2>
        <p className="hint">
          すべてのレシートを CSV で書き出します。期間や店舗で絞り込むときは、レシート一覧の「この条件でCSV」を使ってください。
        </p>
        <CsvExport filter={{}} label="CSV を書き出す" />
      </section>
      <JsonImport />
      <DatabaseRestore />
    </div>
  );
}
