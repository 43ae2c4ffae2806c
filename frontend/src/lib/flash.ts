// A one-time message carried across a page change (for example "削除しました" after a delete).

import type { Outcome } from "./messages";

let pending: Outcome | null = null;

export function setFlash(outcome: Outcome): void {
  pending = outcome;
}

export function takeFlash(): Outcome | null {
  const outcome = pending;
  pending = null;
  return outcome;
}
