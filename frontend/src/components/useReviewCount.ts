// How many receipts need checking (要確認), for the navigation.

import { listNeedingReview } from "../api/review";
import { useListedCount } from "./useListedCount";

export function useReviewCount(screen: unknown): number | null {
  return useListedCount(screen, () => listNeedingReview(0));
}
