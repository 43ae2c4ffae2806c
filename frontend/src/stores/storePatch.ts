import type { StoreEntry, StorePatch } from "../api/types";

export type StoreForm = { name: string; address: string; phone: string; registrationNumber: string };

export const STORE_FIELDS: { key: keyof StoreForm; label: string }[] = [
  { key: "name", label: "店舗名" },
  { key: "address", label: "住所" },
  { key: "phone", label: "電話番号" },
  { key: "registrationNumber", label: "登録番号" },
];

/** Only the fields the user changed; an emptied address, phone or number clears it (null). */
export function storePatchFrom(store: StoreEntry, form: StoreForm): StorePatch {
  const patch: StorePatch = {};
  for (const { key } of STORE_FIELDS) {
    const before = store[key] ?? "";
    // Surrounding white space (U+3000 too) would make a second spelling of the store.
    const after = form[key].trim();
    if (after === before) continue;
    patch[key] = key === "name" ? after : after === "" ? null : after;
  }
  return patch;
}
