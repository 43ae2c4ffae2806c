// Dates as a Japanese household writes them (2026/01/05, 2026/1/5, 2026年1月5日, full-width digits
// too), whatever the browser's locale: the form's date field is a text field read here, not the
// browser's own date picker, which shows and reads dates in the browser's locale.

// Receipts older than this are a typing slip (a year read in another order), not a purchase.
const EARLIEST_YEAR = 1900;

function halfWidth(text: string): string {
  return text.replace(/[０-９／－．]/g, (c) => String.fromCharCode(c.charCodeAt(0) - 0xfee0)).trim();
}

function calendarDate(year: number, month: number, day: number): string | null {
  if (year < EARLIEST_YEAR) return null;
  const date = new Date(Date.UTC(year, month - 1, day));
  if (date.getUTCFullYear() !== year || date.getUTCMonth() !== month - 1 || date.getUTCDate() !== day) return null;
  return `${String(year).padStart(4, "0")}-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}`;
}

/** The ISO date (YYYY-MM-DD) of a typed date, or null when it is no calendar date from 1900 on. */
export function parseJapaneseDate(text: string): string | null {
  const typed = halfWidth(text);
  const match =
    /^(\d{4})[/\-.年](\d{1,2})[/\-.月](\d{1,2})日?$/.exec(typed) ?? /^(\d{4})(\d{2})(\d{2})$/.exec(typed);
  if (!match) return null;
  return calendarDate(Number(match[1]), Number(match[2]), Number(match[3]));
}

/** A typed date, and the year taken for it when the text gave a month and day only. */
export interface TypedDate {
  iso: string | null;
  /** Set when the year was not typed and `today`'s was taken. */
  assumedYear: number | null;
}

/**
 * A typed date as parseJapaneseDate reads it, or a month and day alone (10/21, 10月21日), which a
 * receipt of this year is written as: read in `today`'s year, which the field then names.
 */
export function readTypedDate(text: string, today: Date = new Date()): TypedDate {
  const full = parseJapaneseDate(text);
  if (full) return { iso: full, assumedYear: null };
  const match = /^(\d{1,2})[/\-.月](\d{1,2})日?$/.exec(halfWidth(text));
  if (!match) return { iso: null, assumedYear: null };
  const year = today.getFullYear();
  const iso = calendarDate(year, Number(match[1]), Number(match[2]));
  return { iso, assumedYear: iso ? year : null };
}

/** An ISO date as the field shows it (2026/01/05); any other text as it is. */
export function japaneseDateText(iso: string): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso);
  return match ? `${match[1]}/${match[2]}/${match[3]}` : iso;
}
