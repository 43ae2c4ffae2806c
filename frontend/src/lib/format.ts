// Display formats shared by every screen.

const yenFormatter = new Intl.NumberFormat("ja-JP", { maximumFractionDigits: 0 });

/** 1280 -> "¥1,280"; -50 -> "-¥50" (discount lines and refunds are negative). */
export function formatYen(amount: number): string {
  if (!Number.isFinite(amount)) return "—";
  const digits = yenFormatter.format(Math.abs(Math.trunc(amount)));
  return amount < 0 ? `-¥${digits}` : `¥${digits}`;
}

/** Signed difference for sums: "+¥20", "-¥20", "¥0". */
export function formatYenDelta(amount: number): string {
  if (amount > 0) return `+${formatYen(amount)}`;
  return formatYen(amount);
}

/** Parses a whole-yen amount as typed: half- or full-width digits, commas, a leading ¥ or minus. */
export function parseInteger(text: string): number | null {
  const normalized = text
    .trim()
    .replace(/[０-９]/g, (c) => String.fromCharCode(c.charCodeAt(0) - 0xfee0))
    .replace(/[－−ー]/g, "-")
    .replace(/[,，¥￥円\s]/g, "");
  if (!/^-?\d+$/.test(normalized)) return null;
  const value = Number(normalized);
  return Number.isSafeInteger(value) ? value : null;
}

const WEEKDAYS_FROM_SUNDAY = ["日", "月", "火", "水", "木", "金", "土"];

/** Weekday letter of a YYYY-MM-DD date, or null when the text is not a real date. */
export function weekdayOf(date: string): string | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const d = new Date(Date.UTC(year, month - 1, day));
  if (d.getUTCFullYear() !== year || d.getUTCMonth() !== month - 1 || d.getUTCDate() !== day) return null;
  return WEEKDAYS_FROM_SUNDAY[d.getUTCDay()];
}

export function pad2(n: number): string {
  return n < 10 ? `0${n}` : String(n);
}

/** Local calendar date as YYYY-MM-DD. */
export function isoDate(d: Date): string {
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

/** "2024-05-01T03:04:05Z" -> local "2024/05/01 12:04:05"; anything else unchanged. */
export function formatTimestamp(text: string | null | undefined): string {
  if (!text) return "—";
  const d = new Date(text);
  if (Number.isNaN(d.getTime())) return text;
  return `${d.getFullYear()}/${pad2(d.getMonth() + 1)}/${pad2(d.getDate())} ${pad2(d.getHours())}:${pad2(
    d.getMinutes(),
  )}:${pad2(d.getSeconds())}`;
}

/** A JSON value shown to a person: null as "（なし）", amounts as plain numbers, objects compact. */
export function formatValue(value: unknown): string {
  if (value === null || value === undefined) return "（なし）";
  if (typeof value === "string") return value === "" ? "（空）" : value;
  if (typeof value === "boolean") return value ? "はい" : "いいえ";
  if (typeof value === "number") return String(value);
  return JSON.stringify(value);
}

/** A share as a percentage with one decimal, always in that one format: "9.0%", "42.4%"; "—" of nothing. */
export function formatPercent(part: number, whole: number): string {
  if (!Number.isFinite(part) || !Number.isFinite(whole) || whole === 0) return "—";
  return `${((part / whole) * 100).toFixed(1)}%`;
}
