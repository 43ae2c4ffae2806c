// The 品目 screen's search in the page address (/items?name=…&category=…), so that a reload, the
// back button and a link from a receipt's item row all show the same search. The parameter names
// are the API's own. The category is three-valued: absent (any), "" (items without one) or a name;
// the empty one travels as `category=` in the address.

import type { ItemFilter } from "../api/itemTypes";

export interface ItemSearchForm {
  name: string;
  /** null: any category; "": items without one. */
  category: string | null;
  store: string;
  dateFrom: string;
  dateTo: string;
}

export const EMPTY_ITEM_SEARCH: ItemSearchForm = { name: "", category: null, store: "", dateFrom: "", dateTo: "" };

const TEXT_PARAMETERS: [Exclude<keyof ItemSearchForm, "category">, string][] = [
  ["name", "name"],
  ["store", "store"],
  ["dateFrom", "date_from"],
  ["dateTo", "date_to"],
];

export function itemSearchFromAddress(search: string): ItemSearchForm {
  const params = new URLSearchParams(search);
  const form: ItemSearchForm = { ...EMPTY_ITEM_SEARCH, category: params.get("category") };
  for (const [key, name] of TEXT_PARAMETERS) form[key] = params.get(name) ?? "";
  return form;
}

/** `search` with the screen's parameters replaced by the form's; other ones (platform) are kept. */
export function addressWithItemSearch(search: string, form: ItemSearchForm): string {
  const params = new URLSearchParams(search);
  for (const [key, name] of TEXT_PARAMETERS) {
    const value = form[key].trim();
    if (value === "") params.delete(name);
    else params.set(name, value);
  }
  if (form.category === null) params.delete("category");
  else params.set("category", form.category);
  const text = params.toString();
  return text ? `?${text}` : "";
}

/** The 品目 screen's path searching for that item name. */
export function itemsPath(name: string): string {
  return `/items${addressWithItemSearch("", { ...EMPTY_ITEM_SEARCH, name })}`;
}

export function toItemFilter(form: ItemSearchForm): ItemFilter {
  return {
    name: form.name.trim(),
    category: form.category ?? undefined,
    store: form.store.trim(),
    dateFrom: form.dateFrom,
    dateTo: form.dateTo,
  };
}

export function hasItemCriterion(form: ItemSearchForm): boolean {
  return form.name.trim() !== "" || form.category !== null || form.store.trim() !== "" ||
    form.dateFrom !== "" || form.dateTo !== "";
}
