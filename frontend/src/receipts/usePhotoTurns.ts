// The turn chosen for a receipt's photo, read from the book whenever the photo may have changed
// and remembered there at every turn, so that the photo shows the same way the next time.

import { useEffect, useState } from "react";
import { fetchPhotoTurns, storePhotoTurns } from "./photos";

export function usePhotoTurns(receiptId: string, version: string | number = 0) {
  const [turns, setTurns] = useState(0);
  const [note, setNote] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    setTurns(0);
    setNote(null);
    void fetchPhotoTurns(receiptId).then((stored) => {
      if (live) setTurns(stored);
    });
    return () => {
      live = false;
    };
  }, [receiptId, version]);
  const turn = (next: number) => {
    setTurns(next);
    void storePhotoTurns(receiptId, next).then((kept) =>
      setNote(kept ? null : "写真の向きを保存できませんでした。次に開いたときは元の向きで表示されます。"),
    );
  };
  return { turns, turn, note };
}
