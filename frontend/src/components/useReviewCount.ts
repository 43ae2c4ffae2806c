// How many receipts need checking (要確認), for the navigation: fetched when the screen changes
// and after every change the page makes to stored data.

import { useEffect, useState } from "react";
import { onMutation } from "../api/client";
import { listNeedingReview } from "../api/review";

export function useReviewCount(screen: unknown): number | null {
  const [count, setCount] = useState<number | null>(null);
  const [changes, setChanges] = useState(0);
  useEffect(() => onMutation(() => setChanges((n) => n + 1)), []);
  useEffect(() => {
    let live = true;
    // After a change, ask once the change has had time to land.
    const timer = window.setTimeout(() => {
      void listNeedingReview(0).then((answer) => {
        if (live && answer.ok) setCount(answer.value.totalCount);
      });
    }, changes > 0 ? 300 : 0);
    return () => {
      live = false;
      window.clearTimeout(timer);
    };
  }, [screen, changes]);
  return count;
}
