// データ管理: the whole-book backup (database and photos in one file), JSON export and import,
// database download, and the restore of a backup or a database. Exports go through the desktop
// window's save dialog when the page runs inside it, and are plain downloads elsewhere.

import { useState } from "react";
import { EXPORT_BACKUP_URL, EXPORT_DB_URL, EXPORT_JSON_URL, restoreDatabase } from "../api/client";
import { isErrorEnvelope, type RestoreSuccess } from "../api/types";
import { ConfirmDialog } from "../lib/ConfirmDialog";
import { CsvExport } from "./CsvExport";
import { FilePicker } from "./FilePicker";
import { Notice } from "../lib/Status";
import { desktopBridge, downloadFrom, saveThroughBridge, type ExportKind } from "./bridge";
import { errorText, restoreOutcome, saveExportOutcome, transportText, type Outcome } from "../lib/messages";
import { checkRestoreFile, restoreFileProblemText } from "./sqliteHeader";
import { JsonImport } from "./JsonImport";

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
