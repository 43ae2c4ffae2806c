// Asks before unsaved input is left behind: in-app navigation (links, the back button) opens a
// confirmation, and closing or reloading the window gets the browser's own question
// (beforeunload). Active only while `dirty` is true.

import { useEffect, useState } from "react";
import { setLeaveGuard } from "../router";
import { ConfirmDialog } from "./ConfirmDialog";

export function useLeaveGuard(dirty: boolean, what = "入力した内容") {
  const [pending, setPending] = useState<(() => void) | null>(null);

  useEffect(() => {
    if (!dirty) return;
    const beforeUnload = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      // Older engines ask only when returnValue is set.
      event.returnValue = "";
    };
    window.addEventListener("beforeunload", beforeUnload);
    const release = setLeaveGuard((proceed) => setPending(() => proceed));
    return () => {
      window.removeEventListener("beforeunload", beforeUnload);
      release();
    };
  }, [dirty]);

  const dialog = (
    <ConfirmDialog
      open={pending !== null}
      title="保存していない変更があります"
      confirmLabel="保存せずに移動する"
      danger
      onConfirm={() => {
        const proceed = pending;
        setPending(null);
        proceed?.();
      }}
      onCancel={() => setPending(null)}
    >
      <p>{what}はまだ保存されていません。このまま移動すると失われます。</p>
    </ConfirmDialog>
  );
  return dialog;
}
