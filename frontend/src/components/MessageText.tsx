// A message and its detail line (the system's own words, smaller, below), from one text made by
// withDetail.

import { splitDetail } from "../lib/plainMessages";

export function MessageText({ text }: { text: string }) {
  const { text: main, detail } = splitDetail(text);
  return (
    <>
      <span className="message-main">{main}</span>
      {detail && <small className="message-detail">{detail}</small>}
    </>
  );
}
