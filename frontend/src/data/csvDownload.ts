// CSV downloads: fetched rather than linked, so that the page can read how many characters the
// chosen encoding could not hold (the X-Norimo-Replaced-Characters header) and say so.

import type { SaveExportResult } from "../api/types";

export type CsvDownloadResult =
  | { ok: true; fileName: string; replaced: number; savedThroughDialog?: boolean }
  | { ok: false; error: string };

/** The desktop window's save answer as a download result; null when the dialog was cancelled. */
export function csvSaveResult(result: SaveExportResult): CsvDownloadResult | null {
  if (result.ok) return { ok: true, fileName: result.path ?? "", replaced: result.replaced ?? 0, savedThroughDialog: true };
  if (result.cancelled) return null;
  return { ok: false, error: result.error ?? "保存できませんでした" };
}

/** The file name of a Content-Disposition header, or the fallback. */
export function attachmentName(disposition: string | null, fallback: string): string {
  const match = /filename="([^"]+)"/.exec(disposition ?? "");
  return match ? match[1] : fallback;
}

/** The line shown after a download. */
export function csvOutcomeText(result: CsvDownloadResult): string {
  if (!result.ok) return `CSV を書き出せませんでした: ${result.error}`;
  const saved = result.savedThroughDialog ? `${result.fileName} に保存しました。` : `${result.fileName} をダウンロードしました。`;
  if (result.replaced === 0) return saved;
  return `${saved}Shift_JIS（CP932）で表せない文字 ${result.replaced} 文字を「?」に置き換えました。`;
}

export async function downloadCsv(url: string): Promise<CsvDownloadResult> {
  let response: Response;
  try {
    response = await fetch(url);
  } catch (e) {
    return { ok: false, error: `サーバーに接続できません（${String(e)}）` };
  }
  if (!response.ok) {
    let message = `HTTP ${response.status}`;
    try {
      const body = (await response.json()) as { error?: { message?: string } };
      if (body.error?.message) message = body.error.message;
    } catch {
      // not JSON: the status says enough
    }
    return { ok: false, error: message };
  }
  const blob = await response.blob();
  const fileName = attachmentName(response.headers.get("Content-Disposition"), "norimo.csv");
  const replaced = Number(response.headers.get("X-Norimo-Replaced-Characters") ?? "0") || 0;
  const href = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = href;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(href), 60_000);
  return { ok: true, fileName, replaced };
}
