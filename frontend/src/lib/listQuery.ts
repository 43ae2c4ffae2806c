// The list's filters in the page address (/?date_from=…&store=…), so that a reload, the back
// button and a link from another screen (集計's rows) all show the same filtered list. The
// parameter names are the API's own.

export interface ListFilterForm {
  dateFrom: string;
  dateTo: string;
  store: string;
  payment: string;
  minAmount: string;
  /** The 金額 range: inclusive bounds on a receipt's total; absent when the address has none. */
  minTotal?: string;
  maxTotal?: string;
}

export const EMPTY_LIST_FILTER: ListFilterForm = { dateFrom: "", dateTo: "", store: "", payment: "", minAmount: "" };

const PARAMETERS: [keyof ListFilterForm, string][] = [
  ["dateFrom", "date_from"],
  ["dateTo", "date_to"],
  ["store", "store"],
  ["payment", "payment"],
  ["minAmount", "min_amount"],
  ["minTotal", "min_total"],
  ["maxTotal", "max_total"],
];

const OPTIONAL: (keyof ListFilterForm)[] = ["minTotal", "maxTotal"];

/** The filters an address names; absent ones are empty. */
export function filterFromSearch(search: string): ListFilterForm {
  const params = new URLSearchParams(search);
  const form = { ...EMPTY_LIST_FILTER };
  for (const [key, name] of PARAMETERS) {
    const value = params.get(name);
    if (value !== null || !OPTIONAL.includes(key)) form[key] = value ?? "";
  }
  return form;
}

/** Whether an address names any filter at all. */
export function searchHasFilter(search: string): boolean {
  const params = new URLSearchParams(search);
  return PARAMETERS.some(([, name]) => params.has(name));
}

/**
 * `search` with the list's parameters replaced by those of `form` (empty ones left out); other
 * parameters, such as the window's platform, are kept. Answers "" or "?…".
 */
export function searchWithFilter(search: string, form: Partial<ListFilterForm>): string {
  const params = new URLSearchParams(search);
  for (const [key, name] of PARAMETERS) {
    const value = (form[key] ?? "").trim();
    if (value === "") params.delete(name);
    else params.set(name, value);
  }
  const text = params.toString();
  return text ? `?${text}` : "";
}

/** The list's path showing the receipts of those filters. */
export function listPath(form: Partial<ListFilterForm>): string {
  return `/${searchWithFilter("", form)}`;
}

/** What a filter says of dates given in reverse order. */
export const REVERSED_RANGE_MESSAGE = "開始日が終了日より後になっています。日付を入れ替えてください。";

/** Whether the dates are given in reverse order (both given, start after end). */
export function isReversedRange(from: string, to: string): boolean {
  return from !== "" && to !== "" && from > to;
}

/** One line naming the filters in use, for the folded filter panel on a phone; "" when none. */
export function filterSummary(form: ListFilterForm): string {
  const parts: string[] = [];
  if (form.dateFrom || form.dateTo) parts.push(`${form.dateFrom.replaceAll("-", "/")}〜${form.dateTo.replaceAll("-", "/")}`);
  if (form.store.trim()) parts.push(`店舗「${form.store.trim()}」`);
  if (form.payment) parts.push(form.payment);
  const yen = (value: string) => (/^\d+$/.test(value) ? `¥${Number(value).toLocaleString("en-US")}` : value);
  const low = form.minTotal || form.minAmount;
  const high = form.maxTotal ?? "";
  if (low || high) parts.push(`${yen(low)}〜${yen(high)}`);
  return parts.join("・");
}
