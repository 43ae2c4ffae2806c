// The CSV download with its kind (one row per receipt or per item) and encoding, for the
// receipts a listing filter selects.

import { useState } from "react";
import { csvExportQuery, csvExportUrl, type CsvEncoding, type CsvKind, type ListFilter } from "../api/client";
import { desktopBridge, saveThroughBridge } from "./bridge";
import { csvOutcomeText, csvSaveResult, downloadCsv } from "./csvDownload";

export function CsvExport({ filter, label }: { filter: ListFilter; label: string }) {
  const [kind, setKind] = useState<CsvKind>("receipts");
  const [encoding, setEncoding] = useState<CsvEncoding>("utf-8");
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<{ ok: boolean; text: string } | null>(null);
  const run = async () => {
    setBusy(true);
    setOutcome(null);
    // The desktop window's web view saves no downloads: its own save dialog writes the file.
    const bridge = desktopBridge();
    const result = bridge
      ? csvSaveResult(await saveThroughBridge(bridge, "csv", csvExportQuery(filter, kind, encoding).replace(/^\?/, "")))
      : await downloadCsv(csvExportUrl(filter, kind, encoding));
    if (result) setOutcome({ ok: result.ok, text: csvOutcomeText(result) });
    setBusy(false);
  };
  return (
    <div className="csv-export" role="group" aria-label="CSV の書き出し">
      <label className="field">
        <span className="label">CSV の行</span>
        <select value={kind} onChange={(e) => setKind(e.target.value as CsvKind)}>
          <option value="receipts">レシートごと</option>
          <option value="items">品目ごと</option>
        </select>
      </label>
      <label className="field">
        <span className="label">文字コード</span>
        <select value={encoding} onChange={(e) => setEncoding(e.target.value as CsvEncoding)}>
          <option value="utf-8">UTF-8（Excel 2016 以降など）</option>
          <option value="cp932">Shift_JIS（CP932、古い会計ソフトなど）</option>
        </select>
      </label>
      <button type="button" className="secondary" disabled={busy} onClick={() => void run()}>
        {busy ? "書き出し中…" : label}
      </button>
      {outcome && (
        <p className={outcome.ok ? "hint" : "field-error"} role="status" data-testid="csv-outcome">
          {outcome.text}
        </p>
      )}
    </div>
  );
}
