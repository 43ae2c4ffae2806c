// The desktop window defines `window.norimoDesktop` before the page's scripts run; its
// `save_export(kind)` ("json", "db" or "backup", or "csv" with the CSV export's query) opens a
// native save dialog, since the window's web view saves no downloads. In a browser the object is
// absent and exports are plain downloads.

import type { SaveExportResult } from "../api/types";

export type ExportKind = "json" | "db" | "backup";

interface DesktopBridge {
  save_export(kind: ExportKind | "csv", query?: string): Promise<SaveExportResult>;
}

export function desktopBridge(): DesktopBridge | null {
  const candidate = (window as unknown as { norimoDesktop?: unknown }).norimoDesktop;
  if (candidate && typeof (candidate as DesktopBridge).save_export === "function") return candidate as DesktopBridge;
  return null;
}

/** Asks the window to save; a failing call becomes an error result rather than an exception. */
export async function saveThroughBridge(
  bridge: DesktopBridge,
  kind: ExportKind | "csv",
  csvQuery?: string,
): Promise<SaveExportResult> {
  try {
    const result = await (kind === "csv" ? bridge.save_export(kind, csvQuery ?? "") : bridge.save_export(kind));
    if (result && typeof result === "object" && typeof result.ok === "boolean") return result;
    return { ok: false, error: "デスクトップからの応答が不正です" };
  } catch (e) {
    return { ok: false, error: e instanceof Error ? e.message : String(e) };
  }
}

/** Starts a browser download of an API export. */
export function downloadFrom(url: string): void {
  const link = document.createElement("a");
  link.href = url;
  link.download = "";
  link.rel = "noopener";
  document.body.appendChild(link);
  link.click();
  link.remove();
}
