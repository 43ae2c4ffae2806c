// The photo of a receipt as the screen shows it, fetched again whenever `version` changes; the
// object URL of an image is released when the photo is replaced or the screen goes away.

import { useEffect, useState } from "react";
import { fetchPhoto, type PhotoState } from "./photos";

export function usePhoto(receiptId: string, version: string | number = 0): PhotoState | null {
  const [photo, setPhoto] = useState<PhotoState | null>(null);
  useEffect(() => {
    let live = true;
    let url: string | null = null;
    void fetchPhoto(receiptId).then((state) => {
      if (state.kind === "image") url = state.url;
      if (live) setPhoto(state);
      else if (url) URL.revokeObjectURL(url);
    });
    return () => {
      live = false;
      if (url) URL.revokeObjectURL(url);
    };
  }, [receiptId, version]);
  return photo;
}
