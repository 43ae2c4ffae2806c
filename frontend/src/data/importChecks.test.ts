import { describe, expect, it } from "vitest";
import { glimpseOf } from "./importRows";
import { checkRestoreFile, checkSqliteHeader } from "./sqliteHeader";

describe("import rows show the file's store, date and total", () => {
  it.each([
    [{ store: { name: "みどり商店" }, transaction: { date: "2024-05-01" }, total: 1042 }, ["みどり商店", "2024-05-01", "¥1,042"]],
    [{ store: { name: "店" }, transaction: { date: "2024-05-01" }, total: "980" }, ["店", "2024-05-01", "¥980"]],
    [{ store: { name: "" }, transaction: null, total: 1.5 }, ["—", "—", "—"]],
    [{ store: "みどり商店", transaction: { date: 20240501 } }, ["—", "—", "—"]],
    [null, ["—", "—", "—"]],
    [[1, 2], ["—", "—", "—"]],
  ])("%j", (receipt, [store, date, total]) => {
    expect(glimpseOf(receipt)).toEqual({ store, date, total });
  });
});

describe("a restore file is checked for the SQLite header first", () => {
  const header = "SQLite format 3\u0000";
  it.each([
    ["a database", new Blob([header, "rest of the page"]), { ok: true }],
    ["exactly the header", new Blob([header]), { ok: true }],
    ["an empty file", new Blob([]), { ok: false, reason: "empty" }],
    ["a JSON export", new Blob(['{"version":"1.0","receipts":[]}']), { ok: false, reason: "not_sqlite" }],
    ["a shorter file", new Blob(["SQLite"]), { ok: false, reason: "not_sqlite" }],
    ["the header in other case", new Blob(["sqlite format 3\u0000xxxx"]), { ok: false, reason: "not_sqlite" }],
  ])("%s", async (_, file, expected) => {
    expect(await checkSqliteHeader(file)).toEqual(expected);
  });
});

describe("a file to restore from is a backup archive or a database, by its leading bytes", () => {
  const header = "SQLite format 3\u0000";
  it.each([
    ["a backup archive", new Blob(["PK\u0003\u0004", "rest"]), { ok: true, kind: "backup" }],
    ["a database", new Blob([header, "rest of the page"]), { ok: true, kind: "database" }],
    ["an empty ZIP (no members)", new Blob(["PK\u0005\u0006", "x".repeat(18)]), { ok: false, reason: "not_sqlite" }],
    ["an empty file", new Blob([]), { ok: false, reason: "empty" }],
    ["a JSON export", new Blob(['{"version":"1","receipts":[]}']), { ok: false, reason: "not_sqlite" }],
  ])("%s", async (_, file, expected) => {
    expect(await checkRestoreFile(file)).toEqual(expected);
  });
});
