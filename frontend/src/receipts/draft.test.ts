import { describe, expect, it } from "vitest";
import { draftFromDoc, draftToBody, emptyDraft, settledErrors, type Draft } from "./draft";
import { storedReceipt } from "../lib/testFixtures";

describe("draft conversion", () => {
  it("round-trips a stored receipt to the same body", () => {
    const stored = storedReceipt();
    const { body, errors } = draftToBody(draftFromDoc(stored));
    expect(errors).toEqual({});
    const { id: _id, createdAt: _createdAt, ...expected } = stored;
    expect(body).toEqual(expected);
  });

  it("starts a new receipt on the given day with its weekday", () => {
    const draft = emptyDraft(new Date(2024, 4, 2));
    expect(draft.transaction).toEqual({ date: "2024-05-02", dayOfWeek: "木", time: "" });
  });

  const problems: { name: string; edit: (d: ReturnType<typeof emptyDraft>) => void; field: string }[] = [
    { name: "empty store name", edit: (d) => (d.store.name = " "), field: "store.name" },
    { name: "impossible date", edit: (d) => (d.transaction.date = "2024-02-30"), field: "transaction.date" },
    { name: "time without leading zero", edit: (d) => (d.transaction.time = "9:05"), field: "transaction.time" },
    { name: "price with letters", edit: (d) => (d.items[0].price = "12a"), field: "items.0.price" },
    { name: "fractional quantity", edit: (d) => (d.items[0].quantity = "1.5"), field: "items.0.quantity" },
    { name: "missing total", edit: (d) => (d.total = ""), field: "total" },
    { name: "bbox with words", edit: (d) => (d.source.bbox = "left, top"), field: "source.bbox" },
  ];
  it.each(problems)("reports $name at $field", ({ edit, field }) => {
    const draft = emptyDraft(new Date(2024, 4, 2));
    draft.store.name = "店";
    draft.items[0] = { ...draft.items[0], name: "品", price: "100" };
    draft.total = "100";
    draft.payment.amount = "100";
    edit(draft);
    expect(Object.keys(draftToBody(draft).errors)).toContain(field);
  });

  it("accepts full-width digits, commas and a yen sign in amounts", () => {
    const draft = emptyDraft(new Date(2024, 4, 2));
    draft.store.name = "店";
    draft.items[0] = { ...draft.items[0], name: "品", price: "１，２８０" };
    draft.total = "¥1,280";
    draft.payment.amount = "1280円";
    const { body, errors } = draftToBody(draft);
    expect(errors).toEqual({});
    expect([body.items[0].price, body.total, body.payment.amount]).toEqual([1280, 1280, 1280]);
  });
});

describe("a blank store name", () => {
  it.each([
    ["nothing", "", "店舗名を入力してください"],
    ["ASCII spaces", "   ", "店舗名が空白だけです。店の名前を入力してください"],
    ["full-width spaces", "\u3000\u3000", "店舗名が空白だけです。店の名前を入力してください"],
    ["both, with a tab", " \u3000\t", "店舗名が空白だけです。店の名前を入力してください"],
  ])("of %s is refused at the field in plain words", (_name, typed, text) => {
    const draft = emptyDraft(new Date(2024, 4, 2));
    draft.store.name = typed;
    expect(draftToBody(draft).errors["store.name"]).toBe(text);
  });
});

describe("errors after the form changed", () => {
  const filled = (): Draft => {
    const draft = emptyDraft(new Date(2024, 4, 2));
    draft.store.name = "店";
    draft.items[0] = { ...draft.items[0], name: "品", price: "100" };
    draft.total = "100";
    draft.payment.amount = "100";
    return draft;
  };
  const cases: { name: string; errors: Record<string, string>; edit: (d: Draft) => Draft; left: Record<string, string> }[] = [
    {
      name: "a fixed field loses its error",
      errors: { "store.name": "店舗名を入力してください", total: "合計を入力してください" },
      edit: (d) => ({ ...d, store: { ...d.store, name: "八百屋" } }),
      left: { total: "合計を入力してください" },
    },
    {
      name: "a field still wrong keeps an error, in the form's words",
      errors: { "items.0.price": "品目1の単価は整数（円）で入力してください" },
      edit: (d) => ({ ...d, items: [{ ...d.items[0], price: "" }] }),
      left: { "items.0.price": "品目1の単価を入力してください" },
    },
    {
      name: "the server's error of a changed field goes",
      errors: { tax: "税率は 8% または 10% のみ指定できます。" },
      edit: (d) => ({ ...d, tax: [{ key: "t1", rate: "10", amount: "9", taxableAmount: "" }] }),
      left: {},
    },
    {
      name: "an error of the whole receipt stays",
      errors: { _: "登録済みの別のレシートと同じになります。" },
      edit: (d) => ({ ...d, note: "メモ" }),
      left: { _: "登録済みの別のレシートと同じになります。" },
    },
    {
      name: "a row removed above moves no error onto the row below",
      errors: { "items.0.name": "品目1の品名を入力してください" },
      edit: (d) => ({ ...d, items: [{ ...d.items[0], key: "other", name: "卵" }] }),
      left: {},
    },
  ];
  it.each(cases)("$name", ({ errors, edit, left }) => {
    const before = filled();
    expect(settledErrors(errors, before, edit(before))).toEqual(left);
  });
});
