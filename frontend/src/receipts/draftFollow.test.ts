import { describe, expect, it } from "vitest";
import { emptyDraft, emptyTax, type Draft } from "./draft";
import { followTotal, missingRate, nextDraft } from "./draftFollow";

function draftWith(total: string, amount: string): Draft {
  const draft = emptyDraft(new Date(2024, 4, 11));
  return { ...draft, total, payment: { ...draft.payment, amount } };
}

describe("支払金額 follows 合計 until the user types another amount", () => {
  it.each([
    ["empty amount follows", "", "", "1", "1"],
    ["typing the total digit by digit", "1", "1", "12", "12"],
    ["clearing the total", "120", "120", "", ""],
    ["an amount of its own stays", "120", "1000", "1200", "1000"],
    ["an amount typed equal to the total follows again", "1000", "1000", "980", "980"],
  ])("%s", (_, total, amount, newTotal, expectedAmount) => {
    const next = followTotal(draftWith(total, amount), newTotal);
    expect(next.total).toBe(newTotal);
    expect(next.payment.amount).toBe(expectedAmount);
  });
});

describe("a new tax row takes the rate not yet present", () => {
  it.each([
    [[], 10],
    [["8"], 10],
    [["10"], 8],
    [["8", "10"], null],
    [["10", "8"], null],
    [["5"], 10],
  ])("rows %j -> %s", (rates, expected) => {
    expect(missingRate(rates.map((rate) => ({ ...emptyTax(8), rate })))).toBe(expected);
  });
});

describe("続けて登録", () => {
  it("keeps store, date and payment method and empties the receipt itself", () => {
    const previous: Draft = {
      ...draftWith("1316", "1316"),
      store: { name: "サンセット石油", address: "東京都", phone: "03-1234-5678", registrationNumber: "T1234567890123" },
      transaction: { date: "2024-05-11", dayOfWeek: "土", time: "09:00" },
      payment: { method: "クレジット", amount: "1316" },
      taxStyle: "外税",
      tax: [emptyTax(10)],
      note: "給油",
    };
    const next = nextDraft(previous, new Date(2024, 4, 20));
    expect(next.store).toEqual(previous.store);
    expect(next.store).not.toBe(previous.store);
    expect(next.transaction).toEqual({ date: "2024-05-11", dayOfWeek: "土", time: "" });
    expect(next.payment).toEqual({ method: "クレジット", amount: "" });
    expect(next.total).toBe("");
    expect(next.taxStyle).toBe("内税");
    expect(next.tax).toEqual([]);
    expect(next.note).toBe("");
    expect(next.items).toHaveLength(1);
    expect(next.items[0].name).toBe("");
  });
});
