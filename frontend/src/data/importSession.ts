// The one JSON import of the page, kept outside any screen: leaving データ管理 for another screen
// does not stop it, and coming back shows its progress and its result table as they are. While
// it runs, closing or reloading the window asks first. Its progress is also noted in the
// browser's storage, so that after a reload or a crash データ管理 can say where it stopped and
// that importing the same file again finishes it (stored receipts come back as duplicates).

import { useSyncExternalStore } from "react";
import type { ImportSummary, RegisterResult } from "../api/types";
import { errorText, transportText, type Outcome } from "../lib/messages";
import { startImport, type ImportHandle } from "./importInBackground";
import type { JobMessage } from "./importJob";
import { countsText, emptySummary, IMPORT_PROGRESS_PART_SIZE, unfinishedText, withPart } from "./importParts";

export interface ImportSession {
  fileName: string;
  allowWarnings: boolean;
  busy: boolean;
  cancelling: boolean;
  /** Receipts handled so far (total null while the file is being read). */
  progress: { done: number; total: number | null } | null;
  outcome: Outcome | null;
  summary: ImportSummary | null;
  /** Store, date and total of each receipt of the file, by position. */
  glimpses: unknown[];
  /** The whole receipt of each duplicate whose items differ, by position: it may be stored on purpose. */
  offers: Record<number, unknown>;
}

export interface StoppedImport {
  fileName: string;
  /** Receipts of the file whose results came back. */
  done: number;
  total: number;
  /** Receipts of the file sent so far: the part sent last may be stored though no answer came. */
  sent?: number;
}

const NOTE_KEY = "norimo.import.running";

let session: ImportSession | null = null;
let handle: ImportHandle | null = null;
const listeners = new Set<() => void>();

function set(next: ImportSession | null) {
  session = next;
  for (const listener of listeners) listener();
}

