import { describe, expect, it } from "vitest";
import type { EntrySuggestions } from "../api/types";
import { draftFromDoc, emptyDraft, emptyItem } from "./draft";
import { followDate } from "./draftFollow";
import {
  categoryChoices,
  itemNameChoices,
  newItemFor,
  SUGGESTED_CATEGORIES,
  suggestedStore,
  withItemName,
  withStoreName,
} from "./entrySuggestions";

const book: EntrySuggestions = {
  stores: [
    { name: "まるやまストア", address: "東京都練馬区桜台1-2-3", registrationNumber: "T1234567890123", receiptCount: 40, usualReducedTax: true },
    { name: "さくら薬局", address: null, registrationNumber: null, receiptCount: 5, usualReducedTax: false },
    { name: "新しい店", address: null, registrationNumber: null, receiptCount: 1, usualReducedTax: null },
  ],
  items: [
    { name: "牛乳", category: "乳製品" },
    { name: "のど飴", category: null },
  ],
};

describe("new item rows", () => {
  const cases = [
    { name: "no store of the book", store: null, reduced: false },
    { name: "a store whose lines are mostly 8 %", store: "まるやまストア", reduced: true },
    { name: "a store whose lines are mostly 10 %", store: "さくら薬局", reduced: false },
    { name: "a store without item lines", store: "新しい店", reduced: false },
  ];
  for (const c of cases) {
    it(c.name, () => {
      expect(newItemFor(suggestedStore(book, c.store ?? "")).reducedTax).toBe(c.reduced);
    });
  }
  it("start as 10 % goods on an empty form", () => {
    expect(emptyDraft().items.every((item) => !item.reducedTax)).toBe(true);
  });
});

describe("picking a store of the book", () => {
  it("fills the empty details and the rate of untouched rows, and keeps what was typed", () => {
    const draft = emptyDraft(new Date(2026, 11, 16));
    draft.store.registrationNumber = "T9999999999999";
    draft.items = [{ ...emptyItem(), name: "キャベツ", price: "198" }, emptyItem()];
    const next = withStoreName(draft, "まるやまストア", book);
    expect(next.store).toEqual({ name: "まるやまストア", address: "東京都練馬区桜台1-2-3", phone: "", registrationNumber: "T9999999999999" });
    expect(next.items.map((i) => i.reducedTax)).toEqual([false, true]);
  });

  it("changes nothing else for a name the book does not know, nor stored rows", () => {
    const stored = draftFromDoc({
      id: "rcpt_1", store: { name: "x", address: null, phone: null, registrationNumber: null },
      transaction: { date: "2026-12-01", dayOfWeek: "火", time: null },
      items: [{ name: "", price: 0, quantity: 1, reducedTax: false, category: null }],
      total: 0, payment: { method: "現金", amount: 0 }, taxStyle: "内税", tax: [], source: null, note: null,
      createdAt: "2026-12-01T00:00:00Z",
    } as never);
    expect(withStoreName(stored, "まるやまストア", book).items[0].reducedTax).toBe(false);
    const typed = withStoreName(emptyDraft(), "まるやま", book);
    expect(typed.store.address).toBe("");
    expect(typed.items[0].reducedTax).toBe(false);
  });
});

describe("picking an item name of the book", () => {
  const cases = [
    { name: "brings its last category", item: { category: "" }, typed: "牛乳", category: "乳製品" },
    { name: "keeps a category already typed", item: { category: "食費" }, typed: "牛乳", category: "食費" },
    { name: "leaves it empty when the book has none", item: { category: "" }, typed: "のど飴", category: "" },
    { name: "leaves it for an unknown name", item: { category: "" }, typed: "牛", category: "" },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const next = withItemName({ ...emptyItem(), ...c.item }, c.typed, book);
      expect(next.name).toBe(c.typed);
      expect(next.category).toBe(c.category);
    });
  }
});

// A book with counts: what was typed once is not offered back.
const counted: EntrySuggestions = {
  stores: [],
  items: [
    { name: "牛乳", category: "乳製品", reducedTax: true, uses: 5 },
    { name: "りんご", category: "食費食費", reducedTax: true, uses: 1 },
    { name: "電池", category: "日用品", reducedTax: false, uses: 3 },
    { name: "乾電池", category: "日用品", reducedTax: false, uses: 1 },
  ],
  categories: [
    { name: "食費", uses: 9 },
    { name: "乳製品", uses: 5 },
    { name: "日用品", uses: 4 },
    { name: "食費食費", uses: 1 },
    { name: "趣味", uses: 1 },
  ],
};

describe("learned only after more than one use", () => {
  it("offers the categories in use and the fixed list, never one typed once", () => {
    const choices = categoryChoices(["食費", "食費食費"], counted);
    expect(choices.slice(0, 3)).toEqual(["食費", "乳製品", "日用品"]);
    expect(choices).not.toContain("食費食費");
    expect(choices).not.toContain("趣味");
    expect(choices).toEqual(expect.arrayContaining(SUGGESTED_CATEGORIES));
  });

  it("offers every category of the book from a server without counts", () => {
    expect(categoryChoices(["食費食費"], book)[0]).toBe("食費食費");
  });

  it("offers item names on two lines or more", () => {
    expect(itemNameChoices(counted).map((i) => i.name)).toEqual(["牛乳", "電池"]);
    expect(itemNameChoices(book).map((i) => i.name)).toEqual(["牛乳", "のど飴"]);
  });
});

describe("a known item name fills its category and its rate mark", () => {
  const cases = [
    { name: "both from its last lines", typed: "牛乳", start: { category: "", reducedTax: false }, category: "乳製品", reduced: true },
    { name: "a 10 % item on an 8 % row", typed: "電池", start: { category: "", reducedTax: true }, category: "日用品", reduced: false },
    { name: "not a category typed once", typed: "りんご", start: { category: "", reducedTax: false }, category: "", reduced: true },
    { name: "nothing once the row has a category", typed: "電池", start: { category: "雑貨", reducedTax: true }, category: "雑貨", reduced: true },
    { name: "nothing for an unknown name", typed: "梨", start: { category: "", reducedTax: true }, category: "", reduced: true },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const next = withItemName({ ...emptyItem(), ...c.start }, c.typed, counted);
      expect([next.name, next.category, next.reducedTax]).toEqual([c.typed, c.category, c.reduced]);
    });
  }
});

describe("曜日 and the date", () => {
  it("follows every new real date, also after a day chosen by hand before it", () => {
    let draft = followDate(emptyDraft(new Date(2026, 11, 16)), "2026-12-16");
    expect(draft.transaction.dayOfWeek).toBe("水");
    draft = { ...draft, transaction: { ...draft.transaction, dayOfWeek: "木" } };
    draft = followDate(draft, "2026-12-19");
    expect(draft.transaction.dayOfWeek).toBe("土");
    // A day chosen after the date stays while the date is not a whole date yet.
    draft = { ...draft, transaction: { ...draft.transaction, dayOfWeek: "日" } };
    expect(followDate(draft, "2026-12").transaction.dayOfWeek).toBe("日");
  });
});
