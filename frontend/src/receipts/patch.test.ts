import { describe, expect, it } from "vitest";
import { draftFromDoc, draftToBody, emptyItem, type Draft } from "./draft";
import { buildItemsPatch, buildPatch } from "./patch";
import { storedReceipt } from "../lib/testFixtures";

/** Edits the stored receipt through the editor's draft, as the screen does, and builds the patch. */
function patchAfter(edit: (draft: Draft) => void) {
  const stored = storedReceipt();
  const draft = draftFromDoc(stored);
  edit(draft);
  const { body, errors } = draftToBody(draft);
  expect(errors).toEqual({});
  return buildPatch(stored, body, draft.items.map((i) => i.origIndex));
}

describe("buildPatch from an edited receipt", () => {
  const cases: { name: string; edit: (d: Draft) => void; patch: Record<string, unknown> }[] = [
    { name: "nothing changed", edit: () => {}, patch: {} },
    {
      name: "one store member",
      edit: (d) => (d.store.phone = "03-1234-5678"),
      patch: { store: { phone: "03-1234-5678" } },
    },
    {
      name: "emptied optional text becomes null",
      edit: (d) => (d.store.address = ""),
      patch: { store: { address: null } },
    },
    {
      name: "item price is an update op with only that member",
      edit: (d) => (d.items[1].price = "178"),
      patch: { items: { update: [{ index: 1, fields: { price: 178 } }] } },
    },
    {
      name: "removed first item refers to its stored position",
      edit: (d) => d.items.splice(0, 1),
      patch: { items: { remove: [0] } },
    },
    {
      name: "update, remove and add together",
      edit: (d) => {
        d.items[2].category = "";
        d.items.splice(0, 1);
        d.items.push({ ...emptyItem(), name: "牛乳 1L", price: "238", reducedTax: true });
      },
      patch: {
        items: {
          update: [{ index: 2, fields: { category: null } }],
          remove: [0],
          add: [{ name: "牛乳 1L", price: 238, quantity: 1, reducedTax: true, category: null }],
        },
      },
    },
    {
      name: "total and note",
      edit: (d) => {
        d.total = "1,100";
        d.note = "ポイント利用";
      },
      patch: { total: 1100, note: "ポイント利用" },
    },
    {
      name: "switching to 外税 sends the tax list in the same patch",
      edit: (d) => {
        d.taxStyle = "外税";
        d.tax = [{ key: "t", rate: "10", amount: "104", taxableAmount: "" }];
      },
      patch: { taxStyle: "外税", tax: [{ rate: 10, amount: 104, taxableAmount: null }] },
    },
    {
      name: "switching to 外税 without bands still names tax",
      edit: (d) => (d.taxStyle = "外税"),
      patch: { taxStyle: "外税", tax: null },
    },
    {
      name: "date and weekday go together",
      edit: (d) => {
        d.transaction.date = "2024-05-02";
        d.transaction.dayOfWeek = "木";
      },
      patch: { transaction: { date: "2024-05-02", dayOfWeek: "木" } },
    },
    {
      name: "cleared source becomes null",
      edit: (d) => (d.source = { image: "", bbox: "", detectionId: "" }),
      patch: { source: null },
    },
    {
      name: "bbox edit sends only bbox",
      edit: (d) => (d.source.bbox = "0, 0, 100, 200"),
      patch: { source: { bbox: [0, 0, 100, 200] } },
    },
  ];
  it.each(cases)("$name", ({ edit, patch }) => {
    expect(patchAfter(edit)).toEqual(patch);
  });

  it("treats an absent member of the stored document like null", () => {
    const stored = storedReceipt();
    const { body } = draftToBody(draftFromDoc(stored));
    delete (stored as Partial<typeof stored>).note;
    expect(buildPatch(stored, body, stored.items.map((_, i) => i))).toEqual({});
  });

  it("keeps a source of nulls unchanged when the editor shows it empty", () => {
    const stored = { ...storedReceipt(), source: { image: null, bbox: null, detectionId: null } };
    const draft = draftFromDoc(stored);
    const { body } = draftToBody(draft);
    expect(body.source).toBeNull();
    expect(buildPatch(stored, body, draft.items.map((i) => i.origIndex))).toEqual({});
  });
});

describe("buildItemsPatch", () => {
  const [a, b, c] = storedReceipt().items;
  const x = { name: "X", price: 1, quantity: 1, reducedTax: false, category: null };

  it("falls back to a replacement list when kept items change order", () => {
    expect(buildItemsPatch([a, b, c], [b, a], [1, 0])).toEqual([b, a]);
  });

  it("falls back to a replacement list when an added item sits before a kept one", () => {
    expect(buildItemsPatch([a, b], [x, a, b], [null, 0, 1])).toEqual([x, a, b]);
  });

  it("returns null when the list is unchanged", () => {
    expect(buildItemsPatch([a, b, c], [a, b, c], [0, 1, 2])).toBeNull();
  });

  it("removes every stored item when the list is emptied", () => {
    expect(buildItemsPatch([a, b, c], [], [])).toEqual({ remove: [0, 1, 2] });
  });
});
