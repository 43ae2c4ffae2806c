// The review list (要確認): the receipts whose warnings ask for a look, over the HTTP API. Like
// client.ts, every call resolves to a value; nothing here throws for a failed request.

import type { ApiAnswer } from "./client";
import type { ListResult, ReceiptDoc } from "./types";

export interface ReviewedReceipt extends ReceiptDoc {
  warnings: string[];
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
