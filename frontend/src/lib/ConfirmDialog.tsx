// A modal confirmation on the native <dialog>: focus stays inside, Esc cancels. With
// `requireText` the confirm button stays disabled until the user types that word.

import { useEffect, useId, useRef, useState, type ReactNode } from "react";

interface Props {
  open: boolean;
  title: string;
  children: ReactNode;
  confirmLabel: string;
  danger?: boolean;
  requireText?: string;
  onConfirm: () => void;
  onCancel: () => void;
}

export function ConfirmDialog({ open, title, children, confirmLabel, danger, requireText, onConfirm, onCancel }: Props) {
  // Several dialogs may stand on one screen: each names itself by its own title.
  const titleId = useId();
  const ref = useRef<HTMLDialogElement>(null);
  const [typed, setTyped] = useState("");
  useEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    if (open && !dialog.open) {
      setTyped("");
      dialog.showModal();
    } else if (!open && dialog.open) {
      dialog.close();
    }
  }, [open]);
  const allowed = !requireText || typed.trim() === requireText;
  return (
    <dialog
      ref={ref}
      className="confirm"
      aria-labelledby={titleId}
      onCancel={(event) => {
        event.preventDefault();
        onCancel();
      }}
    >
      <form
        method="dialog"
        onSubmit={(event) => {
          event.preventDefault();
          if (allowed) onConfirm();
        }}
      >
        <h2 id={titleId}>{title}</h2>
        <div className="confirm-body">{children}</div>
        {requireText && (
          <label className="field">
            <span>
              確認のため「<strong>{requireText}</strong>」と入力してください
            </span>
            <input value={typed} onChange={(e) => setTyped(e.target.value)} autoComplete="off" data-autofocus />
          </label>
        )}
        <div className="actions">
          <button type="button" className="secondary" onClick={onCancel} autoFocus={!requireText}>
            キャンセル
          </button>
          <button type="submit" className={danger ? "danger" : "primary"} disabled={!allowed}>
            {confirmLabel}
          </button>
        </div>
      </form>
    </dialog>
  );
}
