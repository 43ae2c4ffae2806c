// Shapes of the receipt book's HTTP API answers. Every endpoint answers 200 with JSON; domain
// failures arrive as error objects inside these shapes, never as HTTP errors.

// The server's payment methods, in its order (a test holds this list against the server's table).
export const PAYMENT_METHODS = ["現金", "クレジット", "PayPay", "Suica", "QUICPay", "その他"] as const;
export type PaymentMethod = (typeof PAYMENT_METHODS)[number];

export const TAX_STYLES = ["内税", "外税"] as const;
export type TaxStyle = (typeof TAX_STYLES)[number];

export const DOW_JA = ["月", "火", "水", "木", "金", "土", "日"] as const;

export interface StoreDoc {
  name: string;
  address: string | null;
  phone: string | null;
  registrationNumber: string | null;
}

export interface TransactionDoc {
  date: string;
  dayOfWeek: string | null;
  time: string | null;
}

export interface ItemDoc {
  name: string;
  price: number;
  quantity: number;
  reducedTax: boolean;
  category: string | null;
}

export interface PaymentDoc {
  method: string;
  amount: number;
}

export interface TaxDoc {
  rate: number;
  amount: number;
  taxableAmount: number | null;
}

export interface SourceDoc {
  image: string | null;
  bbox: number[] | null;
  detectionId: string | null;
}

/** A receipt as the user edits it: the receipt document without `id` and `createdAt`. */
export interface ReceiptBody {
  store: StoreDoc;
  transaction: TransactionDoc;
  items: ItemDoc[];
  total: number;
  payment: PaymentDoc;
  taxStyle: string;
  tax: TaxDoc[] | null;
  source: SourceDoc | null;
  note: string | null;
}

/** A stored receipt as the API returns it. */
export interface ReceiptDoc extends ReceiptBody {
  id: string;
  createdAt: string | null;
  /** In lists only: whether the receipt's source names a photo the server can serve. */
  hasPhoto?: boolean;
}

export interface ErrorObject {
  code: string;
  message: string;
}

export interface ErrorEnvelope {
  error: ErrorObject;
}

export interface ListResult {
  receipts: ReceiptDoc[];
  totalCount: number;
  /**
   * Sum of `total` over every receipt the filter selects (not only the listed ones); answered
   * only to `with_total=true`.
   */
  totalAmount?: number;
  limit: number;
}

/** A receipt of the compact listing (`compact=true`): the members the list screen shows. */
export interface ListedReceipt {
  id: string;
  date: string;
  dayOfWeek: string | null;
  time: string | null;
  /** The store's name. */
  store: string;
  total: number;
  /** The payment method. */
  payment: string;
  itemCount: number;
  hasPhoto?: boolean;
}

export interface CompactListResult extends Omit<ListResult, "receipts"> {
  receipts: ListedReceipt[];
}

export type RegisterStatus = "ok" | "warning" | "duplicate" | "error";

export interface RegisterResult {
  index: number;
  status: RegisterStatus;
  id?: string;
  existingId?: string;
  /** On a duplicate: no stored receipt of the same content has these items (maybe another purchase). */
  itemsDiffer?: boolean;
  warnings: string[];
  error?: string;
  /** Remarks beside a stored or held-back receipt; they never change its status. */
  notices?: Notice[];
}

/** A finding that changes nothing by itself, e.g. a probable second reading of a receipt. */
export interface Notice {
  code: string;
  message: string;
  /** The other receipt of a probable second reading, when it is stored. */
  receiptId?: string;
  /** The other receipt's position in the same batch, when it is not stored. */
  index?: number;
  /** The book's spelling of a store name or category that differs only in width, case or spaces. */
  storedName?: string;
  storedCategory?: string;
  /** Figures and names of the finding, by name (the other receipt's "receiptId", say). */
  params?: Record<string, unknown>;
}

export interface RegisterEnvelope {
  results: RegisterResult[];
  summary: Record<RegisterStatus, number>;
}

