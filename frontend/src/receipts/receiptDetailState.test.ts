import { describe, expect, it } from "vitest";
import { draftFromDoc } from "./draft";
import { sameDraft } from "./draftCompare";
import { storedReceipt } from "../lib/testFixtures";
import { detailReducer, EMPTY_REPORT, INITIAL_DETAIL, type DetailAction, type DetailState } from "./receiptDetailState";
import { discardedAction, reappliedAction } from "./useConflict";

function loaded(): DetailState {
  return detailReducer(INITIAL_DETAIL, { type: "loaded", doc: storedReceipt(), etag: '"v1"', keepDraft: false });
}

function run(state: DetailState, ...actions: (DetailAction | null)[]): DetailState {
  return actions.reduce((s, action) => (action ? detailReducer(s, action) : s), state);
}

const heldBack = {
  errors: { total: "合計は数字で入力してください", note: "メモが長すぎます" },
  warnings: ["合計が品目の合計と合いません"],
  outcome: { tone: "warn" as const, text: "警告があります。" },
  blocked: true,
};

describe("the detail screen's state", () => {
  it("keeps the user's draft over a reload only when asked to", () => {
    const mine = { ...draftFromDoc(storedReceipt()), note: "未保存のメモ" };
    const edited = run(loaded(), { type: "edited", draft: mine });
    const newer = { ...storedReceipt(), note: "別の窓" };
    const kept = run(edited, { type: "loaded", doc: newer, etag: '"v2"', keepDraft: true });
    expect([kept.stored, kept.etag, kept.draft?.note]).toEqual([newer, '"v2"', "未保存のメモ"]);
    const dropped = run(edited, { type: "loaded", doc: newer, etag: '"v2"', keepDraft: false });
    expect(dropped.draft?.note).toBe("別の窓");
  });

  it("drops an error the edit fixed, keeps the others and the warnings, and asks a held-back save anew", () => {
    const state = run(loaded(), { type: "reported", report: heldBack });
    const fixed = { ...state.draft!, total: "1100" };
    const next = run(state, { type: "edited", draft: fixed });
    expect(next.report.errors).toEqual({ note: "メモが長すぎます" });
    expect(next.report.warnings).toEqual(heldBack.warnings);
    expect(next.report.outcome).toEqual(heldBack.outcome);
    expect(next.report.blocked).toBe(false);
    expect(next.draft).toBe(fixed);
  });

  it("starts over from the stored receipt with nothing reported", () => {
    const state = run(loaded(), { type: "edited", draft: { ...loaded().draft!, note: "x" } }, { type: "reported", report: heldBack });
    const reset = run(state, { type: "reset" });
    expect(sameDraft(reset.draft!, draftFromDoc(storedReceipt()))).toBe(true);
    expect(reset.report).toEqual(EMPTY_REPORT);
  });

  it.each([
    [true, EMPTY_REPORT],
    [false, { ...EMPTY_REPORT, ...heldBack }],
  ])("holds a refused change (report forgotten: %s)", (clearReport, report) => {
    const current = { ...storedReceipt(), note: "別の窓" };
    const state = run(loaded(), { type: "reported", report: heldBack }, {
      type: "refused",
      conflict: { current, etag: '"v2"' },
      clearReport,
    });
    expect(state.conflict).toEqual({ current, etag: '"v2"' });
    expect(state.report).toEqual(report);
  });

  it("lays the user's edits over the receipt as it is now and says which could not be placed", () => {
    const stored = storedReceipt();
    const current = { ...stored, items: stored.items.slice(0, 1), note: "別の窓" };
    const mine = draftFromDoc(stored);
    mine.items[1].price = "200"; // キャベツ, removed elsewhere
    mine.total = "1050";
    const state = run(
      loaded(),
      { type: "edited", draft: mine },
      { type: "reported", report: { errors: { total: "x" } } },
      { type: "refused", conflict: { current, etag: '"v2"' }, clearReport: false },
    );
    const next = run(state, reappliedAction(state));
    expect(next.conflict).toBeNull();
    expect([next.stored, next.etag]).toEqual([current, '"v2"']);
    expect(next.draft?.total).toBe("1050");
    expect(next.draft?.note).toBe("別の窓");
    expect(next.report.errors).toEqual({});
    expect(next.report.outcome?.tone).toBe("warn");
    expect(next.report.outcome?.text).toContain("「キャベツ」");
  });

  it("drops the user's edits for the receipt as it is now", () => {
    const current = { ...storedReceipt(), note: "別の窓" };
    const state = run(
      loaded(),
      { type: "edited", draft: { ...loaded().draft!, total: "9" } },
      { type: "refused", conflict: { current, etag: '"v2"' }, clearReport: true },
    );
    const next = run(state, discardedAction(state));
    expect(next.conflict).toBeNull();
    expect(sameDraft(next.draft!, draftFromDoc(current))).toBe(true);
    expect(sameDraft(next.draft!, state.draft!)).toBe(false);
    expect(next.etag).toBe('"v2"');
    expect(next.report.outcome).toEqual({ tone: "info", text: "あなたの変更を捨てて、今の内容を表示しています。" });
  });

  it("has nothing to take over when the receipt is gone", () => {
    const state = run(loaded(), { type: "refused", conflict: { current: null, etag: null }, clearReport: true });
    expect(reappliedAction(state)).toBeNull();
    expect(discardedAction(state)).toBeNull();
  });

  it("takes a changed photo into the draft and keeps the user's other edits", () => {
    const state = run(loaded(), { type: "edited", draft: { ...loaded().draft!, note: "未保存のメモ" } });
    const withPhoto = { ...storedReceipt(), source: { image: "IMG_0413.jpg", bbox: null, detectionId: null } };
    const next = run(state, { type: "photoChanged", doc: withPhoto });
    expect(next.draft?.source).toEqual(draftFromDoc(withPhoto).source);
    expect(next.draft?.note).toBe("未保存のメモ");
  });
});
