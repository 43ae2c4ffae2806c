import { describe, expect, it } from "vitest";
import { errorText, fieldErrorsFor, warningField, warningText } from "./messages";
import { fieldLabel, splitDetail, validationProblems, validationSentence, warningMessage, withDetail } from "./plainMessages";

// The system's own words: member paths, type codes, English messages.
const INTERNAL = /[A-Za-z]+[._][A-Za-z]|\[|\]|Input|should|required|SQLite|schema|version/i;

describe("fieldLabel names fields as the form labels them", () => {
  it.each([
    ["store.name", "店舗名"],
    ["store.registration_number", "登録番号"],
    ["transaction.date", "日付"],
    ["transaction.day_of_week", "曜日"],
    ["payment.amount", "支払金額"],
    ["total", "合計"],
    ["items.0.price", "品目1の単価"],
    ["items.11.reduced_tax", "品目12の軽減税率"],
    ["items.2", "品目3"],
    ["tax.1.rate", "税2の税率"],
    ["tax.0.taxable_amount", "税1の対象額"],
    ["", "レシート"],
    ["somethingNew", "「somethingNew」"],
  ])("%s -> %s", (field, label) => {
    expect(fieldLabel(field)).toBe(label);
  });
});

describe("validation problems in plain Japanese", () => {
  // Every type code the receipt check reports, each with a field it occurs on.
  it.each([
    ["store.name", "missing", "Field required", "店舗名を入力"],
    ["store.name", "string_type", "Input should be a valid string", "店舗名は文字"],
    ["items.0.price", "int_parsing", "Input should be a valid integer, unable to parse string as an integer", "品目1の単価は整数"],
    ["total", "int_type", "Input should be a valid integer", "合計は整数"],
    ["items.1.quantity", "int_from_float", "Input should be a valid integer, got a number with a fractional part", "品目2の数量に小数"],
    ["payment.amount", "int_out_of_range", "Input should be within the signed 64-bit range", "支払金額の数が大きすぎ"],
    ["items.0.reducedTax", "bool_type", "Input should be a valid boolean", "品目1の軽減税率は「はい」か「いいえ」"],
    ["payment.method", "literal_error", "Input should be '現金', 'クレジット'", "支払方法は 現金・クレジット"],
    ["tax.0.rate", "literal_error", "Input should be 8 or 10", "税1の税率は 8%・10%"],
    ["transaction.dayOfWeek", "literal_error", "Input should be '月', ...", "曜日は 月〜日"],
    ["taxStyle", "literal_error", "Input should be '内税' or '外税'", "内税・外税 から選んで"],
    ["source.bbox", "list_type", "Input should be a valid list", "画像内の位置は一覧"],
    ["transaction.date", "date_type", "Input should be a date text in the format YYYY-MM-DD", "日付は 2024-05-01 のような日付"],
    ["transaction.date", "date_parsing", "Input should be a real calendar date", "日付はカレンダーにない日付"],
    ["transaction.date", "date_parsing", "Input should be a valid date in the format YYYY-MM-DD", "日付は 2024-05-01 のような日付"],
    ["transaction.time", "string_pattern_mismatch", "String should match pattern '^([01]\\d|2[0-3]):[0-5]\\d$'", "時刻は 00:00〜23:59"],
    ["store", "model_type", "Input should be an object (store)", "店舗の形が正しくありません"],
    ["id", "extra_forbidden", "Extra inputs are not permitted", "「id」は受け付けられない"],
    ["transaction.day_of_week", "duplicate_member", "dayOfWeek and day_of_week given", "曜日が二重に"],
    ["note", "some_new_type", "whatever", "メモの内容を確認"],
  ])("%s %s", (field, type, message, expected) => {
    const text = validationSentence(field, type, message);
    expect(text).toContain(expected);
    expect(text.replace(/「[^」]*」/g, "")).not.toMatch(INTERNAL);
  });

  it("keeps each line of the server as the problem's detail and names the field", () => {
    const problems = validationProblems(
      "- transaction.date: Input should be a real calendar date [date_parsing]\n- items.0.price: Input should be a valid integer [int_type]\n- 何か別の問題",
    );
    expect(problems).toEqual([
      {
        field: "transaction.date",
        text: "日付はカレンダーにない日付です。正しい日付を入力してください。",
        detail: "transaction.date: Input should be a real calendar date [date_parsing]",
      },
      { field: "items.0.price", text: "品目1の単価は整数（円などの数字）で入力してください。", detail: "items.0.price: Input should be a valid integer [int_type]" },
      { field: "", text: "何か別の問題", detail: "何か別の問題" },
    ]);
  });

  it("keeps a message that itself contains a colon whole, under its field", () => {
    const line = "transaction.time: String should match pattern '^([01]\\d|2[0-3]):[0-5]\\d$'";
    expect(validationProblems(`- ${line}`)).toEqual([
      { field: "transaction.time", text: "String should match pattern '^([01]\\d|2[0-3]):[0-5]\\d$'", detail: line },
    ]);
  });

  it("puts sentences next to their fields with the server's words as the detail line", () => {
    const fields = fieldErrorsFor({
      code: "validation_error",
      message: "- payment.amount: Input should be a valid integer [int_parsing]\n- payment.amount: Input should be within range [int_out_of_range]",
    });
    const { text, detail } = splitDetail(fields["payment.amount"]);
    expect(text).toBe("支払金額は整数（円などの数字）で入力してください。 支払金額の数が大きすぎます。");
    expect(detail).toContain("[int_parsing]");
    expect(detail).toContain("[int_out_of_range]");
    expect(splitDetail(errorText({ code: "validation_error", message: "- total: Field required [missing]" })).text).toBe(
      "合計を入力してください。",
    );
  });
});

