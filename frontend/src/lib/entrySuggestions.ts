// What the receipt form does with the book's stores and item names: a store picked by its name
// fills in the address and registration number the user has not typed, and sets how new item rows
// are taxed; an item picked by its name brings the category it had last time. New item rows are
// 10 % goods unless the store's earlier receipts are mostly 8 % (food).

import type { EntrySuggestions, SuggestedItem, SuggestedStore } from "../api/types";
import { emptyItem, type Draft, type DraftItem } from "./draft";

/** The store of the book with exactly this name (as typed or picked), or null. */
export function suggestedStore(suggestions: EntrySuggestions | null, name: string): SuggestedStore | null {
  if (!suggestions || name === "") return null;
  return suggestions.stores.find((s) => s.name === name) ?? null;
}

/** Whether a new item row of this store starts as a reduced-rate (8 %) line. */
export function newRowsReduced(store: SuggestedStore | null): boolean {
  return store?.usualReducedTax === true;
}

/** A new, empty item row for the store on the form. */
export function newItemFor(store: SuggestedStore | null): DraftItem {
  return { ...emptyItem(), reducedTax: newRowsReduced(store) };
}

const blankRow = (item: DraftItem) => item.name.trim() === "" && item.price.trim() === "" && item.origIndex === null;

/**
 * The draft with a new store name. When it names a store of the book, its address and registration
 * number fill the fields that are still empty, and rows nobody has filled yet take the store's
 * usual rate; nothing the user typed is replaced.
 */
export function withStoreName(draft: Draft, name: string, suggestions: EntrySuggestions | null): Draft {
  const next: Draft = { ...draft, store: { ...draft.store, name } };
  const store = suggestedStore(suggestions, name);
  if (!store) return next;
  return {
    ...next,
    store: {
      ...next.store,
      address: next.store.address.trim() === "" ? store.address ?? "" : next.store.address,
      registrationNumber:
        next.store.registrationNumber.trim() === "" ? store.registrationNumber ?? "" : next.store.registrationNumber,
    },
    items: next.items.map((item) => (blankRow(item) ? { ...item, reducedTax: newRowsReduced(store) } : item)),
  };
}

/** The item with a new name; a name of the book brings its last category while none is typed. */
export function withItemName(item: DraftItem, name: string, suggestions: EntrySuggestions | null): DraftItem {
  const known: SuggestedItem | undefined = suggestions?.items.find((i) => i.name === name);
  return {
    ...item,
    name,
    category: item.category.trim() === "" && known?.category ? known.category : item.category,
  };
}
