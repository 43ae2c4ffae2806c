// One receipt with its version tag (the ETag of GET /api/receipts/<id>). The detail screen sends
// the tag it loaded with every change (If-Match): a change made on a copy that is out of date,
// whose item positions may have shifted since, is refused with 412 and the receipt as it is now,
// instead of landing on another item. Like client.ts, every call resolves to a value.

import { jsonOf, notifyMutation, receive, type ApiAnswer } from "../api/client";
import type { DeleteResult, ErrorEnvelope, ErrorObject, ReceiptDoc, UpdateResult } from "../api/types";

export interface Tagged<T> {
  value: T;
  /** The ETag header as sent (with its quotes), or null when the answer had none. */
  etag: string | null;
}

/** The answer of a change refused because the receipt changed since it was loaded. */
export interface VersionConflict {
  conflict: true;
  error: ErrorObject;
  /** The receipt as it is now; null when it is gone. */
  receipt: ReceiptDoc | null;
  etag: string | null;
}

export function isVersionConflict(value: unknown): value is VersionConflict {
  return typeof value === "object" && value !== null && (value as VersionConflict).conflict === true;
}

/**
 * Sends one request to `path` that carries the version tag it was made on (If-Match) and answers
 * the tagged value, or the VersionConflict of a 412 with the receipt as it is now.
 */
export async function sendTagged<T>(
  method: string,
  path: string,
  etag: string | null,
  body?: unknown,
): Promise<ApiAnswer<Tagged<T> | VersionConflict>> {
  if (method !== "GET") notifyMutation();
  const headers: Record<string, string> = { Accept: "application/json" };
  if (body !== undefined) headers["Content-Type"] = "application/json";
  if (etag) headers["If-Match"] = etag;
  const received = await receive(path, {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!received.ok) return received;
  // A 412 carries the refusal and the receipt as it is now.
  const parsed = jsonOf(received.value, [412]);
  if (!parsed.ok) return parsed;
  const tag = received.value.headers.get("ETag");
  if (received.value.status === 412) {
    const refused = parsed.value as { error: ErrorObject; receipt?: ReceiptDoc | null };
    return { ok: true, value: { conflict: true, error: refused.error, receipt: refused.receipt ?? null, etag: tag } };
  }
  return { ok: true, value: { value: parsed.value as T, etag: tag } };
}

function send<T>(method: string, id: string, etag: string | null, body?: unknown): Promise<ApiAnswer<Tagged<T> | VersionConflict>> {
  return sendTagged<T>(method, `/api/receipts/${encodeURIComponent(id)}`, etag, body);
}

export function getReceiptTagged(id: string): Promise<ApiAnswer<Tagged<ReceiptDoc | ErrorEnvelope>>> {
  return send<ReceiptDoc | ErrorEnvelope>("GET", id, null) as Promise<ApiAnswer<Tagged<ReceiptDoc | ErrorEnvelope>>>;
}

export function updateReceiptIfMatch(
  id: string,
  patch: Record<string, unknown>,
  allowWarnings: boolean,
  etag: string | null,
): Promise<ApiAnswer<Tagged<UpdateResult> | VersionConflict>> {
  return send<UpdateResult>("PATCH", id, etag, { patch, allowWarnings });
}

export function deleteReceiptIfMatch(id: string, etag: string | null): Promise<ApiAnswer<Tagged<DeleteResult> | VersionConflict>> {
  return send<DeleteResult>("DELETE", id, etag);
}
