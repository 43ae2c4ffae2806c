// The offer to undo the last save or deletion, shown by UndoToast for a few seconds. A screen
// offers it after its change went through; the offer outlives the screen (a deletion leaves it).

export interface UndoOffer {
  /** What was done, e.g. 「保存しました。」 */
  text: string;
  /** Undoes it; resolves to the message to show afterwards and whether it went through. */
  undo: () => Promise<{ ok: boolean; text: string }>;
}

const listeners = new Set<(offer: UndoOffer) => void>();

export function offerUndo(offer: UndoOffer): void {
  listeners.forEach((listener) => listener(offer));
}

export function onUndoOffer(listener: (offer: UndoOffer) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
