// レシート詳細と編集: shows every field, saves only what changed, shows the resulting diff and
// warnings (with "警告を無視して保存"), and deletes after a confirmation.

import { useEffect, useState } from "react";
import { deleteReceipt, getReceipt, updateReceipt } from "../api/client";
import { isErrorEnvelope, type Diff, type ReceiptDoc } from "../api/types";
import { photoMediaType, removePhoto, uploadPhoto, type PhotoUploadAnswer } from "../api/photos";
import type { ApiAnswer } from "../api/client";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { PhotoPanel } from "../components/PhotoPanel";
import { DiffList } from "../components/DiffList";
import { ReceiptEditor } from "../components/ReceiptEditor";
import { WarningList } from "../components/WarningList";
import { ErrorMessage, Loading, Notice } from "../components/Status";
import { setFlash } from "../components/flash";
import { useAsync } from "../components/useAsync";
import { useCategories } from "../components/useCategories";
import { draftFromDoc, draftToBody, type Draft, type FieldErrors } from "../lib/draft";
import { formatTimestamp, formatYen } from "../lib/format";
import { errorText, fieldErrorsFor, transportText, updateOutcome, type Outcome } from "../lib/messages";
import { buildPatch } from "../lib/patch";
import { attachThroughDesktop, desktopPhotoAttach } from "../lib/photoBridge";
import { warningsByField } from "../lib/warnings";
import { Link, navigate } from "../router";

