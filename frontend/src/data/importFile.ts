// Reads a JSON export file for import. The API refuses a body whose members have the wrong types
// outright, so those are caught here with a message the user can act on; the receipts themselves
// are judged by the server, one result per receipt.

import type { ImportBody } from "../api/client";

export type ImportPreparation = { ok: true; body: ImportBody } | { ok: false; message: string };

export function prepareImport(text: string, allowWarnings: boolean): ImportPreparation {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { ok: false, message: "JSON として読み取れないファイルです。" };
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) {
    return { ok: false, message: "書き出しファイルの形式ではありません（JSON オブジェクトではありません）。" };
  }
  const envelope = parsed as Record<string, unknown>;
  const version = envelope.version ?? null;
  if (version !== null && typeof version !== "string") {
    return { ok: false, message: `対応していない書き出しデータのバージョンです（version: ${JSON.stringify(version)}）。` };
  }
  const receipts = envelope.receipts;
  if (receipts === undefined || receipts === null) {
    return { ok: false, message: "書き出しファイルにレシート（receipts）がありません。" };
  }
  if (!Array.isArray(receipts)) {
    return { ok: false, message: "書き出しファイルの receipts が配列ではありません。" };
  }
  const list = receipts as unknown[];
  const bad = list.findIndex((r) => typeof r !== "object" || r === null || Array.isArray(r));
  if (bad >= 0) {
    return { ok: false, message: `receipts の ${bad + 1} 件目がレシートの形式（オブジェクト）ではありません。` };
  }
  const body: ImportBody = { version, receipts: list, allowWarnings };
  // Further purchases of one store, date, time and total, as the export lists them; the server
  // judges the entries.
  if (Array.isArray(envelope.separatePurchases)) {
    body.separatePurchases = envelope.separatePurchases as { index: number; purchase: number }[];
  }
  if (typeof envelope.exportedAt === "string") body.exportedAt = envelope.exportedAt;
  return { ok: true, body };
}