function update(change: Partial<ImportSession>) {
  if (session) set({ ...session, ...change });
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useImportSession(): ImportSession | null {
  return useSyncExternalStore(subscribe, () => session);
}

function note(value: StoppedImport | null) {
  try {
    if (value) localStorage.setItem(NOTE_KEY, JSON.stringify(value));
    else localStorage.removeItem(NOTE_KEY);
  } catch {
    // Storage may be unavailable (private windows); the note is a convenience.
  }
}

/** An import of an earlier page that stopped before its end, unless one runs on this page. */
export function stoppedImport(): StoppedImport | null {
  if (session?.busy) return null;
  try {
    const text = localStorage.getItem(NOTE_KEY);
    if (!text) return null;
    const value = JSON.parse(text) as Partial<StoppedImport>;
    if (typeof value.fileName !== "string" || typeof value.done !== "number" || typeof value.total !== "number") return null;
    const sent = typeof value.sent === "number" && value.sent > value.done ? { sent: value.sent } : {};
    return { fileName: value.fileName, done: value.done, total: value.total, ...sent };
  } catch {
    return null;
  }
}

export function forgetStoppedImport() {
  note(null);
  for (const listener of listeners) listener();
}

export function stoppedImportText(stopped: StoppedImport): string {
  const again = "同じファイルをもう一度読み込むと、登録済みのレシートは「重複」として飛ばされ、残りが登録されます。";
  if (stopped.sent !== undefined && stopped.sent > stopped.done) {
    // The page went away while a part was on its way: the server may well have stored it.
    return (
      `前回のファイル「${stopped.fileName}」の読み込みは、${stopped.total} 件のうち ${stopped.sent} 件目までを送ったところで止まりました` +
      `（結果を確かめられたのは ${stopped.done} 件目まで。${stopped.done + 1}〜${stopped.sent} 件目は登録されている場合があります）。${again}`
    );
  }
  return `前回のファイル「${stopped.fileName}」の読み込みは ${stopped.done} / ${stopped.total} 件で止まりました。${again}`;
}

/**
 * The note kept while a file is imported, after a part is sent or answered: what a page that is
 * closed right then can say about the import. A part is counted as sent before its answer comes,
 * since the server may store it though the page is gone before it hears so.
 */
export function progressNote(
  fileName: string,
  total: number,
  message: Extract<JobMessage, { type: "sending" | "part" }>,
): StoppedImport {
  return message.type === "sending"
    ? { fileName, done: message.range.start, total, sent: message.range.end }
    : { fileName, done: message.range.end, total, sent: message.range.end };
}

const beforeUnload = (event: BeforeUnloadEvent) => {
  event.preventDefault();
  event.returnValue = "";
};

export function startImportSession(file: File, allowWarnings: boolean) {
  if (session?.busy) return;
  let total = 0;
  let soFar = emptySummary();
  const glimpses: unknown[] = [];
  const offers: Record<number, unknown> = {};
  set({
    fileName: file.name,
    allowWarnings,
    busy: true,
    cancelling: false,
    progress: { done: 0, total: null },
    outcome: { tone: "info", text: "ファイルを読み取り中…" },
    summary: null,
    glimpses: [],
    offers: {},
  });
  window.addEventListener("beforeunload", beforeUnload);
  const finish = (outcome: Outcome) => {
    handle = null;
    window.removeEventListener("beforeunload", beforeUnload);
    note(null);
    update({ busy: false, progress: null, outcome, summary: soFar, glimpses: glimpses.slice(), offers: { ...offers } });
  };
  handle = startImport(file, allowWarnings, (message) => {
    if (message.type === "refused") {
      finish({ tone: "error", text: message.message });
    } else if (message.type === "parsed") {
      total = message.total;
      note({ fileName: file.name, done: 0, total });
      update({ progress: { done: 0, total }, outcome: { tone: "info", text: "読み込み中…" } });
    } else if (message.type === "sending") {
      note(progressNote(file.name, total, message));
    } else if (message.type === "part") {
      soFar = withPart(soFar, message.part);
      message.glimpses.forEach((g, i) => (glimpses[message.range.start + i] = g));
      for (const offer of message.offers) offers[offer.index] = offer.receipt;
      note(progressNote(file.name, total, message));
      // The table shows its first rows only: it is redrawn while those come in and once at the
      // end, not for every part of a large file.
      const firstRows = message.range.start < 500;
      update({
        progress: { done: message.range.end, total },
        ...(firstRows ? { summary: soFar, glimpses: glimpses.slice(), offers: { ...offers } } : {}),
      });
    } else {
      const end = message.end;
      const s = soFar;
      if (end.kind === "finished") {
        finish({ tone: s.errors > 0 ? "error" : s.warnings > 0 ? "warn" : "ok", text: `読み込みが終わりました。${countsText(s)}。` });
      } else if (end.kind === "cancelled") {
        finish({ tone: "warn", text: unfinishedText(end, s) });
      } else {
        const reason = end.reason.kind === "refused" ? errorText(end.reason.error) : transportText(end.reason.failure);
        // A file of one part fails as a whole: nothing of it was stored.
        finish({ tone: "error", text: end.total <= IMPORT_PROGRESS_PART_SIZE ? reason : unfinishedText(end, s, reason) });
      }
    }
  });
}

export function cancelImportSession() {
  if (!session?.busy) return;
  update({ cancelling: true });
  handle?.cancel();
}

/** Forgets a finished import's report (a new file was chosen). */
export function clearImportSession() {
  if (!session?.busy) set(null);
}

/** The result of a receipt of the file that the user stored on purpose afterwards. */
export function replaceImportResult(index: number, result: RegisterResult) {
  if (!session?.summary) return;
  const summary = session.summary;
  const before = summary.results.find((r) => r.index === index);
  const results = summary.results.map((r) => (r.index === index ? { ...result, index } : r));
  const counts = { ...summary };
  if (before?.status === "duplicate" && result.status !== "duplicate") {
    counts.duplicates -= 1;
    if (result.status === "ok") counts.imported += 1;
    else if (result.status === "warning") counts.warnings += 1;
    else if (result.status === "error") counts.errors += 1;
  }
  const offers = { ...session.offers };
  if (result.status === "ok") delete offers[index];
  update({ summary: { ...counts, results }, offers });
}
