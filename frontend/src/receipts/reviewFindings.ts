// What 要確認 found on a receipt (its warnings and notices), handed to 詳細 when the user opens the
// receipt from that list, so that 詳細 can show them at the top and mark the fields concerned
// without asking the server again.
//
// 詳細 keeps them in the tab's session storage with the receipt's tag, so that a reload of 詳細
// shows them again; they are recalled only while the receipt keeps that tag (the warnings follow
// from its content), and forgotten once the receipt is saved.

import type { Notice } from "../api/types";

export interface ReviewFindings {
  warnings: string[];
  notices: Notice[];
}

const pending = new Map<string, ReviewFindings>();
const SESSION_KEY = "norimo.reviewFindings";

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

/** Keeps the findings shown for receipt `id` as stored with `etag`, for a reload of 詳細. */
export function keepFindings(id: string, etag: string, findings: ReviewFindings): void {
  try {
    window.sessionStorage.setItem(SESSION_KEY, JSON.stringify({ id, etag, findings }));
  } catch {
    // Storage refused (full, or disabled): a reload shows the receipt without them.
  }
}

/** The findings kept for receipt `id` while it still has `etag`; null otherwise. */
export function recallFindings(id: string, etag: string): ReviewFindings | null {
  try {
    const kept = JSON.parse(window.sessionStorage.getItem(SESSION_KEY) ?? "null") as {
      id?: unknown;
      etag?: unknown;
      findings?: ReviewFindings;
    } | null;
    if (!kept || kept.id !== id || kept.etag !== etag || !kept.findings) return null;
    const { warnings, notices } = kept.findings;
    return Array.isArray(warnings) && Array.isArray(notices) ? { warnings, notices } : null;
  } catch {
    return null;
  }
}

export function forgetFindings(): void {
  try {
    window.sessionStorage.removeItem(SESSION_KEY);
  } catch {
    // nothing kept
  }
}
