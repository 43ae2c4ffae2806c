// Re-applying the user's edits onto a receipt that was changed elsewhere while they edited it.
// The edits are what differs between the draft and the receipt it was loaded from; they are laid
// over the receipt as it is now. Items are found again by their stored content, not by their
// position, since positions may have shifted (another window removed an item before them).

import type { ReceiptDoc } from "../api/types";
import { draftFromDoc, type Draft, type DraftItem } from "./draft";

export interface Rebased {
  draft: Draft;
  /** Items the user edited that no longer exist as they were: their edits could not be placed. */
  unplaced: DraftItem[];
}

const itemContent = (item: DraftItem) =>
  JSON.stringify([item.name, item.price, item.quantity, item.reducedTax, item.category]);

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** Positions of `before`'s items in `now`, matched by content in order; -1 when gone or changed. */
function matchItems(before: DraftItem[], now: DraftItem[]): number[] {
  const taken = new Set<number>();
  return before.map((item) => {
    const content = itemContent(item);
    const at = now.findIndex((candidate, j) => !taken.has(j) && itemContent(candidate) === content);
    if (at >= 0) taken.add(at);
    return at;
  });
}

export function rebaseDraft(loaded: ReceiptDoc, mine: Draft, current: ReceiptDoc): Rebased {
  const base = draftFromDoc(loaded);
  const result = draftFromDoc(current);

  for (const group of ["store", "transaction", "payment", "source"] as const) {
    const mineGroup = mine[group] as Record<string, string>;
    const baseGroup = base[group] as Record<string, string>;
    const resultGroup = result[group] as Record<string, string>;
    for (const member of Object.keys(mineGroup)) {
      if (mineGroup[member] !== baseGroup[member]) resultGroup[member] = mineGroup[member];
    }
  }
  for (const member of ["total", "taxStyle", "note"] as const) {
    if (mine[member] !== base[member]) result[member] = mine[member];
  }
  const taxValues = (draft: Draft) => draft.tax.map(({ rate, amount, taxableAmount }) => [rate, amount, taxableAmount]);
  if (!same(taxValues(mine), taxValues(base))) result.tax = mine.tax;

  // Items: the current list, with the user's removals and edits placed on the items they were
  // made on, then the items the user added.
  const positions = matchItems(base.items, result.items);
  const unplaced: DraftItem[] = [];
  const replaced = new Map<number, DraftItem | null>();
  base.items.forEach((baseItem, i) => {
    const edited = mine.items.find((item) => item.origIndex === i) ?? null;
    const changed = edited === null || itemContent(edited) !== itemContent(baseItem);
    if (!changed) return;
    if (positions[i] < 0) {
      if (edited !== null) unplaced.push(edited);
      return;
    }
    replaced.set(positions[i], edited && { ...edited, origIndex: positions[i] });
  });
  const items: DraftItem[] = [];
  result.items.forEach((item, j) => {
    if (!replaced.has(j)) items.push(item);
    else if (replaced.get(j)) items.push(replaced.get(j) as DraftItem);
  });
  items.push(...mine.items.filter((item) => item.origIndex === null));
  result.items = items;
  return { draft: result, unplaced };
}
