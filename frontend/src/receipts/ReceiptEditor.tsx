// The receipt form shared by 新規登録 and 詳細と編集: every field of a receipt, the items table,
// the 外税 tax table and the live sums. It edits a Draft and shows problems next to their fields.

import { useEffect, useRef, type ReactNode } from "react";
import { DOW_JA, PAYMENT_METHODS } from "../api/types";
import type { Draft } from "./draft";
import { followDate, followTotal } from "./draftFollow";
import { suggestedStore, withStoreName } from "./entrySuggestions";
import { weekdayOf } from "../lib/format";
import { FieldMessage } from "./FieldMessage";
import { ItemTable } from "./ItemTable";
import { JapaneseDateInput } from "./JapaneseDateInput";
import { MessageText } from "../lib/MessageText";
import { SumsBar } from "./SumsBar";
import { TaxTable } from "./TaxTable";
import { useEntrySuggestions } from "./useEntrySuggestions";
import { useRevealAboveBar } from "./useRevealAboveBar";

export { SUGGESTED_CATEGORIES } from "./ItemTable";

interface Props {
  draft: Draft;
  onChange: (draft: Draft) => void;
  /** Problems by field key ("store.name", "items.0.price", "tax", "_" for the whole receipt). */
  errors: Record<string, string>;
  /** Warnings by field key. */
  warnings: Record<string, string[]>;
  categories: string[];
  readOnlyInfo?: ReactNode;
  /** Puts the cursor into the store name when the editor appears (a new receipt). */
  autoFocus?: boolean;
}

