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

type StoreDetails = Pick<StoreEntry, "id" | "name" | "address" | "phone" | "registrationNumber" | "receiptCount">;

/** A store that is most likely the same shop as `target`, offered to be merged into it. */
export interface SameShopOffer<T extends StoreDetails> {
  source: T;
  target: T;
}

const filled = (value: string | null): boolean => value !== null && value.trim() !== "";
const details = (store: StoreDetails): number =>
  [store.address, store.phone, store.registrationNumber].filter(filled).length;
const agrees = (a: string | null, b: string | null): boolean =>
  !filled(a) || !filled(b) || normalized(a ?? "") === normalized(b ?? "");

/**
 * Stores of one name (spacing and width evened out) that are one shop written twice, typically
 * typed by hand without an address and read by the assistant with it: each is offered to be
 * merged into the one with the most details (then the most receipts, then the oldest). A store
 * whose address, phone or registration number differs from that one's is another branch and is
 * not offered.
 */
export function sameShopOffers<T extends StoreDetails>(stores: readonly T[]): SameShopOffer<T>[] {
  const byName = new Map<string, T[]>();
  for (const store of stores) {
    const key = normalized(store.name).replace(/\s+/g, "");
    if (key === "") continue;
    byName.set(key, [...(byName.get(key) ?? []), store]);
  }
  const offers: SameShopOffer<T>[] = [];
  for (const group of byName.values()) {
    if (group.length < 2) continue;
    const [target, ...others] = [...group].sort(
      (a, b) => details(b) - details(a) || b.receiptCount - a.receiptCount || a.id - b.id,
    );
    for (const source of others) {
      if (
        agrees(source.address, target.address) &&
        agrees(source.phone, target.phone) &&
        agrees(source.registrationNumber, target.registrationNumber)
      ) {
        offers.push({ source, target });
      }
    }
  }
  return offers;
}
