import { Link } from "../router";
import { warningMessage } from "../lib/plainMessages";
import { MessageDetail } from "../lib/MessageText";

const RECEIPT_ID = /(rcpt_[0-9A-Za-z_]+)/;

/** Warnings as a list; a receipt id inside one (the duplicate warning) links to that receipt. */
export function WarningList({ warnings }: { warnings: string[] }) {
  if (warnings.length === 0) return null;
  return (
    <ul className="warnings" aria-label="警告">
      {warnings.map((warning) => {
        const message = warningMessage(warning);
        return (
          <li key={warning}>
            {message.text.split(RECEIPT_ID).map((part, i) =>
              RECEIPT_ID.test(part) ? (
                <Link key={i} to={`/receipts/${encodeURIComponent(part)}`}>
                  {part}
                </Link>
              ) : (
                part
              ),
            )}
            {message.detail && <MessageDetail detail={message.detail} />}
          </li>
        );
      })}
    </ul>
  );
}
