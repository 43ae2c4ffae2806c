// The page's only way to the receipt book: thin calls of the HTTP API on the same origin.
// Every call resolves to a value: either the endpoint's JSON answer (which may itself carry a
// domain error) or a transport failure (no connection, refused request, server error). Nothing
// here throws for a failed request.

import type {
  EntrySuggestions,
  CategoryReconciliation,
  CompactListResult,
  ErrorEnvelope,
  ImportSummary,
  ListResult,
  ReceiptBody,
  RegisterEnvelope,
  RestoreSuccess,
  StoreDeleteResult,
  StoreEntry,
  StoreMergeResult,
  StorePatch,
  StoreUpdateResult,
  SummaryGroup,
  TaxRateGroup,
} from "./types";
import { isErrorEnvelope } from "./types";
import type { ItemFilter, ItemSearchAnswer, MonthlyAnswer } from "./itemTypes";
import { reportUnauthorized } from "./access";

export type TransportFailure =
  | { kind: "network"; detail: string }
  | { kind: "http"; status: number; detail: string }
  | { kind: "bad_json"; detail: string };

export type ApiAnswer<T> = { ok: true; value: T } | { ok: false; failure: TransportFailure };

/** What the server answered: the status, the headers and the whole body. */
export interface Received {
  status: number;
  ok: boolean;
  headers: Headers;
  text: string;
}

/**
 * Sends one request and reads the whole body of its answer. The request failing and the body
 * failing to arrive (the connection dropped midway) both resolve to a network failure; a 401
 * tells the access gate. Every request of the page that reads an answer goes through here.
 */
export async function receive(path: string, init: RequestInit): Promise<ApiAnswer<Received>> {
  try {
    const response = await fetch(path, init);
    if (response.status === 401) reportUnauthorized();
    const text = await response.text();
    return { ok: true, value: { status: response.status, ok: response.ok, headers: response.headers, text } };
  } catch (e) {
    return { ok: false, failure: { kind: "network", detail: String(e) } };
  }
}

/**
 * The JSON body of an answer with a success status or one of `alsoRead` (statuses whose body is
 * an answer of its own); any other status is an HTTP failure.
 */
export function jsonOf(received: Received, alsoRead: readonly number[] = []): ApiAnswer<unknown> {
  if (!received.ok && !alsoRead.includes(received.status)) {
    return { ok: false, failure: { kind: "http", status: received.status, detail: received.text.slice(0, 500) } };
  }
  try {
    return { ok: true, value: JSON.parse(received.text) as unknown };
  } catch (e) {
    return { ok: false, failure: { kind: "bad_json", detail: String(e) } };
  }
}

const mutationListeners = new Set<() => void>();

/** Runs `listener` whenever the page sends a request that may change stored data. */
export function onMutation(listener: () => void): () => void {
  mutationListeners.add(listener);
  return () => mutationListeners.delete(listener);
}

export function notifyMutation(): void {
  mutationListeners.forEach((listener) => listener());
}

export async function call<T>(method: string, path: string, body?: unknown): Promise<ApiAnswer<T>> {
  if (method !== "GET") notifyMutation();
  const init: RequestInit = { method, headers: { Accept: "application/json" } };
  if (body !== undefined) {
    init.headers = { Accept: "application/json", "Content-Type": "application/json" };
    init.body = JSON.stringify(body);
  }
  const received = await receive(path, init);
  return received.ok ? (jsonOf(received.value) as ApiAnswer<T>) : received;
}

export interface ListFilter {
  dateFrom?: string;
  dateTo?: string;
  store?: string;
  payment?: string;
  minAmount?: number | null;
  /** Inclusive bounds on a receipt's total (whole yen). */
  minTotal?: number | null;
  maxTotal?: number | null;
}

function query(params: Record<string, string | number | null | undefined>): string {
  const search = new URLSearchParams();
  for (const [key, value] of Object.entries(params)) {
    if (value === undefined || value === null || value === "") continue;
    search.set(key, String(value));
  }
  const text = search.toString();
  return text ? `?${text}` : "";
}

