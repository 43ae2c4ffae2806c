// The photo beside a receipt on the detail screen: shown with the region the assistant read, or
// why it cannot be shown (a photo the server cannot decode: offered as a download), and the
// buttons that attach a
// photo (native dialog in the desktop window, a file input in a browser) or take it off.

import { useRef, useState } from "react";
import { PHOTO_ACCEPT, photoPath } from "./photos";
import { ConfirmDialog } from "../lib/ConfirmDialog";
import { PhotoViewer } from "./PhotoViewer";
import { usePhoto } from "./usePhoto";
import { usePhotoTurns } from "./usePhotoTurns";

interface Props {
  receiptId: string;
  bbox: number[] | null;
  /** Changes whenever the stored photo may have changed (the stored photo's name does). */
  version: string | number;
  busy: boolean;
  onFile: (file: File) => void;
  onDesktopAttach: (() => void) | null;
  onRemove: () => void;
}

export function PhotoPanel({ receiptId, bbox, version, busy, onFile, onDesktopAttach, onRemove }: Props) {
  const photo = usePhoto(receiptId, version);
  const { turns, turn, note: turnNote } = usePhotoTurns(receiptId, version);
  const input = useRef<HTMLInputElement>(null);
  // Taking the photo off is asked first; the file stays while the receipt's history names it.
  const [confirmRemove, setConfirmRemove] = useState(false);

  const has = photo !== null && photo.kind !== "none" && photo.kind !== "failed";
  return (
    <section className="photo-panel" aria-label="レシートの写真" data-testid="photo-panel">
      {photo === null && <p className="photo-note">写真を読み込み中…</p>}
      {photo?.kind === "image" && <PhotoViewer src={photo.url} bbox={bbox} turns={turns} onTurn={turn} />}
      {turnNote && <p className="photo-note" role="status">{turnNote}</p>}
      {photo?.kind === "unshowable" && (
        <p className="photo-note" data-testid="photo-unshowable">
          写真（{photo.type === "image/heic" ? "HEIC" : photo.type || "画像"}）は保存されていますが、読み取れないため表示できません。
          <a href={photoPath(receiptId)} download={`receipt-${receiptId}.heic`}>写真をダウンロード</a>
        </p>
      )}
      {photo?.kind === "none" && (
        <p className="photo-note photo-empty">写真はありません。画像ファイルをこの画面にドロップしても添付できます。</p>
      )}
      {photo?.kind === "failed" && <p className="photo-note">写真を読み込めませんでした（{photo.detail}）。</p>}
      <div className="button-row photo-actions">
        <button type="button" className="secondary small" disabled={busy}
          onClick={() => (onDesktopAttach ? onDesktopAttach() : input.current?.click())}>
          {has ? "写真を差し替え…" : "写真を添付…"}
        </button>
        {has && (
          <button type="button" className="secondary small" disabled={busy} onClick={() => setConfirmRemove(true)}>
            写真を外す
          </button>
        )}
        <input ref={input} type="file" hidden accept={PHOTO_ACCEPT} data-testid="photo-input" aria-label="写真を添付"
          onChange={(e) => {
            const file = e.target.files?.[0];
            e.target.value = "";
            if (file) onFile(file);
          }} />
      </div>
      <ConfirmDialog
        open={confirmRemove}
        title="写真を外しますか？"
        confirmLabel="外す"
        danger
        onConfirm={() => {
          setConfirmRemove(false);
          onRemove();
        }}
        onCancel={() => setConfirmRemove(false)}
      >
        <p>このレシートから写真を外します。写真のファイルは変更履歴に残るので、外したあとも「元に戻す」や変更履歴から戻せます。</p>
      </ConfirmDialog>
    </section>
  );
}
