// The photo of the receipt on 詳細: attaching one (a chosen or dropped file, or the desktop
// window's own dialog) and taking it off (元に戻す offered, since the file stays while an earlier
// version names it). After either, the stored source goes into the screen and into the draft,
// the user's other unsaved edits staying, so that saving the draft does not undo the change.
// A photo dropped anywhere on the window is attached once the receipt is shown.

import type { Dispatch } from "react";
import { useRef, useState } from "react";
import type { ApiAnswer } from "../api/client";
import { photoMediaType, removePhoto, uploadPhoto, type PhotoUploadAnswer } from "./photos";
import type { ReceiptDoc } from "../api/types";
import { transportText, type Outcome } from "../lib/messages";
import { attachThroughDesktop, desktopPhotoAttach } from "./photoBridge";
import type { DetailAction } from "./receiptDetailState";
import { useWindowFileDrop } from "./useWindowFileDrop";

export interface PhotoHost {
  /** The receipt as stored; null until it is loaded. */
  stored: ReceiptDoc | null;
  /** Reads the receipt again, keeping the user's draft when asked; the receipt, or null. */
  reload: (keepDraft: boolean) => Promise<ReceiptDoc | null>;
  dispatch: Dispatch<DetailAction>;
  /** Offers 元に戻す for the change just made. */
  offerUndoOfChange: (text: string) => Promise<void>;
}

export function useReceiptPhoto(host: PhotoHost) {
  const [busy, setBusy] = useState(false);
  const dropTarget = useRef<((file: File) => void) | null>(null);
  const dropping = useWindowFileDrop((file) => dropTarget.current?.(file));
  const { stored, reload, dispatch, offerUndoOfChange } = host;
  const setOutcome = (outcome: Outcome) => dispatch({ type: "reported", report: { outcome } });

  const changed = async (answer: ApiAnswer<PhotoUploadAnswer>, done: string) => {
    if (!answer.ok) {
      setOutcome({ tone: "error", text: transportText(answer.failure) });
      return;
    }
    const value = answer.value;
    if ("error" in value && value.error && !("updated" in value && value.updated)) {
      setOutcome({ tone: "error", text: value.error.message });
      return;
    }
    if ("warnings" in value) dispatch({ type: "reported", report: { warnings: value.warnings ?? [] } });
    setOutcome({ tone: "ok", text: done });
    const doc = await reload(true);
    if (doc) dispatch({ type: "photoChanged", doc });
  };

  const attachFile = async (file: File) => {
    if (!stored) return;
    const type = photoMediaType(file);
    if (!type) {
      setOutcome({ tone: "error", text: "JPEG・PNG・WebP・HEIC の画像ファイルを選んでください。" });
      return;
    }
    setBusy(true);
    const answer = await uploadPhoto(stored.id, file, type);
    setBusy(false);
    await changed(answer, "写真を添付しました。");
  };
  dropTarget.current = stored ? (file) => void attachFile(file) : null;

  const desktopAttach = desktopPhotoAttach();
  const attachFromDesktop =
    desktopAttach && stored
      ? async () => {
          setBusy(true);
          const answer = await attachThroughDesktop(desktopAttach, stored.id);
          setBusy(false);
          if (answer.ok) await changed({ ok: true, value: answer.result }, "写真を添付しました。");
          else if (!answer.cancelled) setOutcome({ tone: "error", text: answer.error ?? "写真を添付できませんでした。" });
        }
      : null;

  const detach = async () => {
    if (!stored) return;
    setBusy(true);
    const answer = await removePhoto(stored.id);
    setBusy(false);
    await changed(answer, "写真を外しました。");
    if (answer.ok && "updated" in answer.value && answer.value.updated) await offerUndoOfChange("写真を外しました。");
  };

  return { busy, dropping, attachFile, attachFromDesktop, detach };
}