/** The listing's filter under the API's query names. */
function listFilterParams(filter: ListFilter): Record<string, string | number | null | undefined> {
  return {
    date_from: filter.dateFrom,
    date_to: filter.dateTo,
    store: filter.store,
    payment: filter.payment,
    min_amount: filter.minAmount,
    min_total: filter.minTotal,
    max_total: filter.maxTotal,
  };
}

export type CsvKind = "receipts" | "items";
export type CsvEncoding = "utf-8" | "cp932";

/** The CSV export of the receipts a listing filter selects. */
export function csvExportUrl(filter: ListFilter, kind: CsvKind, encoding: CsvEncoding): string {
  return `/api/export/csv${csvExportQuery(filter, kind, encoding)}`;
}

/** The CSV export's query ("?kind=…"), also what the desktop window's save dialog is given. */
export function csvExportQuery(filter: ListFilter, kind: CsvKind, encoding: CsvEncoding): string {
  return query({ kind, encoding, ...listFilterParams(filter) });
}

/** Item lines matching the filter (newest first) with price statistics over all of them. */
export function searchItems(filter: ItemFilter, limit: number, offset = 0): Promise<ApiAnswer<ItemSearchAnswer>> {
  const params = new URLSearchParams();
  if (filter.name) params.set("name", filter.name);
  // The empty category is a criterion of its own (items without one), so it is sent as it is.
  if (filter.category !== undefined) params.set("category", filter.category);
  if (filter.store) params.set("store", filter.store);
  if (filter.dateFrom) params.set("date_from", filter.dateFrom);
  if (filter.dateTo) params.set("date_to", filter.dateTo);
  params.set("limit", String(limit));
  if (offset > 0) params.set("offset", String(offset));
  return call("GET", `/api/items?${params}`);
}

/** The item names in use, most used first. */
export function listItemNames(): Promise<ApiAnswer<string[]>> {
  return call("GET", "/api/items/names");
}

/** The stores and item names the receipt form suggests (see EntrySuggestions). */
export function entrySuggestions(): Promise<ApiAnswer<EntrySuggestions>> {
  return call("GET", "/api/entry-suggestions");
}

/** Spending per month (months with receipts only, in key order). */
export function monthlyTotals(dateFrom?: string, dateTo?: string): Promise<ApiAnswer<MonthlyAnswer>> {
  return call("GET", `/api/monthly${query({ date_from: dateFrom, date_to: dateTo })}`);
}

/** The listing in its compact form: one flat row per receipt, as the list screen shows it. */
export function listReceiptRows(
  filter: ListFilter,
  limit: number,
  offset = 0,
): Promise<ApiAnswer<CompactListResult>> {
  return call(
    "GET",
    `/api/receipts${query({
      ...listFilterParams(filter),
      limit,
      offset: offset > 0 ? offset : undefined,
      compact: "true",
    })}`,
  );
}

/**
 * The sum of `total` over every receipt the filter selects. Asked for apart from the rows: on a
 * large book it takes longer than the page, which should not wait for it.
 */
export async function filteredTotal(filter: ListFilter): Promise<ApiAnswer<number>> {
  const answer = await call<ListResult>(
    "GET",
    `/api/receipts${query({
      ...listFilterParams(filter),
      limit: 0,
      with_total: "true",
    })}`,
  );
  return answer.ok ? { ok: true, value: answer.value.totalAmount ?? 0 } : answer;
}

/** `separatePurchases`: indexes of receipts to store as another purchase of a stored content. */
export function registerReceipts(
  receipts: ReceiptBody[],
  allowWarnings: boolean,
  separatePurchases: number[] = [],
): Promise<ApiAnswer<RegisterEnvelope>> {
  return call(
    "POST",
    "/api/receipts",
    separatePurchases.length > 0 ? { receipts, allowWarnings, separatePurchases } : { receipts, allowWarnings },
  );
}

export function summarize(
  groupBy: string,
  dateFrom?: string,
  dateTo?: string,
): Promise<ApiAnswer<SummaryGroup[] | ErrorEnvelope>> {
  return call("GET", `/api/summarize${query({ group_by: groupBy, date_from: dateFrom, date_to: dateTo })}`);
}

