// A message and, behind a closed 「詳細」 disclosure, its detail line: the system's own words
// (a field path, an English library message, the text written for the assistant), which help a
// bug report but are not written for the person reading the message.

import { splitDetail } from "./plainMessages";

export function MessageText({ text }: { text: string }) {
  const { text: main, detail } = splitDetail(text);
  return (
    <>
      <span className="message-main">{main}</span>
      {detail && <MessageDetail detail={detail} />}
    </>
  );
}

export function MessageDetail({ detail }: { detail: string }) {
  return (
    <details className="message-details">
      <summary>詳細</summary>
      <small className="message-detail">{detail}</small>
    </details>
  );
}
