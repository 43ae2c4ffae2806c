import { describe, expect, it } from "vitest";
import type { Notice } from "../api/types";
import { emptyDraft, emptyItem } from "./draft";
import { inFilePositions } from "../data/importParts";
import { likenessKey, plainNotice, storedSpellingPatch, takeStoredSpelling } from "./notices";
import { splitDetail } from "../lib/plainMessages";

const JAPANESE = /[ぁ-んァ-ン一-龯]/;

describe("plainNotice", () => {
  const cases: { name: string; notice: Notice; says: string; stored?: string; otherId?: string; otherIndex?: number }[] = [
    {
      name: "second reading of a stored receipt",
      notice: { code: "possible_duplicate", message: "同じレシートを二重に読み取った可能性があります: 登録済みのレシート rcpt_1", receiptId: "rcpt_1" },
      says: "登録済みのレシート",
      otherId: "rcpt_1",
    },
    {
      name: "second reading within the same file",
      notice: { code: "possible_duplicate", message: "… index 0 のレシート", index: 0 },
      says: "1 件目",
      otherIndex: 0,
    },
    {
      name: "store spelled differently",
      notice: { code: "store_name_variant", message: "店舗名「まるやまｽﾄｱ」は…", storedName: "まるやまストア" },
      says: "「まるやまストア」",
      stored: "まるやまストア",
    },
    {
      name: "category spelled differently",
      notice: { code: "category_variant", message: "カテゴリ「 食費 」は…", storedCategory: "食費" },
      says: "「食費」",
      stored: "食費",
    },
    {
      name: "a purchase stored on purpose beside the same content",
      notice: { code: "separate_purchase", message: "…2 回目の購入として登録しました", params: { receiptId: "rcpt_2" } },
      says: "別の買い物として登録しました",
      otherId: "rcpt_2",
    },
    {
      name: "a receipt brought back from the trash",
      notice: { code: "restored_from_trash", message: "ゴミ箱から復元しました: rcpt_3", receiptId: "rcpt_3" },
      says: "ゴミ箱",
    },
    {
      name: "a category outside the list, with the listed one it is closest to",
      notice: { code: "unlisted_category", message: "…食料品…", params: { category: "食料品", closestCategory: "食費" } },
      says: "「食費」のことなら",
    },
    {
      name: "a category outside the list, with none close",
      notice: { code: "unlisted_category", message: "…趣味…", params: { category: "趣味", closestCategory: null } },
      says: "一覧にない名前です",
    },
    { name: "a blank store name", notice: { code: "blank_store_name", message: "store.name が空です" }, says: "店舗名が空です" },
    { name: "a code this screen does not know yet", notice: { code: "something_new", message: "server words" }, says: "気づいた点" },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const plain = plainNotice(c.notice);
      const { text, detail } = splitDetail(plain.text);
      expect(text).toContain(c.says);
      expect(text).toMatch(JAPANESE);
      // The server's own words stay as the detail line.
      expect(detail).toBe(c.notice.message);
      expect(plain.stored?.name).toBe(c.stored);
      expect(plain.otherId).toBe(c.otherId);
      expect(plain.otherIndex).toBe(c.otherIndex);
    });
  }
});

describe("taking the book's spelling", () => {
  it("evens out width, case and every kind of space", () => {
    expect(likenessKey("まるやまｽﾄｱ　桜台店 ")).toBe(likenessKey("まるやまストア桜台店"));
    expect(likenessKey("ＡＢＣ")).toBe(likenessKey("abc"));
    expect(likenessKey("食費")).not.toBe(likenessKey("日用品"));
  });

  it("changes only the store name or the categories spelled like the book's", () => {
    const draft = emptyDraft(new Date(2026, 11, 16));
    draft.store.name = "まるやまストア　桜台店 ";
    draft.items = [
      { ...emptyItem(), name: "牛乳", category: " 食費 " },
      { ...emptyItem(), name: "洗剤", category: "日用品" },
      { ...emptyItem(), name: "パン", category: "食費" },
    ];
    const store = takeStoredSpelling(draft, { kind: "store", name: "まるやまストア 桜台店" });
    expect(store.store.name).toBe("まるやまストア 桜台店");
    expect(store.items).toEqual(draft.items);

    const category = takeStoredSpelling(draft, { kind: "category", name: "食費" });
    expect(category.items.map((i) => i.category)).toEqual(["食費", "日用品", "食費"]);
    expect(category.store).toEqual(draft.store);

    // A spelling of another store is not taken.
    expect(takeStoredSpelling(draft, { kind: "store", name: "ほかの店" })).toBe(draft);
  });

  it("patches a stored receipt only where it is spelled like the book's", () => {
    const receipt = { store: { name: "まるやまｽﾄｱ" }, items: [{ category: "食費 " }, { category: null }, { category: "食費" }] };
    expect(storedSpellingPatch(receipt, { kind: "store", name: "まるやまストア" })).toEqual({ store: { name: "まるやまストア" } });
    expect(storedSpellingPatch(receipt, { kind: "category", name: "食費" })).toEqual({
      items: { update: [{ index: 0, fields: { category: "食費" } }] },
    });
    expect(storedSpellingPatch({ store: { name: "まるやまストア" }, items: [] }, { kind: "store", name: "まるやまストア" })).toBeNull();
  });
});

describe("notices of an import in parts", () => {
  it("name the other receipt of the same part by its position in the file", () => {
    const part = {
      imported: 2, duplicates: 0, warnings: 0, errors: 0,
      results: [
        { index: 0, status: "ok" as const, warnings: [] },
        { index: 1, status: "ok" as const, warnings: [], notices: [
          { code: "possible_duplicate", message: "m", index: 0 },
          { code: "possible_duplicate", message: "m", receiptId: "rcpt_9" },
        ] },
      ],
    };
    const moved = inFilePositions(part, 500);
    expect(moved.results.map((r) => r.index)).toEqual([500, 501]);
    expect(moved.results[1].notices).toEqual([
      { code: "possible_duplicate", message: "m", index: 500 },
      { code: "possible_duplicate", message: "m", receiptId: "rcpt_9" },
    ]);
  });
});