/** The period's spending per tax rate, 8 % first. */
export function summarizeTaxRates(dateFrom?: string, dateTo?: string): Promise<ApiAnswer<TaxRateGroup[] | ErrorEnvelope>> {
  return call("GET", `/api/summarize${query({ group_by: "tax_rate", date_from: dateFrom, date_to: dateTo })}`);
}

/** The parts that make the category summary add up to the store and payment summaries. */
export function reconcileCategories(dateFrom?: string, dateTo?: string): Promise<ApiAnswer<CategoryReconciliation>> {
  return call("GET", `/api/summarize/reconciliation${query({ date_from: dateFrom, date_to: dateTo })}`);
}

export function listCategories(): Promise<ApiAnswer<string[]>> {
  return call("GET", "/api/categories");
}

export function listStores(): Promise<ApiAnswer<StoreEntry[]>> {
  return call("GET", "/api/stores");
}

export function updateStore(id: number, patch: StorePatch): Promise<ApiAnswer<StoreUpdateResult>> {
  return call("PATCH", `/api/stores/${id}`, patch);
}

export function deleteStore(id: number): Promise<ApiAnswer<StoreDeleteResult>> {
  return call("DELETE", `/api/stores/${id}`);
}

export function deleteStoreAlias(id: number): Promise<ApiAnswer<StoreDeleteResult>> {
  return call("DELETE", `/api/store-aliases/${id}`);
}

export function mergeStore(sourceId: number, intoId: number): Promise<ApiAnswer<StoreMergeResult>> {
  return call("POST", `/api/stores/${sourceId}/merge`, { into: intoId });
}

export interface ImportBody {
  version: string | null;
  receipts: unknown[];
  exportedAt?: string | null;
  allowWarnings: boolean;
  /** The file's further purchases, positions within this body's receipts. */
  separatePurchases?: { index: number; purchase: number }[];
}

export function importJson(body: ImportBody): Promise<ApiAnswer<ImportSummary | ErrorEnvelope>> {
  return call("POST", "/api/import/json", body);
}

export const EXPORT_JSON_URL = "/api/export/json";
export const EXPORT_DB_URL = "/api/export/db";
export const EXPORT_BACKUP_URL = "/api/export/backup";

/**
 * Uploads a database file for restore. Uses XMLHttpRequest because fetch cannot report upload
 * progress; `onProgress` receives the fraction sent (0..1).
 */
export function restoreDatabase(
  file: Blob,
  fileName: string,
  onProgress: (fraction: number) => void,
): Promise<ApiAnswer<RestoreSuccess | ErrorEnvelope>> {
  notifyMutation();
  return new Promise((resolve) => {
    const request = new XMLHttpRequest();
    request.open("POST", "/api/import/db");
    request.setRequestHeader("Accept", "application/json");
    request.upload.onprogress = (event) => {
      if (event.lengthComputable && event.total > 0) onProgress(event.loaded / event.total);
    };
    request.upload.onload = () => onProgress(1);
    request.onerror = () => resolve({ ok: false, failure: { kind: "network", detail: "upload failed" } });
    request.onload = () => {
      if (request.status === 401) reportUnauthorized();
      const text = request.responseText;
      // A refusal of the upload itself (too large, the book busy) comes as the restore's envelope.
      if (request.status === 413 || request.status === 503) {
        try {
          const parsed: unknown = JSON.parse(text);
          if (isErrorEnvelope(parsed)) {
            resolve({ ok: true, value: parsed });
            return;
          }
        } catch {
          // answered below as the status alone
        }
      }
      if (request.status < 200 || request.status >= 300) {
        resolve({ ok: false, failure: { kind: "http", status: request.status, detail: text.slice(0, 500) } });
        return;
      }
      try {
        resolve({ ok: true, value: JSON.parse(text) });
      } catch (e) {
        resolve({ ok: false, failure: { kind: "bad_json", detail: String(e) } });
      }
    };
    const form = new FormData();
    form.append("file", file, fileName);
    request.send(form);
  });
}
