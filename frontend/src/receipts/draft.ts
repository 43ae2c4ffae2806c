// The receipt editor's working copy. Text inputs hold what the user typed; `draftToBody` turns the
// draft into a receipt object for the API and collects the fields that are not yet valid input.

import type { ItemDoc, ReceiptBody, ReceiptDoc, TaxDoc } from "../api/types";
import { isoDate, parseInteger, weekdayOf } from "../lib/format";
import { fieldLabel } from "../lib/plainMessages";

export interface DraftItem {
  /** Stable key for React and for focus, never sent. */
  key: string;
  /** Position of this item in the stored receipt; null for an item added in the editor. */
  origIndex: number | null;
  name: string;
  price: string;
  quantity: string;
  reducedTax: boolean;
  category: string;
}

export interface DraftTax {
  key: string;
  rate: string;
  amount: string;
  taxableAmount: string;
}

export interface Draft {
  store: { name: string; address: string; phone: string; registrationNumber: string };
  transaction: { date: string; dayOfWeek: string; time: string };
  items: DraftItem[];
  total: string;
  payment: { method: string; amount: string };
  taxStyle: string;
  tax: DraftTax[];
  source: { image: string; bbox: string; detectionId: string };
  note: string;
}

let keyCounter = 0;
export function newKey(prefix: string): string {
  keyCounter += 1;
  return `${prefix}${keyCounter}`;
}

const text = (value: string | null | undefined): string => value ?? "";
const num = (value: number | null | undefined): string => (value === null || value === undefined ? "" : String(value));

export function emptyItem(): DraftItem {
  // Most goods are taxed at 10 %; the form ticks 8 % for a store whose receipts are mostly food.
  return { key: newKey("i"), origIndex: null, name: "", price: "", quantity: "1", reducedTax: false, category: "" };
}

export function emptyTax(rate: number): DraftTax {
  return { key: newKey("t"), rate: String(rate), amount: "", taxableAmount: "" };
}

export function emptyDraft(today: Date = new Date()): Draft {
  const date = isoDate(today);
  return {
    store: { name: "", address: "", phone: "", registrationNumber: "" },
    transaction: { date, dayOfWeek: weekdayOf(date) ?? "", time: "" },
    items: [emptyItem()],
    total: "",
    payment: { method: "現金", amount: "" },
    taxStyle: "内税",
    tax: [],
    source: { image: "", bbox: "", detectionId: "" },
    note: "",
  };
}

export function draftFromDoc(doc: ReceiptBody | ReceiptDoc): Draft {
  return {
    store: {
      name: text(doc.store?.name),
      address: text(doc.store?.address),
      phone: text(doc.store?.phone),
      registrationNumber: text(doc.store?.registrationNumber),
    },
    transaction: {
      date: text(doc.transaction?.date),
      dayOfWeek: text(doc.transaction?.dayOfWeek),
      time: text(doc.transaction?.time),
    },
    items: (doc.items ?? []).map((item, index) => ({
      key: newKey("i"),
      origIndex: index,
      name: text(item.name),
      price: num(item.price),
      quantity: num(item.quantity),
      reducedTax: Boolean(item.reducedTax),
      category: text(item.category),
    })),
    total: num(doc.total),
    payment: { method: text(doc.payment?.method), amount: num(doc.payment?.amount) },
    taxStyle: doc.taxStyle || "内税",
    tax: (doc.tax ?? []).map((entry) => ({
      key: newKey("t"),
      rate: num(entry.rate),
      amount: num(entry.amount),
      taxableAmount: num(entry.taxableAmount),
    })),
    source: {
      image: text(doc.source?.image),
      bbox: doc.source?.bbox ? doc.source.bbox.join(", ") : "",
      detectionId: text(doc.source?.detectionId),
    },
    note: text(doc.note),
  };
}

/** Field key (dotted, as the server's validation locations) to a Japanese problem text. */
export type FieldErrors = Record<string, string>;

// Texts go out without leading and trailing white space (U+3000 included, which trim() knows):
// " 食費 " or "店　" would otherwise become a second category or store.
const optional = (value: string): string | null => (value.trim() === "" ? null : value.trim());

function parseBbox(value: string): number[] | null | undefined {
  if (value.trim() === "") return null;
  const parts = value.split(/[,\s、]+/).filter((p) => p !== "");
  const numbers = parts.map(parseInteger);
  if (numbers.some((n) => n === null)) return undefined;
  return numbers as number[];
}

export interface DraftConversion {
  body: ReceiptBody;
  /** Input problems found before anything is sent; empty when the body can be sent. */
  errors: FieldErrors;
}

/**
 * Turns the draft into a receipt object. Empty optional texts become null; amounts must be whole
 * numbers. Values that cannot be read are reported in `errors` (the body then holds 0 for them and
 * must not be sent).
 */
