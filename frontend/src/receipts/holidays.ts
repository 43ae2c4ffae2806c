// Japan's national holidays (振替休日 and 国民の休日 included), from the maintained holiday_jp
// data rather than a list of our own, so that changes of the law arrive with a package update.
// The table (about 150 KB of script) loads in a chunk of its own on first use, so that it does
// not slow down the page's first start; until then no day is a holiday.

import { useEffect, useState } from "react";

type Table = Record<string, { name: string } | undefined>;

let table: Table | null = null;
let loading: Promise<void> | null = null;

export function loadHolidays(): Promise<void> {
  loading ??= import("@holiday-jp/holiday_jp").then((module) => {
    const data = (module.default ?? module) as unknown as { holidays: Table };
    table = data.holidays;
  });
  return loading;
}

/** The holiday's name of a YYYY-MM-DD date, or null on other days (and before the table loaded). */
export function holidayName(date: string): string | null {
  return table?.[date]?.name ?? null;
}

/** The row class of a day: Sundays and national holidays look alike, Saturdays on their own. */
export function dayClass(date: string, weekday: string): string {
  if (weekday === "日" || holidayName(date) !== null) return "day-off";
  if (weekday === "土") return "day-saturday";
  return "";
}

/** Loads the table and answers whether it is there, so that a screen shows holidays once it is. */
export function useHolidays(): boolean {
  const [ready, setReady] = useState(table !== null);
  useEffect(() => {
    if (ready) return;
    let live = true;
    loadHolidays().then(
      () => live && setReady(true),
      () => undefined, // without the table the days are shown as ordinary days
    );
    return () => {
      live = false;
    };
  }, [ready]);
  return ready;
}
