// How many receipts need checking (要確認), for the navigation.

import { listNeedingReview } from "./review";
import { useListedCount } from "../lib/useListedCount";

export function useReviewCount(screen: unknown): number | null {
  return useListedCount(screen, () => listNeedingReview(0));
}