export function draftToBody(draft: Draft): DraftConversion {
  const errors: FieldErrors = {};
  const integer = (value: string, field: string, required: boolean, fallback: number | null = 0): number | null => {
    if (value.trim() === "") {
      if (required) errors[field] = `${fieldLabel(field)}を入力してください`;
      return fallback;
    }
    const parsed = parseInteger(value);
    if (parsed === null) {
      errors[field] = `${fieldLabel(field)}は整数（円）で入力してください`;
      return fallback;
    }
    return parsed;
  };

  // A name of spaces alone (U+3000 included, which trim() knows) names no shop: it would make a
  // nameless store in the lists and summaries.
  if (draft.store.name.trim() === "") {
    errors["store.name"] = draft.store.name === "" ? "店舗名を入力してください" : "店舗名が空白だけです。店の名前を入力してください";
  }
  if (weekdayOf(draft.transaction.date) === null) errors["transaction.date"] = "正しい日付を入力してください";
  const time = draft.transaction.time.trim();
  if (time !== "" && !/^([01]\d|2[0-3]):[0-5]\d$/.test(time)) {
    errors["transaction.time"] = "時刻は 00:00〜23:59 の形式で入力してください";
  }

  const items: ItemDoc[] = draft.items.map((item, index) => {
    if (item.name.trim() === "") errors[`items.${index}.name`] = `${fieldLabel(`items.${index}.name`)}を入力してください`;
    return {
      name: item.name.trim(),
      price: integer(item.price, `items.${index}.price`, true) ?? 0,
      quantity: integer(item.quantity, `items.${index}.quantity`, false, 1) ?? 1,
      reducedTax: item.reducedTax,
      category: optional(item.category),
    };
  });

  const tax: TaxDoc[] = draft.tax.map((entry, index) => ({
    rate: integer(entry.rate, `tax.${index}.rate`, true) ?? 0,
    amount: integer(entry.amount, `tax.${index}.amount`, true) ?? 0,
    taxableAmount: integer(entry.taxableAmount, `tax.${index}.taxableAmount`, false, null),
  }));

  const bbox = parseBbox(draft.source.bbox);
  if (bbox === undefined) errors["source.bbox"] = "画像内の位置は数値をカンマ区切りで入力してください（例: 12, 40, 610, 1480）";
  const sourceFields = {
    image: optional(draft.source.image),
    bbox: bbox ?? null,
    detectionId: optional(draft.source.detectionId),
  };
  const hasSource = sourceFields.image !== null || sourceFields.bbox !== null || sourceFields.detectionId !== null;

  const body: ReceiptBody = {
    store: {
      name: draft.store.name.trim(),
      address: optional(draft.store.address),
      phone: optional(draft.store.phone),
      registrationNumber: optional(draft.store.registrationNumber),
    },
    transaction: {
      date: draft.transaction.date,
      dayOfWeek: optional(draft.transaction.dayOfWeek),
      time: time === "" ? null : time,
    },
    items,
    total: integer(draft.total, "total", true) ?? 0,
    payment: {
      method: draft.payment.method,
      amount: integer(draft.payment.amount, "payment.amount", true) ?? 0,
    },
    taxStyle: draft.taxStyle,
    tax: tax.length === 0 ? null : tax,
    source: hasSource ? sourceFields : null,
    note: optional(draft.note),
  };
  return { body, errors };
}

// The value a field key names, for telling whether the user changed that field: an item's or a
// tax row's fields carry the row's own key, so that a row removed above shifts no error onto
// the row below.
function fieldValue(draft: Draft, key: string): string {
  const listed = /^(items|tax)(?:\.(\d+)(?:\.(\w+))?)?$/.exec(key);
  if (listed) {
    const [, list, index, member] = listed;
    const rows: (DraftItem | DraftTax)[] = list === "items" ? draft.items : draft.tax;
    if (index === undefined) return JSON.stringify(rows);
    const row = rows[Number(index)] as unknown as Record<string, unknown> | undefined;
    if (!row) return "";
    return JSON.stringify(member === undefined ? row : [row.key, row[member]]);
  }
  let value: unknown = draft;
  for (const part of key.split(".")) value = (value as Record<string, unknown> | undefined)?.[part];
  return JSON.stringify(value ?? null);
}

/**
 * The errors still standing once the form changed from `before` to `after`: the error of a field
 * the user changed stays only while the form's own check still finds that field wrong (in that
 * check's words); errors of untouched fields and of the whole receipt ("_") stay as they were.
 */
export function settledErrors(errors: FieldErrors, before: Draft, after: Draft): FieldErrors {
  const keys = Object.keys(errors);
  if (keys.length === 0) return errors;
  const check = draftToBody(after).errors;
  const settled: FieldErrors = {};
  for (const key of keys) {
    if (key === "_" || fieldValue(before, key) === fieldValue(after, key)) settled[key] = errors[key];
    else if (check[key]) settled[key] = check[key];
  }
  return keys.length === Object.keys(settled).length && keys.every((k) => settled[k] === errors[k]) ? errors : settled;
}
