// Store names as people look for them: in 五十音 order (the API answers by id), and a rename that
// would give a store the name of another one recognised as the same shop.

import type { StoreEntry } from "../api/types";

const collator = new Intl.Collator("ja", { numeric: true, sensitivity: "base" });

/** A copy of the stores ordered by name for Japanese readers (ties by id). */
export function storesInJapaneseOrder<T extends Pick<StoreEntry, "id" | "name">>(stores: readonly T[]): T[] {
  return [...stores].sort((a, b) => collator.compare(a.name, b.name) || a.id - b.id);
}

const normalized = (name: string): string => name.normalize("NFKC").trim().replace(/\s+/g, " ");

/** Another store that already has `name` (compared with full/half width and spacing evened out). */
export function storeWithName<T extends Pick<StoreEntry, "id" | "name">>(
  stores: readonly T[],
  exceptId: number,
  name: string,
): T | null {
  const wanted = normalized(name);
  if (wanted === "") return null;
  return stores.find((s) => s.id !== exceptId && normalized(s.name) === wanted) ?? null;
}
