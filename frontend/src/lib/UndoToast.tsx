// A toast at the bottom of the page with 「元に戻す」 for a few seconds after a save or a deletion;
// then it goes. Undoing shows its outcome in the same place.

import { useEffect, useState } from "react";
import { onUndoOffer, type UndoOffer } from "./undo";

/** How long the offer stays, in milliseconds. */
export const UNDO_SECONDS = 8;

export function UndoToast() {
  const [offer, setOffer] = useState<UndoOffer | null>(null);
  const [result, setResult] = useState<{ ok: boolean; text: string } | null>(null);
  const [busy, setBusy] = useState(false);
  // Each new offer restarts the clock.
  const [shownAt, setShownAt] = useState(0);

  useEffect(
    () =>
      onUndoOffer((next) => {
        setOffer(next);
        setResult(null);
        setShownAt(Date.now());
      }),
    [],
  );
  useEffect(() => {
    if (!offer && !result) return;
    if (busy) return;
    const timer = window.setTimeout(() => {
      setOffer(null);
      setResult(null);
    }, UNDO_SECONDS * 1000);
    return () => window.clearTimeout(timer);
  }, [offer, result, busy, shownAt]);

  if (!offer && !result) return null;
  const undo = async () => {
    if (!offer) return;
    setBusy(true);
    const outcome = await offer.undo();
    setBusy(false);
    setOffer(null);
    setResult(outcome);
    setShownAt(Date.now());
  };
  return (
    <div className={`undo-toast${result && !result.ok ? " tone-error" : ""}`} role="status" aria-live="polite"
      data-testid="undo-toast">
      <span>{result ? result.text : offer?.text}</span>
      {offer && !result && (
        <button type="button" className="secondary small" disabled={busy} onClick={() => void undo()}>
          {busy ? "戻しています…" : "元に戻す"}
        </button>
      )}
      <button type="button" className="link small" aria-label="閉じる"
        onClick={() => {
          setOffer(null);
          setResult(null);
        }}>
        ×
      </button>
    </div>
  );
}
