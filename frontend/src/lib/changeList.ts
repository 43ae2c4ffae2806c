// The changes a save made, told the way the user made them: which item was removed or added and
// which member of which item changed, read from the patch the screen sent rather than from the
// server's position-by-position diff (where removing the first item shows every later item as
// renamed).

import type { ItemDoc, ReceiptDoc } from "../api/types";
import { FIELD_LABELS } from "./diff";
import { formatValue, formatYen } from "./format";
import { ITEM_MEMBERS } from "./plainMessages";

export interface Change {
  kind: "removed" | "added" | "changed";
  /** What the change is about, e.g. 「ティッシュ」の単価 or 店舗名. */
  subject: string;
  before?: string;
  after?: string;
}

const AMOUNTS = new Set(["total", "payment.amount", "price"]);

type Json = Record<string, unknown>;

function shown(value: unknown, amount: boolean): string {
  if (amount && typeof value === "number") return formatYen(value);
  return formatValue(value);
}

function itemText(item: Partial<ItemDoc>): string {
  const price = typeof item.price === "number" ? ` ${formatYen(item.price)}` : "";
  const quantity = typeof item.quantity === "number" && item.quantity !== 1 ? ` ×${item.quantity}` : "";
  return `「${item.name ?? ""}」${price}${quantity}`;
}

function sameItem(a: ItemDoc, b: ItemDoc): boolean {
  return (
    a.name === b.name &&
    a.price === b.price &&
    (a.quantity ?? 1) === (b.quantity ?? 1) &&
    Boolean(a.reducedTax) === Boolean(b.reducedTax) &&
    (a.category ?? null) === (b.category ?? null)
  );
}

function itemChanges(stored: ItemDoc[], items: unknown): Change[] {
  const changes: Change[] = [];
  if (Array.isArray(items)) {
    // A replacement of the whole list: tell which items left and which came, matched by content.
    const next = items as ItemDoc[];
    const unmatched = [...next];
    for (const item of stored) {
      const at = unmatched.findIndex((candidate) => sameItem(candidate, item));
      if (at >= 0) unmatched.splice(at, 1);
      else changes.push({ kind: "removed", subject: `品目${itemText(item)}` });
    }
    for (const item of unmatched) changes.push({ kind: "added", subject: `品目${itemText(item)}` });
    if (changes.length === 0) changes.push({ kind: "changed", subject: "品目の並び順" });
    return changes;
  }
  const ops = (items ?? {}) as { update?: { index: number; fields: Json }[]; remove?: number[]; add?: ItemDoc[] };
  for (const index of ops.remove ?? []) {
    changes.push({ kind: "removed", subject: `品目${itemText(stored[index] ?? {})}` });
  }
  for (const { index, fields } of ops.update ?? []) {
    const before = (stored[index] ?? {}) as unknown as Json;
    for (const [member, value] of Object.entries(fields)) {
      changes.push({
        kind: "changed",
        subject: `「${String(before.name ?? "")}」の${ITEM_MEMBERS[member] ?? member}`,
        before: shown(before[member], AMOUNTS.has(member)),
        after: shown(value, AMOUNTS.has(member)),
      });
    }
  }
  for (const item of ops.add ?? []) changes.push({ kind: "added", subject: `品目${itemText(item)}` });
  return changes;
}

function taxText(value: unknown): string {
  if (!Array.isArray(value) || value.length === 0) return "（なし）";
  return (value as { rate: number; amount: number }[]).map((t) => `${t.rate}%: ${formatYen(t.amount)}`).join("、");
}

/** The changes of `patch` (as built by buildPatch) applied to `stored`, in the order of the form. */
export function changeList(stored: ReceiptDoc, patch: Json): Change[] {
  const changes: Change[] = [];
  const storedJson = stored as unknown as Json;
  for (const group of ["store", "transaction"] as const) {
    const members = patch[group] as Json | undefined;
    for (const [member, value] of Object.entries(members ?? {})) {
      const key = `${group}.${member}`;
      const before = (storedJson[group] as Json | null)?.[member];
      changes.push({ kind: "changed", subject: FIELD_LABELS[key] ?? key, before: shown(before, false), after: shown(value, false) });
    }
  }
  if ("items" in patch) changes.push(...itemChanges(stored.items ?? [], patch.items));
  if ("total" in patch) {
    changes.push({ kind: "changed", subject: FIELD_LABELS.total, before: shown(stored.total, true), after: shown(patch.total, true) });
  }
  for (const [member, value] of Object.entries((patch.payment as Json | undefined) ?? {})) {
    const key = `payment.${member}`;
    changes.push({
      kind: "changed",
      subject: FIELD_LABELS[key] ?? key,
      before: shown((stored.payment as unknown as Json)[member], AMOUNTS.has(key)),
      after: shown(value, AMOUNTS.has(key)),
    });
  }
  if ("taxStyle" in patch) {
    changes.push({ kind: "changed", subject: FIELD_LABELS.taxStyle, before: shown(stored.taxStyle || "内税", false), after: shown(patch.taxStyle, false) });
  }
  if ("tax" in patch) {
    changes.push({ kind: "changed", subject: FIELD_LABELS.tax, before: taxText(stored.tax), after: taxText(patch.tax) });
  }
  if ("source" in patch) {
    const members = patch.source === null ? { image: null, bbox: null, detectionId: null } : (patch.source as Json);
    for (const [member, value] of Object.entries(members)) {
      const key = `source.${member}`;
      const before = (stored.source as unknown as Json | null)?.[member];
      if (patch.source === null && (before === null || before === undefined)) continue;
      changes.push({ kind: "changed", subject: FIELD_LABELS[key] ?? key, before: shown(before, false), after: shown(value, false) });
    }
  }
  if ("note" in patch) {
    changes.push({ kind: "changed", subject: FIELD_LABELS.note, before: shown(stored.note, false), after: shown(patch.note, false) });
  }
  return changes;
}

/** One change as a sentence: 削除: 品目「牛乳」 ¥248 / 「ティッシュ」の単価: ¥328 → ¥298. */
export function changeText(change: Change): string {
  if (change.kind === "removed") return `削除: ${change.subject}`;
  if (change.kind === "added") return `追加: ${change.subject}`;
  if (change.before === undefined && change.after === undefined) return `${change.subject}を変更`;
  return `${change.subject}: ${change.before ?? ""} → ${change.after ?? ""}`;
}
