import { beforeAll, describe, expect, it } from "vitest";
import { dayClass, holidayName, loadHolidays } from "./holidays";

beforeAll(() => loadHolidays());

describe("national holidays", () => {
  it.each([
    ["2024-01-01", "元日"],
    ["2024-05-06", "休日"], // substitute holiday for Sunday 5 May: named by the data
    ["2025-11-24", "休日"],
    ["2024-05-07", null],
    ["not a date", null],
  ])("%s", (date, name) => {
    const found = holidayName(date);
    if (name === null) expect(found).toBeNull();
    else expect(found).toContain(name);
  });

  it.each([
    ["2024-05-05", "日", "day-off"],
    ["2024-05-06", "月", "day-off"],
    ["2024-05-04", "土", "day-off"], // みどりの日 on a Saturday
    ["2024-05-11", "土", "day-saturday"],
    ["2024-05-07", "火", ""],
  ])("%s (%s) -> %s", (date, weekday, cls) => {
    expect(dayClass(date, weekday)).toBe(cls);
  });
});
