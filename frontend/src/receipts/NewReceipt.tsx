// 新規登録: the receipt editor for a new receipt, with live sums and the registration outcome
// (stored, blocked by warnings, duplicate of a stored receipt, or refused). A duplicate may be a
// second real purchase of the same things (two drinks of one vending machine): the user can store
// it as another purchase. Once stored, the form is locked, since edits made there would go
// nowhere: the user opens the stored receipt or starts the next one, a new form (the book's
// stores and items read again, nothing of the last receipt's rows). Leaving with unsent input
// asks first.

import { useState } from "react";
import { registerReceipts } from "../api/client";
import { isVersionConflict, updateReceiptIfMatch } from "./versioned";
import type { RegisterResult } from "../api/types";
import { ReceiptEditor } from "./ReceiptEditor";
import { NoticeList } from "./NoticeList";
import { WarningList } from "./WarningList";
import { Notice } from "../lib/Status";
import { useCategories } from "../lib/useCategories";
import { useLeaveGuard } from "../lib/useLeaveGuard";
import { sameDraft } from "./draftCompare";
import { draftToBody, emptyDraft, settledErrors, type Draft, type FieldErrors } from "./draft";
import { nextDraft } from "./draftFollow";
import { errorText, fieldErrorsFor, registerOutcome, splitErrorText, transportText, type Outcome } from "../lib/messages";
import { storedSpellingPatch, takeStoredSpelling, type PlainNotice } from "./notices";
import { warningsByField } from "./warnings";
import { Link } from "../router";

export function NewReceipt() {
  const categories = useCategories();
  const [draft, setDraft] = useState<Draft>(() => emptyDraft());
  // The form as it was started, to tell whether the user has typed anything since.
  const [pristine, setPristine] = useState<Draft>(() => draft);
  const [errors, setErrors] = useState<FieldErrors>({});
  const [result, setResult] = useState<RegisterResult | null>(null);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const [busy, setBusy] = useState(false);
  // Counts the forms of this visit: a new number gives the next receipt an editor of its own.
  const [formNumber, setFormNumber] = useState(0);

  // `separate`: the user says this is another purchase of the duplicate's content.
  const save = async (allowWarnings: boolean, separate = false) => {
    const conversion = draftToBody(draft);
    if (Object.keys(conversion.errors).length > 0) {
      setErrors(conversion.errors);
      setResult(null);
      setOutcome({ tone: "error", text: "入力内容を確認してください。" });
      return;
    }
    setBusy(true);
    const answer = await registerReceipts([conversion.body], allowWarnings, separate ? [0] : []);
    setBusy(false);
    if (!answer.ok) {
      setOutcome({ tone: "error", text: transportText(answer.failure) });
      return;
    }
    const first = answer.value.results[0];
    if (!first) {
      setOutcome({ tone: "error", text: "登録結果を受け取れませんでした。" });
      return;
    }
    setResult(first);
    setOutcome(registerOutcome(first));
    setErrors(first.status === "error" && first.error ? fieldErrorsFor(splitErrorText(first.error)) : {});
  };

  const restart = () => {
    // The next receipt is often of the same shop and trip: store, date and payment method stay.
    const next = nextDraft(draft);
    setDraft(next);
    setPristine(next);
    setErrors({});
    setResult(null);
    setOutcome(null);
    setFormNumber((n) => n + 1);
  };

  // The book's spelling taken for a notice: into the form while the receipt is held back, into the
  // stored receipt (and the locked form showing it) once it is stored.
  const takeStored = async (spelling: NonNullable<PlainNotice["stored"]>) => {
    const notices = (result?.notices ?? []).filter(
      (n) => (spelling.kind === "store" ? n.storedName : n.storedCategory) !== spelling.name,
    );
    if (result?.status !== "ok" || !result.id) {
      setDraft(takeStoredSpelling(draft, spelling));
      if (result) setResult({ ...result, notices });
      return;
    }
    const conversion = draftToBody(draft);
    const patch = storedSpellingPatch(conversion.body, spelling);
    if (!patch) return;
    setBusy(true);
    // The receipt was stored a moment ago: the spelling goes onto it as it is, without a tag.
    const answer = await updateReceiptIfMatch(result.id, patch, true, null);
    setBusy(false);
    if (!answer.ok) {
      setOutcome({ tone: "error", text: transportText(answer.failure) });
      return;
    }
    const refused = isVersionConflict(answer.value) ? answer.value.error : answer.value.value.error;
    if (refused) {
      setOutcome({ tone: "error", text: errorText(refused) });
      return;
    }
    const next = takeStoredSpelling(draft, spelling);
    setDraft(next);
    setResult({ ...result, notices });
    setOutcome({ tone: "ok", text: `登録しました。表記を登録済みの「${spelling.name}」にそろえました。` });
  };

  const warnings = result && result.status !== "ok" ? result.warnings : [];
  const stored = result?.status === "ok";
  const leaveGuard = useLeaveGuard(!stored && !sameDraft(draft, pristine), "入力したレシート");

  return (
    <div className="screen">
      <header className="screen-header">
        <div>
          <p className="breadcrumb"><Link to="/">レシート一覧</Link> ›</p>
          <h1>新規登録</h1>
        </div>
      </header>
      <form
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          if (!stored) void save(false);
        }}
      >
        <fieldset disabled={stored} className="form-lock" style={{ border: 0, padding: 0, margin: 0, minWidth: 0 }}>
        <ReceiptEditor
          key={formNumber}
          draft={draft}
          onChange={(d) => {
            setErrors((e) => settledErrors(e, draft, d));
            setDraft(d);
            if (result?.status === "warning") setResult(null);
          }}
          errors={errors}
          warnings={warningsByField(warnings)}
          categories={categories}
          autoFocus
        />
        </fieldset>
        <div className="save-bar" aria-live="polite">
          {outcome && (
            <Notice outcome={outcome}>
              {result?.status === "ok" && result.id && (
                <Link to={`/receipts/${encodeURIComponent(result.id)}`}>登録したレシートを開く</Link>
              )}
              {result?.status === "duplicate" && result.existingId && (
                <Link to={`/receipts/${encodeURIComponent(result.existingId)}`}>登録済みのレシートを開く</Link>
              )}
            </Notice>
          )}
          <WarningList warnings={warnings} />
          <NoticeList notices={result?.notices} busy={busy} onTakeStored={(spelling) => void takeStored(spelling)} />
          <div className="actions">
            {stored ? (
              <>
                <p className="form-locked-note">登録しました。この画面の内容はもう変更できません。直すときは詳細を開いてください。</p>
                {result?.id && (
                  <Link className="button secondary" to={`/receipts/${encodeURIComponent(result.id)}`}>
                    詳細を見る
                  </Link>
                )}
                {/* Its own key, and no default action: the click must not reach the 登録 button
                    that takes this one's place in the new form, which would send the blank form. */}
                <button key="next" type="button" className="primary"
                  onClick={(e) => {
                    e.preventDefault();
                    restart();
                  }}>
                  続けて登録する
                </button>
              </>
            ) : (
              <>
                {result?.status === "duplicate" && (
                  <button type="button" className="warn" disabled={busy} onClick={() => void save(false, true)}>
                    別の買い物として登録
                  </button>
                )}
                {result?.status === "warning" && (
                  <button type="button" className="warn" disabled={busy} onClick={() => void save(true)}>
                    警告を無視して保存
                  </button>
                )}
                <button key="register" type="submit" className="primary" disabled={busy}>
                  {busy ? "登録中…" : "登録"}
                </button>
              </>
            )}
          </div>
        </div>
      </form>
      {leaveGuard}
    </div>
  );
}
