// A count of receipts shown in the navigation (要確認, ごみ箱): asked for when the screen changes
// and again after every change the page makes to stored data.

import { useEffect, useState } from "react";
import { onMutation, type ApiAnswer } from "../api/client";

/**
 * The `totalCount` that `ask` answers, or null until the first answer (a failed request keeps
 * the count shown before). `ask` is read when the count is asked for, so it need not be stable.
 */
export function useListedCount(screen: unknown, ask: () => Promise<ApiAnswer<{ totalCount: number }>>): number | null {
  const [count, setCount] = useState<number | null>(null);
  const [changes, setChanges] = useState(0);
  useEffect(() => onMutation(() => setChanges((n) => n + 1)), []);
  useEffect(() => {
    let live = true;
    // After a change, ask once the change has had time to land.
    const timer = window.setTimeout(() => {
      void ask().then((answer) => {
        if (live && answer.ok) setCount(answer.value.totalCount);
      });
    }, changes > 0 ? 300 : 0);
    return () => {
      live = false;
      window.clearTimeout(timer);
    };
    // `ask` is left out on purpose: a new function each render must not ask again.
  }, [screen, changes]);
  return count;
}
