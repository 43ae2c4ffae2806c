// The words of the receipt history: what each version did, where it came from, and its changes
// told as the change list tells a save (changeList.ts), read from the two versions' contents.

import type { HistoryAction } from "./historyApi";
import type { ReceiptDoc } from "../api/types";
import { changeList, type Change } from "./changeList";

export const ACTION_LABELS: Record<HistoryAction, string> = {
  register: "登録",
  update: "変更",
  revert: "以前の版に戻した",
  delete: "削除",
  restore: "ゴミ箱から戻した",
};

const ORIGIN_LABELS: Record<string, string> = {
  mcp: "アシスタント",
  web: "ブラウザ",
  app: "デスクトップアプリ",
  import: "JSON 取り込み",
};

export function originLabel(origin: string | null): string {
  if (origin === null) return "記録なし";
  return ORIGIN_LABELS[origin] ?? origin;
}

type Json = Record<string, unknown>;

function same(a: unknown, b: unknown): boolean {
  return JSON.stringify(a ?? null) === JSON.stringify(b ?? null);
}

/**
 * What changed from `before` to `after`, in the change list's words: the members of store,
 * transaction and payment that differ, the item list when it differs (told item by item), and the
 * other fields that differ.
 */
export function versionChanges(before: ReceiptDoc, after: ReceiptDoc): Change[] {
  const b = before as unknown as Json;
  const a = after as unknown as Json;
  const patch: Json = {};
  for (const group of ["store", "transaction", "payment"]) {
    const members: Json = {};
    const next = (a[group] ?? {}) as Json;
    const previous = (b[group] ?? {}) as Json;
    for (const member of new Set([...Object.keys(previous), ...Object.keys(next)])) {
      if (!same(previous[member], next[member])) members[member] = next[member] ?? null;
    }
    if (Object.keys(members).length > 0) patch[group] = members;
  }
  if (!same(b.items, a.items)) patch.items = a.items ?? [];
  for (const member of ["total", "taxStyle", "tax", "note"]) {
    if (!same(b[member], a[member])) patch[member] = a[member] ?? null;
  }
  if (!same(b.source, a.source)) {
    const next = (a.source ?? null) as Json | null;
    const previous = (b.source ?? {}) as Json;
    if (next === null) {
      patch.source = null;
    } else {
      const members: Json = {};
      for (const member of ["image", "bbox", "detectionId"]) {
        if (!same(previous[member], next[member])) members[member] = next[member] ?? null;
      }
      patch.source = members;
    }
  }
  return changeList(before, patch);
}
