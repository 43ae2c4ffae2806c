// What a save changed (or, held back by warnings, would change), as the user made it; the server's
// position-by-position diff stays available under a details toggle.

import type { Diff } from "../api/types";
import { changeText, type Change } from "./changeList";
import { DiffList } from "./DiffList";

interface Props {
  changes: Change[];
  diff: Diff | null;
  title: string;
}

export function ChangeList({ changes, diff, title }: Props) {
  if (changes.length === 0 && !diff) return null;
  return (
    <section className="change-list" aria-label={title}>
      <h3>{title}</h3>
      <ul>
        {changes.map((change, i) => (
          <li key={i} className={`change-${change.kind}`}>
            {changeText(change)}
          </li>
        ))}
      </ul>
      {diff && Object.keys(diff).length > 0 && (
        <details className="server-diff">
          <summary>保存された項目ごとの差分（詳細）</summary>
          <DiffList diff={diff} title="項目ごとの差分" />
        </details>
      )}
    </section>
  );
}
