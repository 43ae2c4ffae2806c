import { describe, expect, it } from "vitest";
import type { Budget } from "./budgetsApi";
import { budgetLevel, budgetNoteText, budgetsAfterSave, budgetsInEffect, budgetsWithRestored, monthRange, shiftMonth, wholeMonthOf } from "./budgets";

const b = (category: string | null, amount: number, fromMonth: string): Budget => ({ category, amount, fromMonth });

describe("budgetLevel", () => {
  it.each([
    [0, 10000, "ok"],
    [7999, 10000, "ok"],
    [8000, 10000, "near"],
    [10000, 10000, "near"],
    [10001, 10000, "over"],
    [0, 0, "ok"],
    [1, 0, "over"],
    [-500, 10000, "ok"],
  ])("spent %i of %i is %s", (spent, budget, level) => {
    expect(budgetLevel(spent, budget)).toBe(level);
  });
});

describe("months", () => {
  it("steps across years and knows the last day", () => {
    expect(shiftMonth("2026-01", -1)).toBe("2025-12");
    expect(shiftMonth("2025-12", 1)).toBe("2026-01");
    expect(monthRange("2024-02")).toEqual({ from: "2024-02-01", to: "2024-02-29" });
    expect(wholeMonthOf("2024-02-01", "2024-02-29")).toBe("2024-02");
    expect(wholeMonthOf("2024-02-01", "2024-02-28")).toBeNull();
    expect(wholeMonthOf("2024-02-02", "2024-02-29")).toBeNull();
  });
});

describe("budgets in effect and saving a month's form", () => {
  const stored = [b("食費", 30000, "2025-12"), b("食費", 20000, "2026-02"), b(null, 100000, "2026-01")];

  it("takes the latest start at or before the month", () => {
    expect(budgetsInEffect(stored, "2025-11").size).toBe(0);
    expect(budgetsInEffect(stored, "2026-01").get("食費")?.amount).toBe(30000);
    expect(budgetsInEffect(stored, "2026-03").get("食費")?.amount).toBe(20000);
    expect(budgetsInEffect(stored, "2026-03").get("")?.amount).toBe(100000);
  });

  it.each([
    {
      name: "a new amount starts in the month; earlier months keep theirs",
      month: "2026-04",
      amounts: [["食費", 25000]],
      want: [b("食費", 30000, "2025-12"), b(null, 100000, "2026-01"), b("食費", 20000, "2026-02"), b("食費", 25000, "2026-04")],
    },
    {
      name: "an amount equal to the one in effect adds nothing",
      month: "2026-04",
      amounts: [["食費", 20000], ["", 100000]],
      want: [b("食費", 30000, "2025-12"), b(null, 100000, "2026-01"), b("食費", 20000, "2026-02")],
    },
    {
      name: "a field left empty drops that month's own entry, the earlier one applies again",
      month: "2026-02",
      amounts: [],
      want: [b("食費", 30000, "2025-12"), b(null, 100000, "2026-01")],
    },
    {
      name: "the whole month and a new category",
      month: "2026-02",
      amounts: [["食費", 20000], ["日用品", 5000], ["", 90000]],
      want: [b("食費", 30000, "2025-12"), b(null, 100000, "2026-01"), b(null, 90000, "2026-02"), b("日用品", 5000, "2026-02"), b("食費", 20000, "2026-02")],
    },
  ] as const)("$name", ({ month, amounts, want }) => {
    const map = new Map<string, number>(amounts.map(([k, v]) => [k, v]));
    expect(budgetsAfterSave(stored, month, map)).toEqual(want);
  });
});

describe("budgetsWithRestored", () => {
  const removed = b("食費", 30000, "2026-04");
  it.each([
    ["puts the deleted budget back beside the others", [b(null, 90000, "2026-01")], [b(null, 90000, "2026-01"), removed]],
    ["puts it back beside another month's budget of its category", [b("食費", 25000, "2026-06")], [b("食費", 25000, "2026-06"), removed]],
    ["keeps a budget set since for the same category and month", [b("食費", 28000, "2026-04")], null],
  ])("%s", (_name, now, expected) => {
    expect(budgetsWithRestored(now, removed)).toEqual(expected);
  });
});

describe("budgetNoteText", () => {
  it.each([
    ["a close listed category", { code: "unknown_budget_category", message: "m", params: { category: "食料品", closestCategory: "食費" } }, "「食費」のことなら"],
    ["none close", { code: "unknown_budget_category", message: "m", params: { category: "趣味", closestCategory: null } }, "同じ書き方か"],
    ["a note this screen does not know", { code: "something_new", message: "m" }, "確かめてほしい点"],
  ])("%s", (_name, note, says) => {
    expect(budgetNoteText(note)).toContain(says);
  });
});
