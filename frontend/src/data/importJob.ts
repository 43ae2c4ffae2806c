// One import of an export file, from reading the file to the last part's answer, told as
// messages: run in a Web Worker (importWorker.ts), so that reading and parsing a file of tens of
// megabytes and sending it never holds up the page, or on the page itself where no worker runs.
// The page gets each part's results with a small copy of each of its receipts (store name, date,
// total: what the result table shows), never the whole parsed file.

import { prepareImport } from "./importFile";
import { importInParts, type ImportEnd, type PartRange, type PartSender } from "./importParts";
import type { ImportSummary } from "../api/types";

export type JobRequest = { type: "start"; file: Blob; allowWarnings: boolean; partSize?: number } | { type: "cancel" };

export type JobMessage =
  | { type: "refused"; message: string }
  | { type: "parsed"; total: number }
  | { type: "sending"; range: PartRange }
  | { type: "part"; part: ImportSummary; range: PartRange; glimpses: unknown[]; offers: { index: number; receipt: unknown }[] }
  | { type: "end"; end: ImportEnd };

const objectOrNull = (value: unknown): Record<string, unknown> | null =>
  typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;

/** The members of a receipt that the result table shows, in the receipt's own shape. */
export function glimpseCopy(receipt: unknown): unknown {
  const r = objectOrNull(receipt);
  if (!r) return null;
  return {
    store: { name: objectOrNull(r.store)?.name },
    transaction: { date: objectOrNull(r.transaction)?.date },
    total: r.total,
  };
}

export async function runImportJob(
  file: Blob,
  allowWarnings: boolean,
  send: PartSender,
  post: (message: JobMessage) => void,
  cancelled: () => boolean,
  partSize?: number,
): Promise<void> {
  const prepared = prepareImport(await file.text(), allowWarnings);
  if (!prepared.ok) {
    post({ type: "refused", message: prepared.message });
    return;
  }
  const { receipts, version, exportedAt, separatePurchases } = prepared.body;
  post({ type: "parsed", total: receipts.length });
  const end = await importInParts({
    receipts,
    version,
    exportedAt,
    separatePurchases,
    allowWarnings,
    send,
    cancelled,
    partSize,
    onSend: (range) => post({ type: "sending", range }),
    onPart: (part, range) =>
      post({
        type: "part",
        part,
        range,
        glimpses: receipts.slice(range.start, range.end).map(glimpseCopy),
        // A duplicate with other items may be another purchase: the page can store it on purpose.
        offers: part.results
          .filter((r) => r.status === "duplicate" && r.itemsDiffer)
          .map((r) => ({ index: r.index, receipt: receipts[r.index] })),
      }),
  });
  post({ type: "end", end });
}
