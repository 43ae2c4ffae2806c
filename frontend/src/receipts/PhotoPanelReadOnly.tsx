// A receipt's photo for looking only (the review list): the viewer, or why there is none.

import { photoPath } from "./photos";
import { PhotoViewer } from "./PhotoViewer";
import { usePhoto } from "./usePhoto";
import { usePhotoTurns } from "./usePhotoTurns";

export function PhotoPanelReadOnly({ receiptId, bbox }: { receiptId: string; bbox: number[] | null }) {
  const photo = usePhoto(receiptId);
  const { turns, turn } = usePhotoTurns(receiptId);
  if (photo === null) return <p className="photo-note">写真を読み込み中…</p>;
  if (photo.kind === "image") return <PhotoViewer src={photo.url} bbox={bbox} turns={turns} onTurn={turn} />;
  if (photo.kind === "unshowable") {
    return (
      <p className="photo-note">
        写真は保存されていますが、読み取れないため表示できません。<a href={photoPath(receiptId)} download>写真をダウンロード</a>
      </p>
    );
  }
  if (photo.kind === "none") return <p className="photo-note">写真はありません。</p>;
  return <p className="photo-note">写真を読み込めませんでした（{photo.detail}）。</p>;
}
