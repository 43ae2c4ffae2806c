// A field's problems below it: the error (with its detail line) and the warnings.

import { MessageText } from "../lib/MessageText";

export function FieldMessage({ id, error, warnings }: { id: string; error?: string; warnings?: string[] }) {
  if (!error && (!warnings || warnings.length === 0)) return null;
  return (
    <span id={id} className="field-messages">
      {error && (
        <span className="field-error">
          <MessageText text={error} />
        </span>
      )}
      {warnings?.map((w) => (
        <span key={w} className="field-warning">
          {w}
        </span>
      ))}
    </span>
  );
}
