// The review list (要確認): the receipts whose warnings or notices ask for a look, and the
// mark that takes one off it, over the HTTP API. Like
// client.ts, every call resolves to a value; nothing here throws for a failed request.

import { jsonOf, receive, type ApiAnswer } from "../api/client";
import type { ListResult, Notice, ReceiptDoc } from "../api/types";

export type { Notice } from "../api/types";

export interface ReviewedReceipt extends ReceiptDoc {
  warnings: string[];
  notices?: Notice[];
}

export interface ReviewListResult extends ListResult {
  receipts: ReviewedReceipt[];
}

export async function listNeedingReview(limit: number): Promise<ApiAnswer<ReviewListResult>> {
  const received = await receive(`/api/receipts?needs_review=true&limit=${limit}`, { headers: { Accept: "application/json" } });
  return received.ok ? (jsonOf(received.value) as ApiAnswer<ReviewListResult>) : received;
}

/** Takes a receipt off 要確認 until its content changes. */
export async function markReviewed(id: string): Promise<ApiAnswer<{ id: string; reviewed: boolean }>> {
  const received = await receive(`/api/receipts/${encodeURIComponent(id)}/reviewed`, {
    method: "POST",
    headers: { Accept: "application/json", "Content-Type": "application/json" },
    body: "{}",
  });
  return received.ok ? (jsonOf(received.value) as ApiAnswer<{ id: string; reviewed: boolean }>) : received;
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
  const day = encodeURIComponent(date);
  const received = await receive(`/api/receipts?needs_review=true&limit=-1&date_from=${day}&date_to=${day}`, {
    headers: { Accept: "application/json" },
  });
  if (!received.ok) return received;
  const parsed = jsonOf(received.value);
  if (!parsed.ok) return parsed;
  const list = parsed.value as Partial<ReviewListResult> | null;
  if (typeof list !== "object" || list === null) {
    return { ok: false, failure: { kind: "bad_json", detail: "not a list answer" } };
  }
  const row = (Array.isArray(list.receipts) ? list.receipts : []).find((r) => r?.id === id);
  return { ok: true, value: row ? { warnings: row.warnings ?? [], notices: row.notices ?? [] } : null };
}
