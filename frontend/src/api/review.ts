// The review list (要確認): the receipts whose warnings or notices ask for a look, and the
// mark that takes one off it, over the HTTP API. Like
// client.ts, every call resolves to a value; nothing here throws for a failed request.

import type { ApiAnswer } from "./client";
import type { ListResult, Notice, ReceiptDoc } from "./types";

export type { Notice } from "./types";

export interface ReviewedReceipt extends ReceiptDoc {
  warnings: string[];
  notices?: Notice[];
}

export interface ReviewListResult extends ListResult {
  receipts: ReviewedReceipt[];
}

export async function listNeedingReview(limit: number): Promise<ApiAnswer<ReviewListResult>> {
  let response: Response;
  try {
    response = await fetch(`/api/receipts?needs_review=true&limit=${limit}`, { headers: { Accept: "application/json" } });
  } catch (e) {
    return { ok: false, failure: { kind: "network", detail: String(e) } };
  }
  const text = await response.text();
  if (!response.ok) return { ok: false, failure: { kind: "http", status: response.status, detail: text.slice(0, 500) } };
  try {
    return { ok: true, value: JSON.parse(text) as ReviewListResult };
  } catch (e) {
    return { ok: false, failure: { kind: "bad_json", detail: String(e) } };
  }
}

/** Takes a receipt off 要確認 until its content changes. */
export async function markReviewed(id: string): Promise<ApiAnswer<{ id: string; reviewed: boolean }>> {
  let response: Response;
  try {
    response = await fetch(`/api/receipts/${encodeURIComponent(id)}/reviewed`, {
      method: "POST",
      headers: { Accept: "application/json", "Content-Type": "application/json" },
      body: "{}",
    });
  } catch (e) {
    return { ok: false, failure: { kind: "network", detail: String(e) } };
  }
  const text = await response.text();
  if (!response.ok) return { ok: false, failure: { kind: "http", status: response.status, detail: text.slice(0, 500) } };
  try {
    return { ok: true, value: JSON.parse(text) as { id: string; reviewed: boolean } };
  } catch (e) {
    return { ok: false, failure: { kind: "bad_json", detail: String(e) } };
  }
}

/**
 * What 要確認 finds on one receipt today (its warnings and notices, as the list gives them), or
 * null when it is not on the list (nothing found, or marked reviewed). The list is asked for the
 * receipt's day only: a probable second reading is of the same day.
 */
export async function reviewFindingsOf(
  id: string,
  date: string,
): Promise<ApiAnswer<{ warnings: string[]; notices: Notice[] } | null>> {
  let response: Response;
  const day = encodeURIComponent(date);
  try {
    response = await fetch(`/api/receipts?needs_review=true&limit=-1&date_from=${day}&date_to=${day}`, {
      headers: { Accept: "application/json" },
    });
  } catch (e) {
    return { ok: false, failure: { kind: "network", detail: String(e) } };
  }
  const text = await response.text();
  if (!response.ok) return { ok: false, failure: { kind: "http", status: response.status, detail: text.slice(0, 500) } };
  try {
    const list = JSON.parse(text) as ReviewListResult;
    const row = (list.receipts ?? []).find((r) => r.id === id);
    return { ok: true, value: row ? { warnings: row.warnings ?? [], notices: row.notices ?? [] } : null };
  } catch (e) {
    return { ok: false, failure: { kind: "bad_json", detail: String(e) } };
  }
}
