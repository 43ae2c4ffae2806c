// レシート詳細と編集: shows every field, saves only what changed, shows the resulting changes and
// warnings (with "警告を無視して保存"), and deletes after a confirmation. Every save and deletion
// carries the version tag the screen loaded, so that one from an out-of-date screen is refused and
// the user chooses between their edits laid over the current receipt and the receipt as it is.
// Leaving with unsaved edits asks first.

import { useEffect, useReducer, useRef, useState } from "react";
import { getHistory, restoreFromTrash, revertReceipt, type ReceiptVersion } from "./historyApi";
import { HistoryPanel } from "./HistoryPanel";
import { offerUndo } from "../lib/undo";
import { versionChanges } from "./history";
import { deleteReceiptIfMatch, getReceiptTagged, isVersionConflict, updateReceiptIfMatch, type Tagged, type VersionConflict } from "./versioned";
import { isErrorEnvelope } from "../api/types";
import { notifyMutation, type ApiAnswer } from "../api/client";
import { markReviewed, reviewFindingsOf } from "./review";
import { useEntrySuggestions } from "./useEntrySuggestions";
import { spellingFindings } from "./spellingFindings";
import { photoUprightSize } from "./photos";
import { ConfirmDialog } from "../lib/ConfirmDialog";
import { PhotoPanel } from "./PhotoPanel";
import { boxInsidePhoto } from "./PhotoViewer";
import { ChangeList } from "./ChangeList";
import { ConflictPanel } from "./ConflictPanel";
import { ReceiptEditor } from "./ReceiptEditor";
import { WarningList } from "./WarningList";
import { NoticeList } from "./NoticeList";
import { forgetFindings, keepFindings, recallFindings, takeFindings } from "./reviewFindings";
import { ErrorMessage, Loading, Notice } from "../lib/Status";
import { setFlash } from "../lib/flash";
import { useAsync } from "../lib/useAsync";
import { useCategories } from "../lib/useCategories";
import { useLeaveGuard } from "../lib/useLeaveGuard";
import { useReceiptPhoto } from "./useReceiptPhoto";
import { useConflict } from "./useConflict";
import { detailReducer, INITIAL_DETAIL, type EditReport } from "./receiptDetailState";
import { changeList } from "./changeList";
import { sameDraft } from "./draftCompare";
import { draftFromDoc, draftToBody } from "./draft";
import { formatTimestamp, formatYen } from "../lib/format";
import { errorText, fieldErrorsFor, transportText, updateOutcome, type Outcome } from "../lib/messages";
import { buildPatch } from "./patch";
import { storedSpellingPatch, type PlainNotice } from "./notices";
import { warningsByField } from "./warnings";
import { Link, navigate, navigateAway } from "../router";

