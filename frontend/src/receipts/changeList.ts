// The changes a save made, told the way the user made them: which item was removed or added and
// which member of which item changed, read from the patch the screen sent rather than from the
// server's position-by-position diff (where removing the first item shows every later item as
// renamed).

import type { ItemDoc, ReceiptDoc } from "../api/types";
import { FIELD_LABELS } from "./diff";
import { formatValue, formatYen } from "../lib/format";
import { ITEM_MEMBERS } from "../lib/plainMessages";

export interface Change {
  kind: "removed" | "added" | "changed";
  /** What the change is about, e.g. 「ティッシュ」の単価 or 店舗名. */
  subject: string;
  before?: string;
  after?: string;
  /** A change of the stored photo: the names before and after (null: none), shown as pictures where the screen can. */
  photo?: { before: string | null; after: string | null };
}

/** A photo kept in the book's photo folder, named by the hash of its bytes. */
export function isStoredPhotoName(value: unknown): value is string {
  return typeof value === "string" && /^[0-9a-f]{64}\.(jpg|png|webp|heic)$/.test(value);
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

const ITEM_FIELDS = ["name", "price", "quantity", "reducedTax", "category"] as const;

function itemMember(item: ItemDoc, member: (typeof ITEM_FIELDS)[number]): unknown {
  if (member === "quantity") return item.quantity ?? 1;
  if (member === "reducedTax") return Boolean(item.reducedTax);
  if (member === "category") return item.category ?? null;
  return item[member];
}

interface ItemOps {
  update?: { index: number; fields: Json }[];
  remove?: number[];
  add?: ItemDoc[];
}

/**
 * The edits that turn the item list `before` into `after`, told as a person makes them: an item
 * still there unchanged is matched first; then an item of the same name is the same item edited
 * (a new price or category); then an item at the same place with the same price or category is
 * the same item renamed. What is left was removed or added.
 */
export function itemEdits(before: ItemDoc[], after: ItemDoc[]): ItemOps {
  const partner: (number | null)[] = before.map(() => null);
  const taken = new Set<number>();
  const pair = (accepts: (b: ItemDoc, a: ItemDoc, i: number, j: number) => boolean) => {
    before.forEach((item, i) => {
      if (partner[i] !== null) return;
      const j = after.findIndex((candidate, k) => !taken.has(k) && accepts(item, candidate, i, k));
      if (j >= 0) {
        partner[i] = j;
        taken.add(j);
      }
    });
  };
  pair((b, a) => sameItem(b, a));
  pair((b, a) => b.name.trim() !== "" && b.name.trim() === a.name.trim());
  pair((b, a, i, j) => i === j && (b.price === a.price || (b.category ?? null) === (a.category ?? null)));
  const ops: ItemOps = {};
  before.forEach((item, i) => {
    const j = partner[i];
    if (j === null) {
      (ops.remove ??= []).push(i);
      return;
    }
    const fields: Json = {};
    for (const member of ITEM_FIELDS) {
      const was = itemMember(item, member);
      const is = itemMember(after[j], member);
      if (was !== is) fields[member] = is;
    }
    if (Object.keys(fields).length > 0) (ops.update ??= []).push({ index: i, fields });
  });
  after.forEach((item, j) => {
    if (!taken.has(j)) (ops.add ??= []).push(item);
  });
  return ops;
}

function itemMemberText(member: string, value: unknown): string {
  if (member === "reducedTax") return value ? "軽減(8%)" : "標準(10%)";
  return shown(value, AMOUNTS.has(member));
}

function itemChanges(stored: ItemDoc[], items: unknown): Change[] {
  if (Array.isArray(items)) {
    // A replacement of the whole list: told as the edits that make it.
    const ops = itemEdits(stored, items as ItemDoc[]);
    const changes = itemChanges(stored, ops);
    if (changes.length === 0) changes.push({ kind: "changed", subject: "品目の並び順" });
    return changes;
  }
  const changes: Change[] = [];
  const ops = (items ?? {}) as ItemOps;
  for (const index of ops.remove ?? []) {
    changes.push({ kind: "removed", subject: `品目${itemText(stored[index] ?? {})}` });
  }
  for (const { index, fields } of ops.update ?? []) {
    const before = (stored[index] ?? {}) as unknown as Json;
    for (const [member, value] of Object.entries(fields)) {
      changes.push({
        kind: "changed",
        subject: `「${String(before.name ?? "")}」の${ITEM_MEMBERS[member] ?? member}`,
        before: itemMemberText(member, before[member]),
        after: itemMemberText(member, value),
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
      if (member === "image" && (isStoredPhotoName(before) || isStoredPhotoName(value))) {
        changes.push(photoChange((before ?? null) as string | null, (value ?? null) as string | null));
        continue;
      }
      changes.push({ kind: "changed", subject: FIELD_LABELS[key] ?? key, before: shown(before, false), after: shown(value, false) });
    }
  }
  if ("note" in patch) {
    changes.push({ kind: "changed", subject: FIELD_LABELS.note, before: shown(stored.note, false), after: shown(patch.note, false) });
  }
  return changes;
}

// A photo of the book is named by its hash, which tells a person nothing: the change is told in
// words, with both names kept for a screen that shows the pictures.
function photoChange(before: string | null, after: string | null): Change {
  const photo = { before, after };
  if (before === null) return { kind: "added", subject: "写真を添付", photo };
  if (after === null) return { kind: "removed", subject: "写真を外した", photo };
  return { kind: "changed", subject: "写真を差し替え", photo };
}

/** One change as a sentence: 削除: 品目「牛乳」 ¥248 / 「ティッシュ」の単価: ¥328 → ¥298. */
export function changeText(change: Change): string {
  if (change.photo) return change.subject;
  if (change.kind === "removed") return `削除: ${change.subject}`;
  if (change.kind === "added") return `追加: ${change.subject}`;
  if (change.before === undefined && change.after === undefined) return `${change.subject}を変更`;
  return `${change.subject}: ${change.before ?? ""} → ${change.after ?? ""}`;
}
