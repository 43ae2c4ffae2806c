import { warningField, warningText } from "../lib/messages";

/** Warnings grouped by the field they concern ("_" for the receipt as a whole). */
export function warningsByField(warnings: string[]): Record<string, string[]> {
  const grouped: Record<string, string[]> = {};
  for (const warning of warnings) {
    const field = warningField(warning);
    (grouped[field] ??= []).push(warningText(warning));
  }
  return grouped;
}