export function ReceiptDetail({ id }: { id: string }) {
  const loaded = useAsync(() => getReceipt(id), [id]);
  const categories = useCategories();
  const [stored, setStored] = useState<ReceiptDoc | null>(null);
  const [draft, setDraft] = useState<Draft | null>(null);
  const [errors, setErrors] = useState<FieldErrors>({});
  const [warnings, setWarnings] = useState<string[]>([]);
  const [diff, setDiff] = useState<Diff | null>(null);
  const [blocked, setBlocked] = useState(false);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const [busy, setBusy] = useState(false);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [photoVersion, setPhotoVersion] = useState(0);
  const [photoBusy, setPhotoBusy] = useState(false);
  const [dropping, setDropping] = useState(false);

  useEffect(() => {
    const value = loaded.value;
    if (value && !isErrorEnvelope(value)) {
      setStored(value);
      setDraft(draftFromDoc(value));
    }
  }, [loaded.value]);

  if (loaded.loading && !stored) return <div className="screen"><Loading /></div>;
  if (loaded.error) return <div className="screen"><ErrorMessage text={loaded.error} onRetry={loaded.reload} /></div>;
  if (loaded.value && isErrorEnvelope(loaded.value)) {
    return (
      <div className="screen">
        <h1>レシート詳細</h1>
        <ErrorMessage text={errorText(loaded.value.error)} />
        <p><Link to="/">レシート一覧へ戻る</Link></p>
      </div>
    );
  }
  if (!stored || !draft) return <div className="screen"><Loading /></div>;

  const save = async (allowWarnings: boolean) => {
    const conversion = draftToBody(draft);
    if (Object.keys(conversion.errors).length > 0) {
      setErrors(conversion.errors);
      setOutcome({ tone: "error", text: "入力内容を確認してください。" });
      return;
    }
    const patch = buildPatch(stored, conversion.body, draft.items.map((item) => item.origIndex));
    if (Object.keys(patch).length === 0) {
      setErrors({});
      setOutcome({ tone: "info", text: "変更はありません。" });
      return;
    }
    setBusy(true);
    const answer = await updateReceipt(stored.id, patch, allowWarnings);
    setBusy(false);
    if (!answer.ok) {
      setOutcome({ tone: "error", text: transportText(answer.failure) });
      return;
    }
    const result = answer.value;
    setOutcome(updateOutcome(result));
    setErrors(result.error ? fieldErrorsFor(result.error) : {});
    setWarnings(result.warnings ?? []);
    setDiff(result.diff ?? null);
    const isBlocked = !result.updated && !result.error && Boolean(result.diff && Object.keys(result.diff).length > 0);
    setBlocked(isBlocked);
    if (result.updated) {
      const fresh = await getReceipt(stored.id);
      if (fresh.ok && !isErrorEnvelope(fresh.value)) {
        setStored(fresh.value);
        setDraft(draftFromDoc(fresh.value));
      }
    }
  };

  // After a photo was attached or taken off: the outcome, and the stored source in the screen and
  // in the draft (the user's other unsaved edits stay), so that saving does not undo it.
  const photoChanged = async (answer: ApiAnswer<PhotoUploadAnswer>, done: string) => {
    if (!answer.ok) {
      setOutcome({ tone: "error", text: transportText(answer.failure) });
      return;
    }
    const value = answer.value;
    if ("error" in value && value.error && !("updated" in value && value.updated)) {
      setOutcome({ tone: "error", text: value.error.message });
      return;
    }
    if ("warnings" in value) setWarnings(value.warnings ?? []);
    setOutcome({ tone: "ok", text: done });
    const fresh = await getReceipt(stored.id);
    if (fresh.ok && !isErrorEnvelope(fresh.value)) {
      const doc = fresh.value;
      setStored(doc);
      setDraft((d) => (d ? { ...d, source: draftFromDoc(doc).source } : draftFromDoc(doc)));
    }
    setPhotoVersion((v) => v + 1);
  };

  const attachFile = async (file: File) => {
    const type = photoMediaType(file);
    if (!type) {
      setOutcome({ tone: "error", text: "JPEG・PNG・WebP・HEIC の画像ファイルを選んでください。" });
      return;
    }
    setPhotoBusy(true);
    const answer = await uploadPhoto(stored.id, file, type);
    setPhotoBusy(false);
    await photoChanged(answer, "写真を添付しました。");
  };

  const desktopAttach = desktopPhotoAttach();
  const attachFromDesktop = desktopAttach
    ? async () => {
        setPhotoBusy(true);
        const answer = await attachThroughDesktop(desktopAttach, stored.id);
        setPhotoBusy(false);
        if (answer.ok) await photoChanged({ ok: true, value: answer.result }, "写真を添付しました。");
        else if (!answer.cancelled) setOutcome({ tone: "error", text: answer.error ?? "写真を添付できませんでした。" });
      }
    : null;

  const detachPhoto = async () => {
    setPhotoBusy(true);
    const answer = await removePhoto(stored.id);
    setPhotoBusy(false);
    await photoChanged(answer, "写真を外しました。");
  };

  const remove = async () => {
    setConfirmDelete(false);
    setBusy(true);
    const answer = await deleteReceipt(stored.id);
    setBusy(false);
    if (!answer.ok) {
      setOutcome({ tone: "error", text: transportText(answer.failure) });
    } else if (answer.value.deleted) {
      setFlash({ tone: "ok", text: `レシート（${stored.store.name} ${stored.transaction.date}）を削除しました。` });
      navigate("/");
    } else {
      setOutcome({ tone: "error", text: answer.value.error ? errorText(answer.value.error) : "削除できませんでした。" });
    }
  };

  return (
    <div className={`screen receipt-detail${dropping ? " dropping" : ""}`}
      onDragOver={(e) => {
        if (!e.dataTransfer.types.includes("Files")) return;
        e.preventDefault();
        setDropping(true);
      }}
      onDragLeave={(e) => {
        if (e.currentTarget === e.target) setDropping(false);
      }}
      onDrop={(e) => {
        const file = e.dataTransfer.files?.[0];
        if (!file) return;
        e.preventDefault();
        setDropping(false);
        void attachFile(file);
      }}>
      <header className="screen-header">
        <div>
          <p className="breadcrumb"><Link to="/">レシート一覧</Link> ›</p>
          <h1>
            {stored.store.name} <span className="sub">{stored.transaction.date}（{stored.transaction.dayOfWeek ?? "-"}）{formatYen(stored.total)}</span>
          </h1>
        </div>
        <button type="button" className="danger" onClick={() => setConfirmDelete(true)} disabled={busy}>
          削除…
        </button>
      </header>

      <div className="detail-with-photo">
      <PhotoPanel receiptId={stored.id} bbox={stored.source?.bbox ?? null} version={photoVersion} busy={photoBusy}
        onFile={(file) => void attachFile(file)} onDesktopAttach={attachFromDesktop ? () => void attachFromDesktop() : null}
        onRemove={() => void detachPhoto()} />
      <form
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void save(false);
        }}
      >
        <ReceiptEditor
          draft={draft}
          onChange={(d) => {
            setDraft(d);
            if (blocked) setBlocked(false);
          }}
          errors={errors}
          warnings={warningsByField(warnings)}
          categories={categories}
          readOnlyInfo={
            <dl className="readonly">
              <div><dt>レシートID</dt><dd>{stored.id}</dd></div>
              <div><dt>登録日時</dt><dd data-testid="created-at">{formatTimestamp(stored.createdAt)}</dd></div>
            </dl>
          }
        />

        <div className="save-bar" aria-live="polite">
          {outcome && <Notice outcome={outcome} />}
          <WarningList warnings={warnings} />
          {diff && <DiffList diff={diff} title={blocked ? "保存すると変わる内容" : "変更内容"} />}
          <div className="actions">
            <button type="button" className="secondary" disabled={busy}
              onClick={() => {
                setDraft(draftFromDoc(stored));
                setErrors({});
                setWarnings([]);
                setDiff(null);
                setBlocked(false);
                setOutcome(null);
              }}>
              変更を取り消す
            </button>
            {blocked && (
              <button type="button" className="warn" disabled={busy} onClick={() => void save(true)}>
                警告を無視して保存
              </button>
            )}
            <button type="submit" className="primary" disabled={busy}>
              {busy ? "保存中…" : "保存"}
            </button>
          </div>
        </div>
      </form>
      </div>

      <ConfirmDialog
        open={confirmDelete}
        title="レシートを削除しますか？"
        confirmLabel="削除する"
        danger
        onConfirm={() => void remove()}
        onCancel={() => setConfirmDelete(false)}
      >
        <p>
          {stored.store.name}（{stored.transaction.date}、{formatYen(stored.total)}）のレシートを削除します。元に戻せません。
        </p>
      </ConfirmDialog>
    </div>
  );
}
