// Every code the server can answer has a plain Japanese sentence in the UI. The codes are read
// from the server's own sources, so a code added there without a sentence here fails this test.

import { describe, expect, it } from "vitest";
import { ERROR_CODE_TEXT, errorText, registerOutcome } from "./messages";
import { VALIDATION_TYPE_SENTENCE, validationProblems, warningMessage } from "./plainMessages";

const sources = import.meta.glob("../../../src/{norimo,http,mcp}/**/*.{cpp,h}", {
  query: "?raw",
  import: "default",
  eager: true,
}) as Record<string, string>;

// Texts the tools show the assistant; they quote codes, they do not answer them.
const quoting = /tool_texts\.cpp$|item_tool_texts\.cpp$/;

// snake_case literals on lines that answer an error, a refusal or a problem.
function answeredCodes(): Set<string> {
  const codes = new Set<string>();
  for (const [path, text] of Object.entries(sources)) {
    if (quoting.test(path)) continue;
    for (const line of text.split("\n")) {
      if (!/error|failure|code|problem|refus|status/i.test(line)) continue;
      for (const match of line.matchAll(/"([a-z]+(?:_[a-z]+)+)"/g)) codes.add(match[1]);
    }
  }
  return codes;
}

// Names that stand on such lines without being codes (parameters named in a refusal, a tool
// whose name holds the word status).
const NOT_CODES = new Set(["date_from", "date_to", "budget_status"]);

// The types of validation problems, the last word of each line of a validation failure.
function validationTypes(): Set<string> {
  const types = new Set<string>();
  for (const [path, text] of Object.entries(sources)) {
    if (!/model\//.test(path)) continue;
    for (const match of text.matchAll(/problem\([^;]*?"([a-z]+(?:_[a-z]+)*)"\)/g)) types.add(match[1]);
  }
  return types;
}

describe("the server's codes", () => {
  it("are read from the sources", () => {
    expect(Object.keys(sources).length).toBeGreaterThan(20);
    expect(answeredCodes()).toContain("store_in_use");
    expect(validationTypes()).toContain("missing");
  });

  it("each have a sentence, either an error code's or a validation type's", () => {
    const without = [...answeredCodes()].filter(
      (code) => !NOT_CODES.has(code) && !(code in ERROR_CODE_TEXT) && !(code in VALIDATION_TYPE_SENTENCE) && !isWarningCode(code),
    );
    expect(without).toEqual([]);
  });

  it("each validation type has its own sentence", () => {
    const without = [...validationTypes()].filter((type) => !(type in VALIDATION_TYPE_SENTENCE));
    expect(without).toEqual([]);
  });
});

// Warnings that begin with a code ("tax_ignored_for_naizei: ...") are codes too.
function isWarningCode(code: string): boolean {
  return warningMessage(`${code}: x`).detail !== "";
}

describe("what the user reads", () => {
  it.each([
    ["a sum that does not match", "items合計(672)とtotal(692)が20円ズレています", "品目合計 ¥672 が合計 ¥692 と ¥20 違います。"],
    ["a weekday that does not match", "transaction.date(2026-11-28)は土曜日ですが dayOfWeek=日 と矛盾します", "日付 2026-11-28 は土曜日ですが、曜日に「日」が選ばれています。"],
    ["a payment that does not match", "payment.amount(1000)とtotal(780)が一致しません", "支払金額 ¥1,000 が合計 ¥780 と一致しません。"],
  ])("turns %s into a sentence, the server's text as the detail", (_name, warning, sentence) => {
    expect(warningMessage(warning)).toEqual({ text: sentence, detail: warning });
  });

  it.each(Object.keys(ERROR_CODE_TEXT))("explains %s in Japanese with the server's text below", (code) => {
    const text = errorText({ code, message: "server words" });
    expect(text.split("\n")[0]).toMatch(/[ぁ-んァ-ン一-龯]/);
    if (code !== "validation_error") expect(text.split("\n")[1]).toBe("server words");
  });

  it("names an impossible date of an import line as the field it concerns", () => {
    const problems = validationProblems("- transaction.date: Input should be a real calendar date [date_parsing]");
    expect(problems[0].text).toBe("日付はカレンダーにない日付です。正しい日付を入力してください。");
    expect(problems[0].detail).toContain("[date_parsing]");
  });

  // Two identical drinks of one vending machine are two purchases: only the person can tell.
  it.each([
    ["the same items", false, "自動販売機で同じ飲み物を2回買った"],
    ["other items", true, "自動販売機で2本買ったとき"],
  ])("offers another purchase for a duplicate with %s, saying when that is right", (_name, itemsDiffer, when) => {
    const base = { index: 0, status: "duplicate" as const, existingId: "rcpt_20261201_aaaaaaaa", warnings: [] };
    const text = registerOutcome({ ...base, itemsDiffer }).text;
    expect(text).toContain("「別の買い物として登録」を押してください");
    expect(text).toContain(when);
    expect(text).toContain("rcpt_20261201_aaaaaaaa");
  });
});
