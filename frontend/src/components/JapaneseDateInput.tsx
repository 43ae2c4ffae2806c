// A date field that shows and takes dates as YYYY/MM/DD in every browser locale (the browser's own
// date field follows its locale). It hands the form an ISO date once the text is a date, and the
// text itself until then, so that the form's check names the field.

import { useState, type InputHTMLAttributes } from "react";
import { japaneseDateText, parseJapaneseDate } from "../lib/japaneseDate";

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
    if ((parseJapaneseDate(text) ?? text.trim()) !== value) setText(japaneseDateText(value));
  }
  return (
    <input {...rest} type="text" inputMode="numeric" autoComplete="off" placeholder="2026/01/05" value={text}
      onChange={(e) => {
        setText(e.target.value);
        const next = parseJapaneseDate(e.target.value) ?? e.target.value.trim();
        setSeen(next);
        onChange(next);
      }} />
  );
}
