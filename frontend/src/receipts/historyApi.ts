// The receipt history and the trash over the HTTP API. Like client.ts, every call resolves to a
// value; nothing here throws for a failed request.

import { call, type ApiAnswer } from "../api/client";
import { sendTagged, type VersionConflict, type Tagged } from "./versioned";
import type { DeleteResult, Diff, ErrorObject, ReceiptDoc, UpdateResult } from "../api/types";

export type HistoryAction = "register" | "update" | "revert" | "delete" | "restore";

export interface ReceiptVersion {
  version: number;
  action: HistoryAction;
  /** mcp, web, app or import; null for the first version of a receipt from before the history. */
  origin: string | null;
  at: string;
  receipt: ReceiptDoc;
  /** The change from the version before; absent on the oldest. */
  diff?: Diff;
}

export interface HistoryAnswer {
  id: string;
  history?: ReceiptVersion[];
  error?: ErrorObject;
}

export interface TrashedReceipt extends ReceiptDoc {
  deletedAt: string;
}

export interface TrashAnswer {
  receipts: TrashedReceipt[];
  totalCount: number;
}

export interface RestoreAnswer {
  id: string;
  restored: boolean;
  receipt?: ReceiptDoc;
  error?: ErrorObject;
  existingId?: string;
}

function receiptPath(id: string, rest: string): string {
  return `/api/receipts/${encodeURIComponent(id)}/${rest}`;
}

export function getHistory(id: string): Promise<ApiAnswer<HistoryAnswer>> {
  return call<HistoryAnswer>("GET", receiptPath(id, "history"));
}

/**
 * Makes version `version` the receipt's content. With `etag`, only while the receipt is still the
 * one the screen shows (412 answers a VersionConflict with the receipt as it is now).
 */
export function revertReceipt(
  id: string,
  version: number,
  etag: string | null,
): Promise<ApiAnswer<Tagged<UpdateResult> | VersionConflict>> {
  return sendTagged<UpdateResult>("POST", receiptPath(id, "revert"), etag, { version });
}

export function listTrash(limit = 200, offset = 0): Promise<ApiAnswer<TrashAnswer>> {
  return call<TrashAnswer>("GET", `/api/trash?limit=${limit}&offset=${offset}`);
}

export function restoreFromTrash(id: string): Promise<ApiAnswer<RestoreAnswer>> {
  return call<RestoreAnswer>("POST", `/api/trash/${encodeURIComponent(id)}/restore`, {});
}

export function deleteForGood(id: string): Promise<ApiAnswer<DeleteResult>> {
  return call<DeleteResult>("DELETE", `/api/trash/${encodeURIComponent(id)}`);
}

export function emptyTrash(): Promise<ApiAnswer<{ deleted: number }>> {
  return call<{ deleted: number }>("DELETE", "/api/trash");
}
