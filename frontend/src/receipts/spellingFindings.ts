// Spellings of a stored receipt that the book holds in another form: its store name or an item
// category that differs from another store's name or category in use only in width, case or
// white space. Told as the notices a registration gives for the same finding, so that 詳細 shows
// them alike and offers to take the other spelling. Only the spelling used more is offered (the
// store with more receipts, the category listed earlier, most used first), so that two spellings
// never each offer the other.

import type { Notice } from "../api/types";
import { likenessKey } from "./notices";

export function spellingFindings(
  receipt: { store: { name: string }; items: { category?: string | null }[] },
  stores: readonly { name: string; receiptCount: number }[],
  categoriesMostUsedFirst: readonly string[],
): Notice[] {
  const found: Notice[] = [];
  const storeKey = likenessKey(receipt.store.name);
  const own = stores.find((s) => s.name === receipt.store.name)?.receiptCount ?? 0;
  const store = storeKey === "" ? undefined : stores.find(
    (s) => s.name !== receipt.store.name && likenessKey(s.name) === storeKey && s.receiptCount > own,
  );
  if (store) found.push({ code: "store_name_variant", message: "", storedName: store.name });
  const seen = new Set<string>();
  for (const item of receipt.items) {
    const category = item.category ?? "";
    const key = likenessKey(category);
    if (key === "" || seen.has(category)) continue;
    seen.add(category);
    const rank = categoriesMostUsedFirst.indexOf(category);
    const more = categoriesMostUsedFirst.slice(0, rank < 0 ? undefined : rank);
    const spelled = more.find((c) => c !== category && likenessKey(c) === key);
    if (spelled) found.push({ code: "category_variant", message: "", storedCategory: spelled });
  }
  return found;
}
