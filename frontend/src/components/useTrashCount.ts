// How many receipts are in the trash, for the navigation: fetched when the screen changes and
// after every change the page makes to stored data.

import { useEffect, useState } from "react";
import { onMutation } from "../api/client";
import { listTrash } from "../api/history";

export function useTrashCount(screen: unknown): number | null {
  const [count, setCount] = useState<number | null>(null);
  const [changes, setChanges] = useState(0);
  useEffect(() => onMutation(() => setChanges((n) => n + 1)), []);
  useEffect(() => {
    let live = true;
    const timer = window.setTimeout(() => {
      void listTrash(0).then((answer) => {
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
