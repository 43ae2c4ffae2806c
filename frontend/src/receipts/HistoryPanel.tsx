// 変更履歴 of the detail screen: every kept version of the receipt, newest first, each with what
// it changed (in the change list's words), when, and from where; 「この版に戻す」 makes an earlier
// version current through the normal save (a new version is written, the old ones stay).

import { useState } from "react";
import { getHistory, type ReceiptVersion } from "./historyApi";
import { versionPhotoViewPath } from "./photos";
import { changeText, type Change } from "./changeList";
import { formatTimestamp } from "../lib/format";
import { ACTION_LABELS, originLabel, versionChanges } from "./history";
import { ErrorMessage, Loading } from "../lib/Status";
import { useAsync } from "../lib/useAsync";

interface Props {
  id: string;
  /** Changes whenever the receipt was saved, so that an open list is read again. */
  refreshKey: number;
  busy: boolean;
  onRevert: (version: ReceiptVersion) => void;
}

export function HistoryPanel({ id, refreshKey, busy, onRevert }: Props) {
  const [open, setOpen] = useState(false);
  return (
    <section className="history-panel card" aria-label="変更履歴">
      <h2>
        <button type="button" className="disclosure" aria-expanded={open} onClick={() => setOpen(!open)}>
          変更履歴
        </button>
      </h2>
      {open && <VersionList id={id} refreshKey={refreshKey} busy={busy} onRevert={onRevert} />}
    </section>
  );
}

// The photos before and after a change of the photo, each served from the version that named it,
// since a photo replaced or taken off is no longer the receipt's own.
function PhotoChange({ id, change, before, after }: { id: string; change: Change; before: number; after: number }) {
  const thumb = (version: number, label: string) => (
    <img className="version-photo" src={versionPhotoViewPath(id, version, 192)} alt={`${label}の写真（版 ${version}）`}
      loading="lazy" />
  );
  return (
    <span className="version-photos" data-testid="version-photos">
      {change.photo?.before ? thumb(before, "変更前") : <span className="muted">（写真なし）</span>}
      <span aria-hidden="true">→</span>
      {change.photo?.after ? thumb(after, "変更後") : <span className="muted">（写真なし）</span>}
    </span>
  );
}

function VersionList({ id, refreshKey, busy, onRevert }: Props) {
  const history = useAsync(() => getHistory(id), [id, refreshKey]);
  if (history.error) return <ErrorMessage text={history.error} onRetry={history.reload} />;
  if (!history.value) return <Loading />;
  const versions = history.value.history ?? [];
  if (versions.length === 0) return <p className="status empty">履歴はありません。</p>;
  return (
    <ol className="version-list" data-testid="version-list">
      {versions.map((version, i) => {
        const previous = versions[i + 1];
        const changes = previous ? versionChanges(previous.receipt, version.receipt) : [];
        const current = i === 0;
        return (
          <li key={version.version} className="version" data-version={version.version}>
            <div className="version-head">
              <span className="version-number">版 {version.version}</span>
              <span className="version-action">{ACTION_LABELS[version.action] ?? version.action}</span>
              <span className="version-origin">{originLabel(version.origin)}</span>
              <time dateTime={version.at}>{formatTimestamp(version.at)}</time>
              {current ? (
                <span className="version-current">現在の内容</span>
              ) : (
                <button type="button" className="secondary small" disabled={busy} onClick={() => onRevert(version)}>
                  この版に戻す
                </button>
              )}
            </div>
            {changes.length > 0 && (
              <ul className="version-changes">
                {changes.map((change, n) => (
                  <li key={n} className={`change-${change.kind}`}>
                    {changeText(change)}
                    {change.photo && previous && (
                      <PhotoChange id={id} change={change} before={previous.version} after={version.version} />
                    )}
                  </li>
                ))}
              </ul>
            )}
            {previous && changes.length === 0 && version.action !== "delete" && version.action !== "restore" && (
              <p className="version-changes none">内容の変更はありません。</p>
            )}
          </li>
        );
      })}
    </ol>
  );
}