export function ReceiptDetail({ id }: { id: string }) {
  const tagged = useAsync(() => getReceiptTagged(id), [id]);
  const loaded = { ...tagged, value: tagged.value && !isVersionConflict(tagged.value) ? tagged.value.value : null };
  const categories = useCategories();
  // The receipt, its version tag, the draft, a refused change and the report of the last save,
  // revert or photo change.
  const [state, dispatch] = useReducer(detailReducer, INITIAL_DETAIL);
  const { stored, etag, draft } = state;
  const { errors, warnings, diff, changes, blocked, outcome } = state.report;
  const report = (parts: Partial<EditReport>) => dispatch({ type: "reported", report: parts });
  const setOutcome = (next: Outcome | null) => report({ outcome: next });
  const [busy, setBusy] = useState(false);
  const [confirmDelete, setConfirmDelete] = useState(false);
  // Read again by the history panel after every change of the receipt.
  const [historyKey, setHistoryKey] = useState(0);
  // What 要確認 found, when the receipt was opened from there: shown at the top until a save.
  const [findings, setFindings] = useState(() => takeFindings(id));
  // The latest tag the screen knows, for an undo offered earlier.
  const latestEtag = useRef<string | null>(null);

  useEffect(() => {
    const value = tagged.value;
    if (value && !isVersionConflict(value) && !isErrorEnvelope(value.value)) {
      dispatch({ type: "loaded", doc: value.value, etag: value.etag, keepDraft: false });
      latestEtag.current = value.etag;
      // Findings handed over by 要確認 are kept for a reload of this screen, and recalled after
      // one while the receipt is as it was.
      const etag = value.etag;
      if (etag) {
        setFindings((handed) => {
          if (handed) keepFindings(id, etag, handed);
          return handed ?? recallFindings(id, etag);
        });
      }
    }
  }, [tagged.value]);

  const dirty = stored !== null && draft !== null && !sameDraft(draft, draftFromDoc(stored));
  const leaveGuard = useLeaveGuard(dirty, "このレシートへの変更");

  // The receipt as stored now, with its tag, in place of the one on screen; `keepDraft` keeps the
  // user's input.
  const reload = async (keepDraft: boolean) => {
    const fresh = await getReceiptTagged(id);
    if (fresh.ok && !isVersionConflict(fresh.value) && !isErrorEnvelope(fresh.value.value)) {
      const doc = fresh.value.value;
      dispatch({ type: "loaded", doc, etag: fresh.value.etag, keepDraft });
      latestEtag.current = fresh.value.etag;
      setHistoryKey((k) => k + 1);
      return doc;
    }
    return null;
  };

  // After a change went through: 「元に戻す」 makes the version before it current again, while the
  // receipt is still as this screen left it.
  const offerUndoOfChange = async (text: string) => {
    const history = await getHistory(id);
    const versions = history.ok ? history.value.history ?? [] : [];
    if (versions.length < 2) return;
    const previous = versions[1].version;
    offerUndo({
      text,
      undo: async () => {
        const answer = await revertReceipt(id, previous, latestEtag.current);
        if (!answer.ok) return { ok: false, text: transportText(answer.failure) };
        if (isVersionConflict(answer.value)) {
          return { ok: false, text: "その後に変更されたため元に戻せませんでした。変更履歴から戻してください。" };
        }
        const result = answer.value.value;
        if (result.error) return { ok: false, text: errorText(result.error) };
        await reload(false);
        report({ outcome: null, diff: null, changes: [], warnings: result.warnings ?? [] });
        return { ok: true, text: "元に戻しました。" };
      },
    });
  };

  // What 要確認 finds on the receipt as stored now, asked again after every change of it.
  const review = useAsync(
    () => (stored ? reviewFindingsOf(stored.id, stored.transaction.date) : Promise.resolve({ ok: true as const, value: null })),
    [stored],
  );
  const suggestions = useEntrySuggestions();
  const [marking, setMarking] = useState(false);

  const photo = useReceiptPhoto({ stored, reload, dispatch, offerUndoOfChange });
  const { conflict, refuse, reapply, discard } = useConflict(state, dispatch);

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

  // The result of a change sent with the receipt's tag, or null once its failed request or its
  // conflict with a newer version (clearing the report when asked) has been shown.
  const changeResult = <T,>(answer: ApiAnswer<Tagged<T> | VersionConflict>, clearReport = false): T | null => {
    if (!answer.ok) {
      setOutcome({ tone: "error", text: transportText(answer.failure) });
      return null;
    }
    if (isVersionConflict(answer.value)) {
      refuse(answer.value, clearReport);
      return null;
    }
    return answer.value.value;
  };

  const save = async (allowWarnings: boolean) => {
    const conversion = draftToBody(draft);
    if (Object.keys(conversion.errors).length > 0) {
      report({ errors: conversion.errors, outcome: { tone: "error", text: "入力内容を確認してください。" } });
      return;
    }
    const box = conversion.body.source?.bbox;
    if (box && JSON.stringify(box) !== JSON.stringify(stored.source?.bbox ?? null) && stored.hasPhoto !== false) {
      // A new box is in the pixels of the upright photo and must lie inside it.
      const size = await photoUprightSize(stored.id);
      if (size && !boxInsidePhoto(box, size)) {
        report({
          errors: {
            "source.bbox": `画像内の位置は写真（上向きで ${size.width}×${size.height} ピクセル）の内側に、幅と高さを正にして指定してください`,
          },
          outcome: { tone: "error", text: "入力内容を確認してください。" },
        });
        return;
      }
    }
    const patch = buildPatch(stored, conversion.body, draft.items.map((item) => item.origIndex));
    if (Object.keys(patch).length === 0) {
      report({ errors: {}, outcome: { tone: "info", text: "変更はありません。" } });
      return;
    }
    setBusy(true);
    const answer = await updateReceiptIfMatch(stored.id, patch, allowWarnings, etag);
    setBusy(false);
    const result = changeResult(answer, true);
    if (!result) return;
    const isBlocked = !result.updated && !result.error && Boolean(result.diff && Object.keys(result.diff).length > 0);
    report({
      outcome: updateOutcome(result),
      errors: result.error ? fieldErrorsFor(result.error) : {},
      warnings: result.warnings ?? [],
      diff: result.diff ?? null,
      changes: result.error ? [] : changeList(stored, patch),
      blocked: isBlocked,
    });
    if (result.updated) {
      setFindings(null);
      forgetFindings();
      await reload(false);
      await offerUndoOfChange("変更を記録しました。");
    }
  };

  // 「この版に戻す」: through the normal save, so its changes and warnings show like a save's.
  const revertTo = async (version: ReceiptVersion) => {
    setBusy(true);
    const answer = await revertReceipt(id, version.version, etag);
    setBusy(false);
    const result = changeResult(answer);
    if (!result) return;
    report({
      outcome: result.updated ? { tone: "ok", text: `版 ${version.version} の内容に戻しました。` } : updateOutcome(result),
      errors: {},
      warnings: result.warnings ?? [],
      diff: result.diff ?? null,
      changes: result.updated ? versionChanges(stored, version.receipt) : [],
      blocked: false,
    });
    if (result.updated) {
      await reload(false);
      await offerUndoOfChange(`版 ${version.version} に戻しました。`);
    }
  };

  // Every finding on the receipt: 要確認's, asked of the server (those handed over by 要確認 stand
  // in while the answer is on its way or when it fails), and the spellings the book holds in
  // another form.
  const onReviewList = review.value ?? (review.loading || review.error ? findings : null);
  const spellings = spellingFindings(stored, suggestions?.stores ?? [], categories);
  const topWarnings = onReviewList?.warnings ?? [];
  const topNotices = [...(onReviewList?.notices ?? []), ...spellings];

  const markAsReviewed = async () => {
    setMarking(true);
    const answer = await markReviewed(stored.id);
    setMarking(false);
    if (!answer.ok || !answer.value.reviewed) {
      setOutcome({ tone: "error", text: "確認済みにできませんでした。もう一度お試しください。" });
      return;
    }
    notifyMutation();
    setFindings(null);
    forgetFindings();
    review.reload();
    setOutcome({ tone: "ok", text: "確認済みにしました。要確認の一覧から外れます（内容を変えたときは、また確かめます）。" });
  };

  // A spelling of the book taken for the stored receipt, as a change of its own (with undo).
  const takeSpelling = async (spelling: NonNullable<PlainNotice["stored"]>) => {
    const patch = storedSpellingPatch(stored, spelling);
    if (!patch) return;
    setBusy(true);
    const answer = await updateReceiptIfMatch(stored.id, patch, true, etag);
    setBusy(false);
    const result = changeResult(answer);
    if (!result) return;
    if (result.error) {
      setOutcome({ tone: "error", text: errorText(result.error) });
      return;
    }
    await reload(false);
    setOutcome({ tone: "ok", text: `表記を「${spelling.name}」にそろえました。` });
    await offerUndoOfChange(`表記を「${spelling.name}」にそろえました。`);
  };

  const remove = async () => {
    setConfirmDelete(false);
    setBusy(true);
    const answer = await deleteReceiptIfMatch(stored.id, etag);
    setBusy(false);
    if (!answer.ok) {
      setOutcome({ tone: "error", text: transportText(answer.failure) });
    } else if (isVersionConflict(answer.value)) {
      refuse(answer.value);
    } else if (answer.value.value.deleted) {
      setFlash({ tone: "ok", text: `レシート（${stored.store.name} ${stored.transaction.date}）を削除しました。ゴミ箱から元に戻せます。` });
      const receiptId = stored.id;
      offerUndo({
        text: "レシートをゴミ箱へ移動しました。",
        undo: async () => {
          const restored = await restoreFromTrash(receiptId);
          if (!restored.ok) return { ok: false, text: transportText(restored.failure) };
          if (!restored.value.restored) {
            return { ok: false, text: restored.value.error ? errorText(restored.value.error) : "元に戻せませんでした。" };
          }
          navigate(`/receipts/${encodeURIComponent(receiptId)}`);
          return { ok: true, text: "削除を取り消しました。" };
        },
      });
      // The receipt is gone: unsaved edits of it have nothing left to be saved to.
      navigateAway("/");
    } else {
      const refused = answer.value.value;
      setOutcome({ tone: "error", text: refused.error ? errorText(refused.error) : "削除できませんでした。" });
    }
  };

  return (
    <div className={`screen receipt-detail${photo.dropping ? " dropping" : ""}`}>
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

      {(topWarnings.length > 0 || topNotices.length > 0) && (
        <section className="review-findings" aria-labelledby="review-findings-title" data-testid="review-findings">
          <h2 id="review-findings-title">確認が必要な点</h2>
          <WarningList warnings={topWarnings} />
          <NoticeList notices={topNotices} busy={busy}
            onTakeStored={dirty || conflict ? undefined : (spelling) => void takeSpelling(spelling)} />
          {onReviewList && (
            <div className="review-findings-actions">
              <button type="button" className="secondary small" data-testid="mark-reviewed"
                disabled={marking || busy} onClick={() => void markAsReviewed()}>
                確認済みにする
              </button>
              <span className="hint">写真と見比べて、このままでよければ押してください。要確認の一覧から外れます。</span>
            </div>
          )}
        </section>
      )}

      <div className="detail-with-photo">
      <PhotoPanel receiptId={stored.id} bbox={stored.source?.bbox ?? null} version={stored.source?.image ?? ""}
        busy={photo.busy} onFile={(file) => void photo.attachFile(file)}
        onDesktopAttach={photo.attachFromDesktop ? () => void photo.attachFromDesktop?.() : null}
        onRemove={() => void photo.detach()} />
      <form
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void save(false);
        }}
      >
        <ReceiptEditor
          draft={draft}
          onChange={(d) => dispatch({ type: "edited", draft: d })}
          errors={errors}
          warnings={warningsByField([...new Set([...warnings, ...topWarnings])])}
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
          {conflict && (
            <ConflictPanel loaded={stored} current={conflict.current} onReapply={reapply} onDiscard={discard} />
          )}
          {(diff || changes.length > 0) && (
            <ChangeList changes={changes} diff={diff} title={blocked ? "保存すると変わる内容" : "変更内容"} />
          )}
          <div className="actions">
            <button type="button" className="secondary" disabled={busy}
              onClick={() => dispatch({ type: "reset" })}>
              変更を取り消す
            </button>
            {blocked && (
              <button type="button" className="warn" disabled={busy} onClick={() => void save(true)}>
                警告を無視して保存
              </button>
            )}
            <button type="submit" className="primary" disabled={busy || conflict !== null}>
              {busy ? "保存中…" : "保存"}
            </button>
          </div>
        </div>
      </form>
      </div>

      <HistoryPanel id={stored.id} refreshKey={historyKey} busy={busy || dirty || conflict !== null}
        onRevert={(version) => void revertTo(version)} />

      {leaveGuard}
      <ConfirmDialog
        open={confirmDelete}
        title="レシートを削除しますか？"
        confirmLabel="削除する"
        danger
        onConfirm={() => void remove()}
        onCancel={() => setConfirmDelete(false)}
      >
        <p>
          {stored.store.name}（{stored.transaction.date}、{formatYen(stored.total)}）のレシートを削除します。削除したレシートはゴミ箱から元に戻せます。
        </p>
      </ConfirmDialog>
    </div>
  );
}