export function ReceiptEditor({ draft, onChange, errors, warnings, categories, readOnlyInfo, autoFocus }: Props) {
  const focusKey = useRef<string | null>(null);
  const container = useRef<HTMLDivElement>(null);
  const suggestions = useEntrySuggestions();
  useRevealAboveBar(container, ".sums");

  useEffect(() => {
    if (!focusKey.current) return;
    const input = container.current?.querySelector<HTMLInputElement>(`[data-focus-key="${focusKey.current}"]`);
    focusKey.current = null;
    input?.focus();
  });

  const set = (update: (d: Draft) => Draft) => onChange(update(draft));

  const field = (
    key: string,
    label: string,
    input: (props: { id: string; "aria-invalid": boolean; "aria-describedby"?: string }) => ReactNode,
    className = "",
  ) => {
    const id = `f-${key.replace(/\./g, "-")}`;
    const has = Boolean(errors[key]) || Boolean(warnings[key]?.length);
    return (
      <label className={`field ${className}`} htmlFor={id}>
        <span className="label">{label}</span>
        {input({ id, "aria-invalid": Boolean(errors[key]), "aria-describedby": has ? `${id}-msg` : undefined })}
        <FieldMessage id={`${id}-msg`} error={errors[key]} warnings={warnings[key]} />
      </label>
    );
  };

  const computedDow = weekdayOf(draft.transaction.date);
  const store = suggestedStore(suggestions, draft.store.name);

  return (
    <div className="editor" ref={container}>
      {errors._ && (
        <div className="notice tone-error" role="alert">
          <MessageText text={errors._} />
        </div>
      )}

      <fieldset>
        <legend>店舗</legend>
        <div className="grid">
          {field("store.name", "店舗名", (p) => (
            <input {...p} value={draft.store.name} required autoComplete="off" autoFocus={autoFocus}
              list="store-options"
              onChange={(e) => set((d) => withStoreName(d, e.target.value, suggestions))} />
          ), "wide")}
          {field("store.address", "住所", (p) => (
            <input {...p} value={draft.store.address} autoComplete="off"
              onChange={(e) => set((d) => ({ ...d, store: { ...d.store, address: e.target.value } }))} />
          ), "wide")}
          {field("store.phone", "電話番号", (p) => (
            <input {...p} value={draft.store.phone} inputMode="tel" autoComplete="off"
              onChange={(e) => set((d) => ({ ...d, store: { ...d.store, phone: e.target.value } }))} />
          ))}
          {field("store.registrationNumber", "登録番号", (p) => (
            <input {...p} value={draft.store.registrationNumber} placeholder="T1234567890123" autoComplete="off"
              onChange={(e) => set((d) => ({ ...d, store: { ...d.store, registrationNumber: e.target.value } }))} />
          ))}
        </div>
        <datalist id="store-options">
          {(suggestions?.stores ?? []).map((s) => (
            <option key={s.name} value={s.name}>
              {[s.address, s.registrationNumber].filter(Boolean).join(" ")}
            </option>
          ))}
        </datalist>
      </fieldset>

      <fieldset>
        <legend>日時</legend>
        <div className="grid">
          {field("transaction.date", "日付", (p) => (
            <JapaneseDateInput {...p} value={draft.transaction.date} required
              onChange={(date) => set((d) => followDate(d, date))} />
          ))}
          {field("transaction.dayOfWeek", "曜日", (p) => (
            <select {...p} value={draft.transaction.dayOfWeek}
              onChange={(e) => set((d) => ({ ...d, transaction: { ...d.transaction, dayOfWeek: e.target.value } }))}>
              <option value="">（なし）</option>
              {DOW_JA.map((letter) => (
                <option key={letter} value={letter}>
                  {letter}
                  {letter === computedDow ? "（日付どおり）" : ""}
                </option>
              ))}
            </select>
          ))}
          {field("transaction.time", "時刻", (p) => (
            <input {...p} type="time" value={draft.transaction.time}
              onChange={(e) => set((d) => ({ ...d, transaction: { ...d.transaction, time: e.target.value } }))} />
          ))}
        </div>
      </fieldset>

      <ItemTable draft={draft} set={set} errors={errors} warnings={warnings} categories={categories}
        suggestions={suggestions} store={store} focusKey={focusKey} />

      {/* Before the totals, so that the bar, stuck to the bottom of the window while the items
          scroll, never lies over the total or the payment below it. */}
      <SumsBar draft={draft} />

      <fieldset>
        <legend>合計と支払</legend>
        <div className="grid">
          {field("total", "合計（円）", (p) => (
            <input {...p} value={draft.total} inputMode="numeric" className="num" required
              onChange={(e) => set((d) => followTotal(d, e.target.value))} />
          ))}
          {field("payment.method", "支払方法", (p) => (
            <select {...p} value={draft.payment.method}
              onChange={(e) => set((d) => ({ ...d, payment: { ...d.payment, method: e.target.value } }))}>
              {!PAYMENT_METHODS.includes(draft.payment.method as never) && (
                <option value={draft.payment.method}>{draft.payment.method || "（未選択）"}</option>
              )}
              {PAYMENT_METHODS.map((m) => (
                <option key={m} value={m}>{m}</option>
              ))}
            </select>
          ))}
          {field("payment.amount", "支払金額（円）", (p) => (
            <span className="with-button">
              <input {...p} value={draft.payment.amount} inputMode="numeric" className="num" required
                onChange={(e) => set((d) => ({ ...d, payment: { ...d.payment, amount: e.target.value } }))} />
              <button type="button" className="secondary small" title="合計と同じ金額にする"
                onClick={() => set((d) => ({ ...d, payment: { ...d.payment, amount: d.total } }))}>
                合計と同額
              </button>
            </span>
          ))}
        </div>
      </fieldset>

      <TaxTable draft={draft} set={set} errors={errors} warnings={warnings} />

      <fieldset>
        <legend>その他</legend>
        <div className="grid">
          {field("note", "メモ", (p) => (
            <textarea {...p} value={draft.note} rows={2}
              onChange={(e) => set((d) => ({ ...d, note: e.target.value }))} />
          ), "wide")}
          {field("source.image", "元画像", (p) => (
            <input {...p} value={draft.source.image}
              onChange={(e) => set((d) => ({ ...d, source: { ...d.source, image: e.target.value } }))} />
          ), "full")}
          {field("source.bbox", "画像内の位置 (x, y, 幅, 高さ)", (p) => (
            <input {...p} value={draft.source.bbox}
              onChange={(e) => set((d) => ({ ...d, source: { ...d.source, bbox: e.target.value } }))} />
          ))}
          {field("source.detectionId", "検出ID", (p) => (
            <input {...p} value={draft.source.detectionId}
              onChange={(e) => set((d) => ({ ...d, source: { ...d.source, detectionId: e.target.value } }))} />
          ))}
        </div>
        {readOnlyInfo}
      </fieldset>
    </div>
  );
}