describe("warnings in plain Japanese", () => {
  // Every warning form of the consistency check.
  it.each([
    ["items合計(980)とtotal(1000)が20円ズレています", "品目合計 ¥980 が合計 ¥1,000 と ¥20 違います。", "total"],
    ["items合計(1000)とtotal(980)が-20円ズレています", "品目合計 ¥1,000 が合計 ¥980 と -¥20 違います。", "total"],
    [
      "items合計(1000) + tax合計(100) = 1100 と total(1000)が100円ズレています",
      "品目合計 ¥1,000 と税額 ¥100 を足した ¥1,100 が、合計 ¥1,000 と ¥100 違います。",
      "total",
    ],
    ["items合計が大きすぎて total(5)と照合できません", "品目合計が大きすぎて、合計と照らし合わせられません。", "total"],
    ["items合計 + tax合計が大きすぎて total(5)と照合できません", "品目合計と税額を足した金額が大きすぎて、合計と照らし合わせられません。", "total"],
    ["tax_ignored_for_naizei: 内税レシートで tax が指定されていますが集計には使われません", "内税のレシートに税額表が入力されていますが、集計には使われません。", "tax"],
    ["payment.amount(900)とtotal(1000)が一致しません", "支払金額 ¥900 が合計 ¥1,000 と一致しません。", "payment.amount"],
    [
      "tax[rate=10].taxableAmount(998)と items[reducedTax=false]合計(1000)が2円ズレています",
      "税率 10% の対象額 ¥998 が、軽減税率でない品目の合計 ¥1,000 と ¥2 違います。",
      "tax",
    ],
    [
      "tax[rate=8].taxableAmount(5)と items[reducedTax=true]合計が大きすぎて照合できません",
      "税率 8% の対象額または品目の合計が大きすぎて、照らし合わせられません。",
      "tax",
    ],
    ["transaction.date(2024-05-01)は水曜日ですが dayOfWeek=木 と矛盾します", "日付 2024-05-01 は水曜日ですが、曜日に「木」が選ばれています。", "transaction.dayOfWeek"],
    ["更新後の状態は既存レシート rcpt_20240501_aaaaaaaa と重複します", "この内容で保存すると、登録済みのレシート rcpt_20240501_aaaaaaaa と同じになります。", "_"],
  ])("%s", (warning, sentence, field) => {
    expect(warningMessage(warning)).toEqual({ text: sentence, detail: warning });
    expect(warningText(warning)).toBe(sentence);
    expect(warningField(warning)).toBe(field);
  });

  it("passes an unknown warning through as it is", () => {
    expect(warningMessage("新しい種類の警告")).toEqual({ text: "新しい種類の警告", detail: "" });
  });
});

describe("errors keep the system's words only in the detail line", () => {
  it.each([
    ["not_found", "receipt rcpt_x が見つかりません"],
    ["invalid_sqlite_file", "SQLite のマジックバイトが一致しません"],
    ["incompatible_schema_version", "スキーマ version 9 は未対応です"],
  ])("%s", (code, message) => {
    const { text, detail } = splitDetail(errorText({ code, message }));
    expect(text).not.toContain(message);
    expect(text).not.toMatch(INTERNAL);
    expect(detail).toBe(message);
  });

  it("withDetail and splitDetail are inverses, and a missing detail adds no line", () => {
    expect(splitDetail(withDetail("本文", "detail\nmore"))).toEqual({ text: "本文", detail: "detail\nmore" });
    expect(withDetail("本文", "")).toBe("本文");
    expect(withDetail("本文", null)).toBe("本文");
  });
});
