import { describe, expect, it } from "vitest";
import type { SummaryGroup } from "../api/types";
import { byShownAmount } from "./summaryRows";

describe("byShownAmount", () => {
  const cases: { name: string; groups: SummaryGroup[]; order: string[] }[] = [
    {
      // 外税 tax shared out can put a category with less before tax ahead of another.
      name: "categories by the amount with tax, not the amount before it",
      groups: [
        { key: "食費", total: 1000, count: 3, totalWithTax: 1080 },
        { key: "日用品", total: 990, count: 1, totalWithTax: 1089 },
        { key: "外食", total: 500, count: 2, totalWithTax: 540 },
      ],
      order: ["日用品", "食費", "外食"],
    },
    {
      name: "stores by their total",
      groups: [
        { key: "B", total: 100, count: 1 },
        { key: "A", total: 300, count: 1 },
      ],
      order: ["A", "B"],
    },
    {
      name: "equal amounts by name",
      groups: [
        { key: "ドラッグ", total: 500, count: 1, totalWithTax: 540 },
        { key: "スーパー", total: 500, count: 4, totalWithTax: 540 },
      ],
      order: ["スーパー", "ドラッグ"],
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      expect(byShownAmount(c.groups).map((g) => g.key)).toEqual(c.order);
    });
  }
});
