// The notices of a registration as a list in plain Japanese: a probable second reading links to
// the other receipt, a spelling that differs from the book's offers to take the book's spelling.

import type { Notice } from "../api/types";
import { plainNotice, type PlainNotice } from "./notices";
import { Link } from "../router";
import { MessageText } from "../lib/MessageText";

export function NoticeList({
  notices,
  onTakeStored,
  busy = false,
}: {
  notices: Notice[] | undefined;
  /** Takes the book's spelling a notice names; without it, the spelling is only named. */
  onTakeStored?: (stored: NonNullable<PlainNotice["stored"]>) => void;
  busy?: boolean;
}) {
  if (!notices || notices.length === 0) return null;
  return (
    <ul className="registration-notices" aria-label="お知らせ">
      {notices.map((notice, i) => {
        const plain = plainNotice(notice);
        return (
          <li key={i} className="registration-notice" data-code={plain.code}>
            <MessageText text={plain.text} />
            {plain.otherId && (
              <>
                {" "}
                <Link to={`/receipts/${encodeURIComponent(plain.otherId)}`}>もう一方を開く</Link>
              </>
            )}
            {plain.stored && onTakeStored && (
              <>
                {" "}
                <button type="button" className="secondary small" disabled={busy}
                  onClick={() => onTakeStored(plain.stored!)}>
                  「{plain.stored.name}」にそろえる
                </button>
              </>
            )}
          </li>
        );
      })}
    </ul>
  );
}
