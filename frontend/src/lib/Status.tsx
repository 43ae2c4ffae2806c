// Loading, empty, error and outcome messages, in one look across the screens.

import type { ReactNode } from "react";
import type { Outcome } from "./messages";
import { MessageText } from "./MessageText";

export function Loading({ text = "読み込み中…" }: { text?: string }) {
  return (
    <p className="status loading" role="status" aria-live="polite">
      <span className="spinner" aria-hidden="true" />
      {text}
    </p>
  );
}

export function Empty({ children }: { children: ReactNode }) {
  return <p className="status empty">{children}</p>;
}

export function ErrorMessage({ text, onRetry }: { text: string; onRetry?: () => void }) {
  return (
    <div className="notice tone-error" role="alert">
      <span>
        <MessageText text={text} />
      </span>
      {onRetry && (
        <button type="button" className="secondary small" onClick={onRetry}>
          再試行
        </button>
      )}
    </div>
  );
}

export function Notice({ outcome, children }: { outcome: Outcome; children?: ReactNode }) {
  return (
    <div className={`notice tone-${outcome.tone}`} role={outcome.tone === "error" ? "alert" : "status"}>
      <span>
        <MessageText text={outcome.text} />
      </span>
      {children}
    </div>
  );
}
