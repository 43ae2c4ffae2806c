// A change refused because the receipt was changed elsewhere since 詳細 loaded it: the receipt as
// it is now, and the user's two ways on, their edits laid over it (to check and save) or the
// receipt as it is (their edits dropped).

import type { Dispatch, SetStateAction } from "react";
import { useState } from "react";
import type { ReceiptDoc } from "../api/types";
import { draftFromDoc, type Draft, type FieldErrors } from "../lib/draft";
import type { Outcome } from "../lib/messages";
import { rebaseDraft } from "../lib/rebase";

export interface ConflictHost {
  stored: ReceiptDoc | null;
  draft: Draft | null;
  setStored: (doc: ReceiptDoc) => void;
  setEtag: (etag: string | null) => void;
  setDraft: Dispatch<SetStateAction<Draft | null>>;
  setErrors: (errors: FieldErrors) => void;
  setOutcome: (outcome: Outcome | null) => void;
}

export interface PendingConflict {
  current: ReceiptDoc | null;
  etag: string | null;
}

export function useConflict(host: ConflictHost) {
  const [conflict, setConflict] = useState<PendingConflict | null>(null);
  const { stored, draft, setStored, setEtag, setDraft, setErrors, setOutcome } = host;

  const takeCurrent = (current: ReceiptDoc, etag: string | null, nextDraft: Draft) => {
    setStored(current);
    setEtag(etag);
    setDraft(nextDraft);
    setConflict(null);
    setErrors({});
  };

  const reapply = () => {
    if (!conflict?.current || !stored || !draft) return;
    const { draft: rebased, unplaced } = rebaseDraft(stored, draft, conflict.current);
    takeCurrent(conflict.current, conflict.etag, rebased);
    const lost = unplaced.map((item) => `「${item.name}」`).join("、");
    setOutcome({
      tone: unplaced.length > 0 ? "warn" : "info",
      text:
        "あなたの変更を今の内容に当て直しました。確かめてから保存してください。" +
        (lost ? `品目${lost}は別の画面で変更または削除されていたため、その変更は当て直せませんでした。` : ""),
    });
  };

  const discard = () => {
    if (!conflict?.current) return;
    takeCurrent(conflict.current, conflict.etag, draftFromDoc(conflict.current));
    setOutcome({ tone: "info", text: "あなたの変更を捨てて、今の内容を表示しています。" });
  };

  return { conflict, setConflict, reapply, discard };
}
