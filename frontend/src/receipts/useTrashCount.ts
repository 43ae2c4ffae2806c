// How many receipts are in the trash, for the navigation.

import { listTrash } from "./historyApi";
import { useListedCount } from "../lib/useListedCount";

export function useTrashCount(screen: unknown): number | null {
  return useListedCount(screen, () => listTrash(0));
}
