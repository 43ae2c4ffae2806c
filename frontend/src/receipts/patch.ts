// Builds the smallest update patch that turns a stored receipt into the edited one: nested objects
// carry only their changed members, item changes become update/remove/add operations, and members
// that did not change are left out, so a save never rewrites what the user did not touch.

import type { ItemDoc, ReceiptBody, ReceiptDoc } from "../api/types";

export function jsonEqual(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== "object" || typeof b !== "object") {
    // An absent member and null mean the same in a receipt document.
    return (a ?? null) === (b ?? null);
  }
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a) && Array.isArray(b)) {
    return a.length === b.length && a.every((value, i) => jsonEqual(value, b[i]));
  }
  const ao = a as Record<string, unknown>;
  const bo = b as Record<string, unknown>;
  const keys = new Set([...Object.keys(ao), ...Object.keys(bo)]);
  for (const key of keys) if (!jsonEqual(ao[key], bo[key])) return false;
  return true;
}

type Json = Record<string, unknown>;

function nestedChanges(before: unknown, after: unknown): Json | null {
  const b = (before && typeof before === "object" ? before : {}) as Json;
  const a = (after && typeof after === "object" ? after : {}) as Json;
  const changes: Json = {};
  for (const key of new Set([...Object.keys(b), ...Object.keys(a)])) {
    if (!jsonEqual(b[key], a[key])) changes[key] = a[key] ?? null;
  }
  return Object.keys(changes).length > 0 ? changes : null;
}

export interface ItemsOps {
  update?: { index: number; fields: Json }[];
  remove?: number[];
  add?: ItemDoc[];
}

/**
 * Item changes as operations. `origins[i]` is the stored position of edited item i, or null for an
 * added item. The server applies updates, then removals, then appends additions, so the operations
 * can express the edit only when the kept items stay in stored order and every added item comes
 * after them; otherwise the whole list is sent as a replacement.
 */
export function buildItemsPatch(
  stored: ItemDoc[],
  edited: ItemDoc[],
  origins: (number | null)[],
): ItemsOps | ItemDoc[] | null {
  let lastKept = -1;
  let seenAdded = false;
  const kept = new Set<number>();
  for (const origin of origins) {
    if (origin === null) {
      seenAdded = true;
      continue;
    }
    const inOrder = origin > lastKept && origin < stored.length && !seenAdded;
    if (!inOrder) return jsonEqual(stored, edited) ? null : edited;
    lastKept = origin;
    kept.add(origin);
  }

  const ops: ItemsOps = {};
  const update: { index: number; fields: Json }[] = [];
  const add: ItemDoc[] = [];
  edited.forEach((item, i) => {
    const origin = origins[i];
    if (origin === null) {
      add.push(item);
      return;
    }
    const fields = nestedChanges(stored[origin], item);
    if (fields) update.push({ index: origin, fields });
  });
  const remove = stored.map((_, i) => i).filter((i) => !kept.has(i));
  if (update.length > 0) ops.update = update;
  if (remove.length > 0) ops.remove = remove;
  if (add.length > 0) ops.add = add;
  return Object.keys(ops).length > 0 ? ops : null;
}

/**
 * The patch from `stored` to `edited`; an empty object when nothing changed. When the tax style
 * changes, the tax list goes with it: switching to 外税 needs the bands in the same patch.
 */
export function buildPatch(stored: ReceiptDoc, edited: ReceiptBody, itemOrigins: (number | null)[]): Json {
  const patch: Json = {};
  for (const key of ["store", "transaction", "payment"] as const) {
    const changes = nestedChanges(stored[key], edited[key]);
    if (changes) patch[key] = changes;
  }
  const sourceChanges = nestedChanges(stored.source, edited.source);
  if (sourceChanges) {
    // A source cleared completely becomes null rather than an object of nulls.
    patch.source = edited.source === null ? null : sourceChanges;
  }
  const items = buildItemsPatch(stored.items ?? [], edited.items, itemOrigins);
  if (items !== null) patch.items = items;
  for (const key of ["total", "note"] as const) {
    if (!jsonEqual(stored[key], edited[key])) patch[key] = edited[key];
  }
  const storedStyle = stored.taxStyle || "内税";
  const styleChanged = storedStyle !== edited.taxStyle;
  if (styleChanged) patch.taxStyle = edited.taxStyle;
  if (styleChanged || !jsonEqual(stored.tax, edited.tax)) patch.tax = edited.tax;
  return patch;
}
