// A date field that shows and takes dates as YYYY/MM/DD in every browser locale (the browser's own
// date field follows its locale). It hands the form an ISO date once the text is a date, and the
// text itself until then, so that the form's check names the field. A month and day typed without
// a year are read in this year, and the field says so below it.

import { useState, type InputHTMLAttributes } from "react";
import { japaneseDateText, readTypedDate } from "./japaneseDate";

type Props = Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange" | "type"> & {
  value: string;
  onChange: (value: string) => void;
};

export function JapaneseDateInput({ value, onChange, ...rest }: Props) {
  const [text, setText] = useState(() => japaneseDateText(value));
  const [seen, setSeen] = useState(value);
  // A value set from outside (the next receipt, a reload) replaces what the field shows.
  if (value !== seen) {
    setSeen(value);
    if ((readTypedDate(text).iso ?? text.trim()) !== value) setText(japaneseDateText(value));
  }
  const typed = readTypedDate(text);
  const hintId = rest.id ? `${rest.id}-year` : undefined;
  return (
    <>
      <input {...rest} type="text" inputMode="numeric" autoComplete="off" placeholder="2026/01/05" value={text}
        aria-describedby={[rest["aria-describedby"], typed.assumedYear !== null ? hintId : undefined].filter(Boolean).join(" ") || undefined}
        onChange={(e) => {
          setText(e.target.value);
          const next = readTypedDate(e.target.value).iso ?? e.target.value.trim();
          setSeen(next);
          onChange(next);
        }} />
      {typed.assumedYear !== null && typed.iso && (
        <span className="field-hint" id={hintId} role="status" data-testid="date-year-taken">
          年がないため {typed.assumedYear} 年として読みました（{japaneseDateText(typed.iso)}）。
        </span>
      )}
    </>
  );
}
