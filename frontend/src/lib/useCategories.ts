import { listCategories } from "../api/client";
import { useAsync } from "./useAsync";

/** Categories in use, most used first, for the editor's suggestions; empty while loading or on failure. */
export function useCategories(): string[] {
  const categories = useAsync(listCategories, []);
  return Array.isArray(categories.value) ? categories.value : [];
}
