// A quick look at a chosen file before it is sent for a restore: every SQLite database begins
// with these 16 bytes, so anything else (a JSON export, a photo, an empty file) is pointed out at
// once instead of after typing 復元 and uploading it. The server checks the file fully anyway.

const SQLITE_HEADER = "SQLite format 3\u0000";

export type HeaderCheck = { ok: true } | { ok: false; reason: "empty" | "not_sqlite" };

export async function checkSqliteHeader(file: Blob): Promise<HeaderCheck> {
  if (file.size === 0) return { ok: false, reason: "empty" };
  const bytes = new Uint8Array(await file.slice(0, SQLITE_HEADER.length).arrayBuffer());
  const matches = bytes.length === SQLITE_HEADER.length && [...bytes].every((b, i) => b === SQLITE_HEADER.charCodeAt(i));
  return matches ? { ok: true } : { ok: false, reason: "not_sqlite" };
}

export function headerProblemText(reason: "empty" | "not_sqlite"): string {
  return reason === "empty"
    ? "選んだファイルは空です。norimo からダウンロードしたデータベースファイル（.db）を選んでください。"
    : "選んだファイルはデータベースのファイルではありません。norimo からダウンロードしたデータベースファイル（.db）を選んでください。";
}

// A backup archive (the whole book with its photos) is a ZIP file: it begins with "PK\x03\x04".
const ZIP_HEADER = "PK\u0003\u0004";

/** The largest upload the restore takes (8 GiB); a larger file is named before it is sent. */
export const MAX_RESTORE_UPLOAD_BYTES = 8 * 1024 * 1024 * 1024;

export type RestoreFileCheck = { ok: true; kind: "database" | "backup" } | { ok: false; reason: "empty" | "not_sqlite" | "too_large" };

/** A database file or a backup archive, by their leading bytes. */
export async function checkRestoreFile(file: Blob): Promise<RestoreFileCheck> {
  if (file.size === 0) return { ok: false, reason: "empty" };
  if (file.size > MAX_RESTORE_UPLOAD_BYTES) return { ok: false, reason: "too_large" };
  const bytes = new Uint8Array(await file.slice(0, SQLITE_HEADER.length).arrayBuffer());
  const startsWith = (header: string) => bytes.length >= header.length && [...header].every((c, i) => bytes[i] === c.charCodeAt(0));
  if (startsWith(ZIP_HEADER)) return { ok: true, kind: "backup" };
  if (startsWith(SQLITE_HEADER)) return { ok: true, kind: "database" };
  return { ok: false, reason: "not_sqlite" };
}

export function restoreFileProblemText(reason: "empty" | "not_sqlite" | "too_large"): string {
  if (reason === "too_large") return "選んだファイルは大きすぎます（上限 8 GB）。";
  return reason === "empty"
    ? "選んだファイルは空です。norimo で作ったバックアップ（.zip）かデータベースファイル（.db）を選んでください。"
    : "選んだファイルはデータベースのファイルではありません（norimo のバックアップでもありません）。norimo で作ったバックアップ（.zip）かデータベースファイル（.db）を選んでください。";
}
