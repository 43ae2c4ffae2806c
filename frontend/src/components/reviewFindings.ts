// What 要確認 found on a receipt (its warnings and notices), handed to 詳細 when the user opens the
// receipt from that list, so that 詳細 can show them at the top and mark the fields concerned
// without asking the server again.

import type { Notice } from "../api/types";

export interface ReviewFindings {
  warnings: string[];
  notices: Notice[];
}

const pending = new Map<string, ReviewFindings>();

export function handOverFindings(id: string, findings: ReviewFindings): void {
  pending.clear();
  pending.set(id, findings);
}

/** The findings handed over for receipt `id`, once; null when it was opened some other way. */
export function takeFindings(id: string): ReviewFindings | null {
  const findings = pending.get(id) ?? null;
  pending.delete(id);
  return findings;
}
