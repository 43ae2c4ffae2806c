// An import file of any size sent in consecutive parts: the API takes at most IMPORT_PART_SIZE
// receipts per request, so a larger file goes in parts, in file order, one after the other.
// Results come back indexed within their part and are moved to their position in the file, and
// the counts add up over the whole file.
//
// A part that fails as a whole (the server's error envelope, a dropped connection) stops the
// import: the receipts of the parts before it are stored, and importing the same file again
// stores the rest, since stored receipts come back as duplicates. A cancel stops after the part
// being sent.

import type { ApiAnswer, ImportBody, TransportFailure } from "../api/client";
import type { ErrorEnvelope, ErrorObject, ImportSummary } from "../api/types";
import { isErrorEnvelope } from "../api/types";

export const IMPORT_PART_SIZE = 1000;

/** The part size the page uses: the progress moves every few seconds on a large file (the server
 * registers in chunks of 50 either way). */
export const IMPORT_PROGRESS_PART_SIZE = 100;

/** Receipts start (inclusive) to end (exclusive) of the file. */
export interface PartRange {
  start: number;
  end: number;
}

export function partRanges(total: number, size: number = IMPORT_PART_SIZE): PartRange[] {
  const ranges: PartRange[] = [];
  for (let start = 0; start < total; start += size) ranges.push({ start, end: Math.min(total, start + size) });
  return ranges;
}

export function emptySummary(): ImportSummary {
  return { imported: 0, duplicates: 0, warnings: 0, errors: 0, results: [] };
}

/**
 * The part's answer with each result's index moved to its position in the file, and so the index
 * of a notice naming another receipt of the same part.
 */
export function inFilePositions(part: ImportSummary, start: number): ImportSummary {
  return {
    ...part,
    results: part.results.map((r) => ({
      ...r,
      index: r.index + start,
      ...(r.notices
        ? { notices: r.notices.map((n) => (typeof n.index === "number" ? { ...n, index: n.index + start } : n)) }
        : {}),
    })),
  };
}

/** The summary so far with a further part (already in file positions) added; `summary` is kept. */
export function withPart(summary: ImportSummary, part: ImportSummary): ImportSummary {
  return {
    imported: summary.imported + part.imported,
    duplicates: summary.duplicates + part.duplicates,
    warnings: summary.warnings + part.warnings,
    errors: summary.errors + part.errors,
    results: summary.results.concat(part.results),
  };
}

export type PartFailure = { kind: "transport"; failure: TransportFailure } | { kind: "refused"; error: ErrorObject };

export type ImportEnd =
  | { kind: "finished"; total: number }
  | { kind: "cancelled"; done: number; total: number }
  | { kind: "failed"; part: PartRange; total: number; reason: PartFailure };

export type PartSender = (body: ImportBody) => Promise<ApiAnswer<ImportSummary | ErrorEnvelope>>;

export interface ImportInParts {
  receipts: unknown[];
  version: string | null;
  exportedAt?: string | null;
  /** The file's further purchases, by position in the whole file. */
  separatePurchases?: { index: number; purchase: number }[];
  allowWarnings: boolean;
  send: PartSender;
  /** Each part's answer, in file positions, as soon as it is there. */
  onPart: (part: ImportSummary, range: PartRange) => void;
  /** Each part just before it is sent: once sent, the server may store it even if no answer comes. */
  onSend?: (range: PartRange) => void;
  /** Asked before each part after the first. */
  cancelled: () => boolean;
  partSize?: number;
}

export async function importInParts(job: ImportInParts): Promise<ImportEnd> {
  const total = job.receipts.length;
  const ranges = partRanges(total, job.partSize);
  // An empty file still goes to the server once, which answers it as it answers any file.
  if (ranges.length === 0) ranges.push({ start: 0, end: 0 });
  for (const range of ranges) {
    if (range.start > 0 && job.cancelled()) return { kind: "cancelled", done: range.start, total };
    const body: ImportBody = {
      version: job.version,
      receipts: job.receipts.slice(range.start, range.end),
      allowWarnings: job.allowWarnings,
    };
    if (job.exportedAt !== undefined) body.exportedAt = job.exportedAt;
    const marks = (job.separatePurchases ?? [])
      .filter((m) => m.index >= range.start && m.index < range.end)
      .map((m) => ({ index: m.index - range.start, purchase: m.purchase }));
    if (marks.length > 0) body.separatePurchases = marks;
    job.onSend?.(range);
    const answer = await job.send(body);
    if (!answer.ok) return { kind: "failed", part: range, total, reason: { kind: "transport", failure: answer.failure } };
    if (isErrorEnvelope(answer.value)) {
      return { kind: "failed", part: range, total, reason: { kind: "refused", error: answer.value.error } };
    }
    job.onPart(inFilePositions(answer.value, range.start), range);
  }
  return { kind: "finished", total };
}

/** Counts as the completion message gives them. */
export function countsText(s: ImportSummary): string {
  return `登録 ${s.imported} 件、重複 ${s.duplicates} 件、警告 ${s.warnings} 件、エラー ${s.errors} 件`;
}

/**
 * What the user is told when the import did not reach the end of the file: where it stopped,
 * what is stored, and that importing the same file again finishes the job. `reasonText` is the
 * failure in words.
 */
export function unfinishedText(end: Exclude<ImportEnd, { kind: "finished" }>, summary: ImportSummary, reasonText = ""): string {
  const done = end.kind === "cancelled" ? end.done : end.part.start;
  const handled = done === 0 ? "まだ 1 件も登録していません。" : `1〜${done} 件目までは処理しました（${countsText(summary)}）。`;
  const again = "同じファイルをもう一度読み込むと、登録済みのレシートは「重複」として飛ばされ、残りが登録されます。";
  if (end.kind === "cancelled") {
    return `読み込みを中止しました。${handled}残りの ${end.total - done} 件は登録していません。${again}`;
  }
  const where = `${end.part.start + 1}〜${end.part.end} 件目の読み込みで止まりました。${reasonText}`;
  // A connection that dropped may have stored part of that part before it did.
  const maybe = end.reason.kind === "transport" ? "この部分のレシートは一部が登録されている場合があります。" : "";
  return `${where}${handled}${maybe}${again}`;
}
