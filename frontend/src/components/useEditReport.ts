// What 詳細 tells about the last thing done to the receipt (a save, a revert, a photo change): the
// problems by field, the warnings, the changes and the server's diff, whether the save is held
// back by its warnings, and the outcome line. Kept together so that starting over clears all of it.

import { useState } from "react";
import type { Diff } from "../api/types";
import type { Change } from "../lib/changeList";
import type { FieldErrors } from "../lib/draft";
import type { Outcome } from "../lib/messages";

export function useEditReport() {
  const [errors, setErrors] = useState<FieldErrors>({});
  const [warnings, setWarnings] = useState<string[]>([]);
  const [diff, setDiff] = useState<Diff | null>(null);
  const [changes, setChanges] = useState<Change[]>([]);
  const [blocked, setBlocked] = useState(false);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  /** Forgets the report: nothing done yet. */
  const clearReport = () => {
    setErrors({});
    setWarnings([]);
    setDiff(null);
    setChanges([]);
    setBlocked(false);
    setOutcome(null);
  };
  return {
    errors, setErrors, warnings, setWarnings, diff, setDiff, changes, setChanges,
    blocked, setBlocked, outcome, setOutcome, clearReport,
  };
}
