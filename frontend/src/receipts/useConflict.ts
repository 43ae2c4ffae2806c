// A change refused because the receipt was changed elsewhere since 詳細 loaded it: the receipt as
// it is now, and the user's two ways on, their edits laid over it (to check and save) or the
// receipt as it is (their edits dropped).

import type { Dispatch } from "react";
import type { VersionConflict } from "./versioned";
import { draftFromDoc } from "./draft";
import { rebaseDraft } from "./rebase";
import type { DetailAction, DetailState } from "./receiptDetailState";

/** 当て直す: the user's edits laid over the receipt as it is now; null when there is nothing to lay. */
export function reappliedAction(state: DetailState): DetailAction | null {
  const { conflict, stored, draft } = state;
  if (!conflict?.current || !stored || !draft) return null;
  const { draft: rebased, unplaced } = rebaseDraft(stored, draft, conflict.current);
  const lost = unplaced.map((item) => `「${item.name}」`).join("、");
  return {
    type: "tookCurrent",
    doc: conflict.current,
    etag: conflict.etag,
    draft: rebased,
    outcome: {
      tone: unplaced.length > 0 ? "warn" : "info",
      text:
        "あなたの変更を今の内容に当て直しました。確かめてから保存してください。" +
        (lost ? `品目${lost}は別の画面で変更または削除されていたため、その変更は当て直せませんでした。` : ""),
    },
  };
}

/** The receipt as it is now, the user's edits dropped; null while there is none to take. */
export function discardedAction(state: DetailState): DetailAction | null {
  const current = state.conflict?.current;
  if (!current) return null;
  return {
    type: "tookCurrent",
    doc: current,
    etag: state.conflict?.etag ?? null,
    draft: draftFromDoc(current),
    outcome: { tone: "info", text: "あなたの変更を捨てて、今の内容を表示しています。" },
  };
}

export function useConflict(state: DetailState, dispatch: Dispatch<DetailAction>) {
  /** Holds a refused change; `clearReport` forgets what the last change reported. */
  const refuse = (refusal: VersionConflict, clearReport = false) =>
    dispatch({ type: "refused", conflict: { current: refusal.receipt, etag: refusal.etag }, clearReport });
  const take = (action: DetailAction | null) => {
    if (action) dispatch(action);
  };
  return {
    conflict: state.conflict,
    refuse,
    reapply: () => take(reappliedAction(state)),
    discard: () => take(discardedAction(state)),
  };
}
