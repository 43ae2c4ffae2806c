// Shown when a save or a deletion was refused because the receipt was changed elsewhere (another
// window, the assistant) after this screen loaded it: what changed there, the receipt as it is
// now, and the two ways on: lay the user's edits over the current receipt, or drop them.

import type { ReceiptDoc } from "../api/types";
import { changeList, changeText } from "./changeList";
import { formatYen } from "../lib/format";
import { buildPatch, jsonEqual } from "./patch";
import { Link } from "../router";

interface Props {
  /** The receipt as this screen loaded it. */
  loaded: ReceiptDoc;
  /** The receipt as it is now; null when it was deleted. */
  current: ReceiptDoc | null;
  onReapply: () => void;
  onDiscard: () => void;
}

/** What was changed elsewhere, items matched by content since their positions may differ. */
function changesElsewhere(loaded: ReceiptDoc, current: ReceiptDoc) {
  const patch = buildPatch(loaded, { ...current, items: loaded.items }, loaded.items.map((_, i) => i));
  if (!jsonEqual(loaded.items, current.items)) patch.items = current.items;
  return changeList(loaded, patch);
}

export function ConflictPanel({ loaded, current, onReapply, onDiscard }: Props) {
  return (
    <section className="conflict notice tone-error" role="alert" aria-labelledby="conflict-title">
      <h2 id="conflict-title">このレシートは別の画面で変更されています</h2>
      {current ? (
        <>
          <p>
            この画面で開いた後に、別のウィンドウかアシスタントがこのレシートを変更しました。
            あなたの変更はまだ保存されていません。
          </p>
          <h3>別の画面での変更</h3>
          <ul className="changes-elsewhere">
            {changesElsewhere(loaded, current).map((change, i) => (
              <li key={i}>{changeText(change)}</li>
            ))}
          </ul>
          <h3>今の内容</h3>
          <p>
            {current.store.name}　{current.transaction.date}　合計 {formatYen(current.total)}
          </p>
          <ol className="current-items">
            {current.items.map((item, i) => (
              <li key={i}>
                {item.name} {formatYen(item.price)}
                {item.quantity !== 1 ? ` ×${item.quantity}` : ""}
              </li>
            ))}
          </ol>
          <div className="actions">
            <button type="button" className="secondary" onClick={onDiscard}>
              自分の変更を捨てて今の内容を表示
            </button>
            <button type="button" className="primary" onClick={onReapply}>
              自分の変更を今の内容に当て直す
            </button>
          </div>
        </>
      ) : (
        <>
          <p>この画面で開いた後に、このレシートは別の画面で削除されました。あなたの変更は保存されていません。</p>
          <div className="actions">
            <Link to="/">レシート一覧へ戻る</Link>
          </div>
        </>
      )}
    </section>
  );
}
