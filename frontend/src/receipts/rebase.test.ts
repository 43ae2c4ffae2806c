import { describe, expect, it } from "vitest";
import { draftFromDoc, emptyItem } from "./draft";
import { rebaseDraft } from "./rebase";
import { storedReceipt } from "../lib/testFixtures";

const names = (items: { name: string; price: string }[]) => items.map((item) => `${item.name} ${item.price}`);

describe("rebaseDraft", () => {
  it("places item edits on the items they were made on after another window removed one before them", () => {
    const loaded = storedReceipt();
    const current = { ...loaded, items: loaded.items.slice(1), note: "別の窓" };
    const mine = draftFromDoc(loaded);
    mine.items[2].price = "298"; // 食器用洗剤, third when loaded, second now
    mine.items.splice(1, 1); // removes キャベツ
    mine.items.push({ ...emptyItem(), name: "ティッシュ", price: "328" });

    const { draft, unplaced } = rebaseDraft(loaded, mine, current);
    expect(names(draft.items)).toEqual(["食器用洗剤 298", "ティッシュ 328"]);
    expect(draft.items.map((item) => item.origIndex)).toEqual([1, null]);
    expect(draft.note).toBe("別の窓");
    expect(unplaced).toEqual([]);
  });

  it("keeps changes made elsewhere where the user changed nothing, and the user's where they did", () => {
    const loaded = storedReceipt();
    const current = { ...loaded, store: { ...loaded.store, name: "みどり商店 本店" }, total: 1100 };
    const mine = draftFromDoc(loaded);
    mine.total = "1042";
    mine.note = "メモ";
    mine.transaction.time = "12:31";
    const { draft } = rebaseDraft(loaded, mine, current);
    expect([draft.store.name, draft.total, draft.note, draft.transaction.time]).toEqual(["みどり商店 本店", "1100", "メモ", "12:31"]);
  });

  it("reports an edit of an item that was changed or removed elsewhere instead of guessing", () => {
    const loaded = storedReceipt();
    const current = { ...loaded, items: [loaded.items[0], { ...loaded.items[1], price: 180 }, loaded.items[2]] };
    const mine = draftFromDoc(loaded);
    mine.items[1].price = "178";
    const { draft, unplaced } = rebaseDraft(loaded, mine, current);
    expect(names(draft.items)).toEqual(["国産豚こま切れ 498", "キャベツ 180", "食器用洗剤 346"]);
    expect(names(unplaced)).toEqual(["キャベツ 178"]);
  });
});