export type DiffValue = [unknown, unknown];

export interface TaxChange {
  rate: number;
  field: string | null;
  old: unknown;
  new: unknown;
}

/** Path keys such as `store.name` or `items[2].price` mapped to [before, after], plus `tax_changes`. */
export type Diff = Record<string, unknown>;

export interface UpdateResult {
  id: string;
  updated: boolean;
  error?: ErrorObject;
  warnings?: string[];
  diff?: Diff;
}

export interface DeleteResult {
  id: string;
  deleted: boolean;
  error?: ErrorObject;
}

export interface SummaryGroup {
  key: string;
  total: number;
  count: number;
  /** By category: the lines plus the 外税 tax shared out to them. */
  totalWithTax?: number;
}

/** A group of the summary by tax rate ("8%", "10%"): total tax-included, tax, the qualified part. */
export interface TaxRateGroup extends SummaryGroup {
  tax: number;
  qualifiedTotal: number;
}

/** How the category summary of a period makes up the receipts' total. */
export interface CategoryReconciliation {
  receiptCount: number;
  receiptTotal: number;
  itemsTotal: number;
  /** The tax of 外税 receipts, added on top of their item prices; count = such receipts. */
  outsideTax: { total: number; count: number };
  /** What remains of receipts whose items and tax do not add up to their total. */
  difference: { total: number; count: number };
}

/** A store of the book as the receipt form suggests it. */
export interface SuggestedStore {
  name: string;
  address: string | null;
  registrationNumber: string | null;
  receiptCount: number;
  /** Whether its item lines are mostly at the reduced rate (8 %); null when it has none. */
  usualReducedTax: boolean | null;
}

/** An item name of the book with the category of its newest categorised line. */
export interface SuggestedItem {
  name: string;
  category: string | null;
  /** The rate mark of the name's newest line. */
  reducedTax?: boolean;
  /** How many lines of the book have the name. */
  uses?: number;
}

export interface SuggestedCategory {
  name: string;
  /** How many lines of the book have the category. */
  uses: number;
}

export interface EntrySuggestions {
  stores: SuggestedStore[];
  items: SuggestedItem[];
  categories?: SuggestedCategory[];
}

export interface StoreEntry {
  id: number;
  name: string;
  address: string | null;
  phone: string | null;
  registrationNumber: string | null;
  receiptCount: number;
  /** Names merged into this store; later receipts under them are filed here. */
  aliases?: StoreAlias[];
}

export interface StoreAlias {
  id: number;
  name: string;
  registrationNumber: string | null;
}

export interface StorePatch {
  name?: string | null;
  address?: string | null;
  phone?: string | null;
  registrationNumber?: string | null;
}

export interface StoreUpdateResult {
  updated: boolean;
  error?: ErrorObject;
}

export interface StoreDeleteResult {
  deleted: boolean;
  error?: ErrorObject;
}

export interface StoreMergeResult {
  merged: boolean;
  movedReceipts?: number;
  error?: ErrorObject;
}

export interface ImportSummary {
  imported: number;
  duplicates: number;
  warnings: number;
  errors: number;
  results: RegisterResult[];
}

export interface RestoreSuccess {
  success: true;
  backupPath: string | null;
  restoredFrom: string | null;
  schemaVersion: number;
  receiptCount: number;
  /** Present when a backup archive was restored: its photos, and where the old photos went. */
  photoCount?: number;
  imagesBackupPath?: string | null;
}

/** What the desktop window's `save_export` answers. */
export interface SaveExportResult {
  ok: boolean;
  path?: string;
  cancelled?: boolean;
  error?: string;
  /** CSV only: characters CP932 could not hold, written as "?". */
  replaced?: number;
}

export function isErrorEnvelope(value: unknown): value is ErrorEnvelope {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const error = (value as { error?: unknown }).error;
  return typeof error === "object" && error !== null && typeof (error as ErrorObject).code === "string";
}
