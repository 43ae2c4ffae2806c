import { entrySuggestions } from "../api/client";
import type { EntrySuggestions } from "../api/types";
import { useAsync } from "../lib/useAsync";

/** The book's stores and item names for the receipt form; null while loading or on failure. */
export function useEntrySuggestions(): EntrySuggestions | null {
  const answer = useAsync(entrySuggestions, []);
  const value = answer.value;
  return value && Array.isArray(value.stores) && Array.isArray(value.items) ? value : null;
}
