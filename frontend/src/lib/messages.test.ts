import { describe, expect, it } from "vitest";
import {
  ERROR_CODE_TEXT,
  fieldErrorsFor,
  registerOutcome,
  restoreOutcome,
  saveExportOutcome,
  splitErrorText,
  storeMergeOutcome,
  updateOutcome,
  warningField,
} from "./messages";

describe("error codes", () => {
  const codes = [
    "not_found", "empty_patch", "unknown_field", "invalid_patch", "invalid_items_patch", "index_out_of_range",
    "duplicate_remove_index", "invalid_tax_rate", "duplicate_tax_rate", "tax_required_for_gaizei",
    "tax_style_change_requires_tax", "validation_error", "too_many_items", "invalid_group_by", "store_conflict",
    "store_in_use", "merge_self", "invalid_payload", "unsupported_version", "no_file_uploaded", "db_too_large",
    "invalid_sqlite_file", "invalid_norimo_schema", "incompatible_schema_version", "corrupted_database", "db_not_found",
  ];
  it.each(codes)("%s has a Japanese explanation", (code) => {
    expect(ERROR_CODE_TEXT[code]).toMatch(/[\u3040-\u30ff\u4e00-\u9fff]/);
  });
});

describe("fieldErrorsFor", () => {
  it("maps each validation line to its field, snake_case names as camelCase", () => {
    const fields = fieldErrorsFor({
      code: "validation_error",
      message: "- items.0.price: Input should be a valid integer [int_parsing]\n- payment.method: bad [literal_error]\n- transaction.day_of_week: x\n- whole receipt",
    });
    // Plain sentences naming the field, the server's line kept as the detail.
    expect(fields).toEqual({
      "items.0.price": "品目1の単価は整数（円などの数字）で入力してください。\nitems.0.price: Input should be a valid integer [int_parsing]",
      "payment.method": "支払方法は 現金・クレジット・PayPay・Suica・QUICPay・その他 から選んでください。\npayment.method: bad [literal_error]",
      "transaction.dayOfWeek": "x\ntransaction.day_of_week: x",
      _: "whole receipt",
    });
  });

  it.each([
    ["invalid_tax_rate", "tax[].rate は 8 または 10 のみ。受け取った値: 5", "tax"],
    ["duplicate_tax_rate", "tax に同じ rate が重複しています: [8, 8]", "tax"],
    ["tax_required_for_gaizei", "taxStyle='外税' のレシートには tax 配列の指定が必須です", "tax"],
    ["tax_style_change_requires_tax", "taxStyle を '内税' から '外税' に変更するには…", "taxStyle"],
    ["invalid_patch", "patch.store はオブジェクトを指定してください", "store"],
    ["invalid_patch", "tax は配列を指定してください", "tax"],
    ["index_out_of_range", "items.update の index=3 は範囲外 (0..2)", "items"],
    ["duplicate_remove_index", "items.remove に重複インデックスがあります: [1, 1]", "items"],
    ["not_found", "receipt rcpt_x が見つかりません", "_"],
    ["empty_patch", "patch オブジェクトが空です", "_"],
  ])("%s goes next to %s", (code, message, field) => {
    const fields = fieldErrorsFor({ code, message });
    expect(fields[field]).toContain(ERROR_CODE_TEXT[code]);
  });

  it("keeps the server message for detail", () => {
    expect(fieldErrorsFor({ code: "not_found", message: "receipt rcpt_x が見つかりません" })._).toContain("rcpt_x");
  });
});

describe("warningField", () => {
  it.each([
    ["items合計(980)とtotal(1000)が20円ズレています", "total"],
    ["items合計(1000) + tax合計(100) = 1100 と total(1000)が100円ズレています", "total"],
    ["tax_ignored_for_naizei: 内税レシートで tax が指定されていますが集計には使われません", "tax"],
    ["payment.amount(900)とtotal(1000)が一致しません", "payment.amount"],
    ["tax[rate=10].taxableAmount(998)と items[reducedTax=false]合計(1000)が2円ズレています", "tax"],
    ["transaction.date(2024-05-01)は水曜日ですが dayOfWeek=木 と矛盾します", "transaction.dayOfWeek"],
    ["更新後の状態は既存レシート rcpt_20240501_aaaaaaaa と重複します", "_"],
  ])("%s -> %s", (warning, field) => {
    expect(warningField(warning)).toBe(field);
  });
});

describe("outcomes", () => {
  it("splits a registration error text into code and message, multi-line included", () => {
    expect(splitErrorText("validation_error: - total: bad\n- store.name: missing")).toEqual({
      code: "validation_error",
      message: "- total: bad\n- store.name: missing",
    });
  });

  it.each([
    [{ index: 0, status: "ok" as const, id: "rcpt_1", warnings: [] }, "ok", "rcpt_1"],
    [{ index: 0, status: "ok" as const, id: "rcpt_1", warnings: ["w"] }, "ok", "警告を無視"],
    [{ index: 0, status: "warning" as const, warnings: ["w"] }, "warn", "まだ登録していません"],
    [{ index: 0, status: "duplicate" as const, existingId: "rcpt_0", warnings: [] }, "warn", "rcpt_0"],
    [{ index: 0, status: "error" as const, warnings: [], error: "too_many_items: receipts は最大 50 件まで" }, "error", "件数"],
  ])("registration %#", (result, tone, fragment) => {
    const outcome = registerOutcome(result);
    expect(outcome.tone).toBe(tone);
    expect(outcome.text).toContain(fragment);
  });

  it.each([
    [{ id: "r", updated: true, warnings: [], diff: { total: [1, 2] } }, "ok"],
    [{ id: "r", updated: false, warnings: ["w"], diff: { total: [1, 2] } }, "warn"],
    [{ id: "r", updated: false, warnings: [], diff: {} }, "info"],
    [{ id: "r", updated: false, error: { code: "empty_patch", message: "patch オブジェクトが空です" } }, "error"],
  ])("update %#", (result, tone) => {
    expect(updateOutcome(result).tone).toBe(tone);
  });

  it("says how many receipts a merge moved", () => {
    expect(storeMergeOutcome({ merged: true, movedReceipts: 2 }).text).toContain("2 件");
    expect(storeMergeOutcome({ merged: false, error: { code: "merge_self", message: "m" } }).tone).toBe("error");
  });

  it("reports the restore's backup, count and schema version", () => {
    const text = restoreOutcome({
      success: true,
      backupPath: "/home/u/.norimo/norimo.db.bak-20250131-090507",
      restoredFrom: "norimo.db",
      schemaVersion: 5,
      receiptCount: 12,
    }).text;
    expect(text).toContain("12 件");
    expect(text).toContain("データ形式の版 5");
    expect(text).not.toMatch(/schema version/);
    expect(text).toContain("norimo.db.bak-20250131-090507");
  });

  it.each([
    [{ ok: true, path: "/tmp/x.json" }, "ok", "/tmp/x.json"],
    [{ ok: false, cancelled: true }, "info", "キャンセル"],
    [{ ok: false, error: "Permission denied" }, "error", "Permission denied"],
  ])("save_export %#", (result, tone, fragment) => {
    const outcome = saveExportOutcome(result);
    expect(outcome.tone).toBe(tone);
    expect(outcome.text).toContain(fragment);
  });
});
