// Spellings of a stored receipt that the book holds in another form: its store name or an item
// category that differs from another store's name or category in use only in width, case or
// white space. Told as the notices a registration gives for the same finding, so that 詳細 shows
// them alike and offers to take the other spelling.

import type { Notice } from "../api/types";
import { likenessKey } from "./notices";

export function spellingFindings(
  receipt: { store: { name: string }; items: { category?: string | null }[] },
  storeNames: readonly string[],
  categories: readonly string[],
): Notice[] {
  const found: Notice[] = [];
  const other = (name: string, names: readonly string[]) => {
    const key = likenessKey(name);
    if (key === "") return null;
    return names.find((n) => n !== name && likenessKey(n) === key) ?? null;
  };
  const store = other(receipt.store.name, storeNames);
  if (store) found.push({ code: "store_name_variant", message: "", storedName: store });
  const seen = new Set<string>();
  for (const item of receipt.items) {
    const category = item.category ?? "";
    if (category === "" || seen.has(category)) continue;
    seen.add(category);
    const spelled = other(category, categories);
    if (spelled) found.push({ code: "category_variant", message: "", storedCategory: spelled });
  }
  return found;
}
