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
