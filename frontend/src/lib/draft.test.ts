import { describe, expect, it } from "vitest";
import { draftFromDoc, draftToBody, emptyDraft } from "./draft";
import { storedReceipt } from "./testFixtures";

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
