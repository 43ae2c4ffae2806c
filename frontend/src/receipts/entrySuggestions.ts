// What the receipt form does with the book's stores and item names: a store picked by its name
// fills in the address and registration number the user has not typed, and sets how new item rows
// are taxed; an item picked by its name brings the category and the rate mark it had last time.
// New item rows are 10 % goods unless the store's earlier receipts are mostly 8 % (food).
//
// What was typed once may be a slip of the keyboard (「食費食費」): an item name or a category is
// offered, and a category filled in, only once the book has it on two lines or more (a category
// of the fixed list always). Stores are offered from their first receipt: they come with the
// address and number of a real receipt.

import type { EntrySuggestions, SuggestedItem, SuggestedStore } from "../api/types";
import { emptyItem, type Draft, type DraftItem } from "./draft";

/** The categories every book starts with. */
export const SUGGESTED_CATEGORIES = [
  "食費", "外食", "日用品", "嗜好品", "酒類", "雑貨", "書籍", "交通費", "医療", "家賃", "住宅ローン",
  "マンション管理費", "水道代", "電気代", "ガス代", "電話代", "教育費", "被服費", "駐車場代", "ガソリン代",
];

/** How many lines of the book must carry a name or category before the form offers it. */
export const LEARNED_AFTER_USES = 2;

/** Whether the form may offer or fill in this category. Without counts (an older server) every one is. */
export function learnedCategory(category: string, suggestions: EntrySuggestions | null): boolean {
  if (SUGGESTED_CATEGORIES.includes(category)) return true;
  const counted = suggestions?.categories;
  if (!counted) return true;
  return (counted.find((c) => c.name === category)?.uses ?? 0) >= LEARNED_AFTER_USES;
}

/** The categories the form offers: those of the book in regular use, most used first, then the fixed list. */
export function categoryChoices(bookCategories: string[], suggestions: EntrySuggestions | null): string[] {
  const counted = suggestions?.categories;
  const book = counted ? counted.map((c) => c.name) : bookCategories;
  return Array.from(new Set([...book.filter((c) => learnedCategory(c, suggestions)), ...SUGGESTED_CATEGORIES]));
}

/** The item names the form offers: those on two lines or more (every one without counts). */
export function itemNameChoices(suggestions: EntrySuggestions | null): SuggestedItem[] {
  return (suggestions?.items ?? []).filter((item) => item.uses === undefined || item.uses >= LEARNED_AFTER_USES);
}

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

/**
 * The item with a new name. While the row has no category yet, a name of the book brings its last
 * category (one the form offers) and the rate mark of its last line.
 */
export function withItemName(item: DraftItem, name: string, suggestions: EntrySuggestions | null): DraftItem {
  const known: SuggestedItem | undefined = suggestions?.items.find((i) => i.name === name);
  if (!known || item.category.trim() !== "") return { ...item, name };
  const category = known.category && learnedCategory(known.category, suggestions) ? known.category : "";
  return {
    ...item,
    name,
    category,
    reducedTax: known.reducedTax ?? item.reducedTax,
  };
}
