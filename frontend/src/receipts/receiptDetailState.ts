// What 詳細 holds of the receipt it edits, changed only through the actions below: the receipt as
// stored with its version tag, the user's draft of it, a change refused because the receipt was
// changed elsewhere, and the report of the last thing done to it (a save, a revert, a photo
// change). The report is kept together so that starting over clears all of it.

import type { Diff, ReceiptDoc } from "../api/types";
import type { Change } from "./changeList";
import { draftFromDoc, settledErrors, type Draft, type FieldErrors } from "./draft";
import type { Outcome } from "../lib/messages";

/** A change refused because the receipt changed since it was loaded, awaiting the user's choice. */
export interface PendingConflict {
  /** The receipt as it is now; null when it is gone. */
  current: ReceiptDoc | null;
  etag: string | null;
}

export interface EditReport {
  /** Problems by field. */
  errors: FieldErrors;
  warnings: string[];
  /** The server's diff of the last save. */
  diff: Diff | null;
  changes: Change[];
  /** Whether the save is held back by its warnings. */
  blocked: boolean;
  /** The outcome line. */
  outcome: Outcome | null;
}

export interface DetailState {
  /** The receipt as stored; null until it is loaded. */
  stored: ReceiptDoc | null;
  /** The version of `stored`, sent with every change. */
  etag: string | null;
  draft: Draft | null;
  conflict: PendingConflict | null;
  report: EditReport;
}

export type DetailAction =
  /** The receipt as stored now; `keepDraft` keeps the user's input. */
  | { type: "loaded"; doc: ReceiptDoc; etag: string | null; keepDraft: boolean }
  /** The user changed the draft: problems they settled go, a held-back save is asked anew. */
  | { type: "edited"; draft: Draft }
  /** 変更を取り消す: the draft as stored, nothing reported. */
  | { type: "reset" }
  /** Parts of the report replaced, the rest left as it is. */
  | { type: "reported"; report: Partial<EditReport> }
  /** A change was refused as made on an out-of-date receipt; `clearReport` forgets the report. */
  | { type: "refused"; conflict: PendingConflict; clearReport: boolean }
  /** The conflict is settled: the current receipt with the draft chosen for it. */
  | { type: "tookCurrent"; doc: ReceiptDoc; etag: string | null; draft: Draft; outcome: Outcome }
  /** The photo changed: its source goes into the draft, the user's other edits staying. */
  | { type: "photoChanged"; doc: ReceiptDoc };

export const EMPTY_REPORT: EditReport = {
  errors: {},
  warnings: [],
  diff: null,
  changes: [],
  blocked: false,
  outcome: null,
};

export const INITIAL_DETAIL: DetailState = {
  stored: null,
  etag: null,
  draft: null,
  conflict: null,
  report: EMPTY_REPORT,
};

export function detailReducer(state: DetailState, action: DetailAction): DetailState {
  switch (action.type) {
    case "loaded":
      return {
        ...state,
        stored: action.doc,
        etag: action.etag,
        draft: action.keepDraft ? state.draft : draftFromDoc(action.doc),
      };
    case "edited": {
      const report = { ...state.report, blocked: false };
      if (state.draft) report.errors = settledErrors(state.report.errors, state.draft, action.draft);
      return { ...state, draft: action.draft, report };
    }
    case "reset":
      return { ...state, draft: state.stored ? draftFromDoc(state.stored) : state.draft, report: EMPTY_REPORT };
    case "reported":
      return { ...state, report: { ...state.report, ...action.report } };
    case "refused":
      return { ...state, conflict: action.conflict, report: action.clearReport ? EMPTY_REPORT : state.report };
    case "tookCurrent":
      return {
        ...state,
        stored: action.doc,
        etag: action.etag,
        draft: action.draft,
        conflict: null,
        report: { ...state.report, errors: {}, outcome: action.outcome },
      };
    case "photoChanged": {
      const fresh = draftFromDoc(action.doc);
      return { ...state, draft: state.draft ? { ...state.draft, source: fresh.source } : fresh };
    }
  }
}
