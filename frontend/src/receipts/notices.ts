// The notices of a registration (remarks beside a stored receipt that never change its status) in
// plain Japanese, and the one thing a notice about a spelling lets the user do: take the book's
// stored spelling, in the form that is still being edited or in the receipt that was stored.

import type { ItemDoc, Notice } from "../api/types";
import type { Draft } from "./draft";
import { withDetail } from "../lib/plainMessages";

/** A notice as the user reads it, and the spelling of the book it offers, if any. */
export interface PlainNotice {
  code: string;
  /** The sentence, with the server's own words as its detail line (see withDetail). */
  text: string;
  /** The other receipt a probable second reading is about. */
  otherId?: string;
  /** The position (from 0) of the other receipt in the same file or batch. */
  otherIndex?: number;
  /** The book's spelling to take instead. */
  stored?: { kind: "store" | "category"; name: string };
}

/**
 * Names compared the way the server tells variants apart: width (NFKC), case and every white space
 * (U+3000 included) evened out.
 */
export function likenessKey(name: string): string {
  return name.normalize("NFKC").toLowerCase().replace(/\s+/gu, "");
}

export function plainNotice(notice: Notice): PlainNotice {
  switch (notice.code) {
    case "possible_duplicate": {
      const inBatch = notice.receiptId === undefined && typeof notice.index === "number";
      const text = inBatch
        ? `同じレシートを二重に読み取ったかもしれません。同じファイルの ${(notice.index ?? 0) + 1} 件目と日付・合計・店舗がほぼ同じです。同じレシートなら片方を削除し、別の買い物なら、要確認かこのレシートの詳細で「確認済みにする」を押してください。`
        : "同じレシートを二重に登録したかもしれません。登録済みのレシートと日付・合計・店舗がほぼ同じです。同じレシートなら片方を削除し、別の買い物なら、要確認かこのレシートの詳細で「確認済みにする」を押してください。";
      return {
        code: notice.code,
        text: withDetail(text, notice.message),
        ...(notice.receiptId ? { otherId: notice.receiptId } : {}),
        ...(inBatch ? { otherIndex: notice.index } : {}),
      };
    }
    case "store_name_variant":
      if (notice.storedName) {
        return {
          code: notice.code,
          text: withDetail(
            `店名が登録済みの「${notice.storedName}」と、全角・半角や大文字・小文字、空白だけ違います。同じ店なら表記をそろえると、一覧や集計で一つの店になります。`,
            notice.message,
          ),
          stored: { kind: "store", name: notice.storedName },
        };
      }
      break;
    case "category_variant":
      if (notice.storedCategory) {
        return {
          code: notice.code,
          text: withDetail(
            `分類が登録済みの「${notice.storedCategory}」と、全角・半角や大文字・小文字、空白だけ違います。同じ分類なら表記をそろえると、集計で一つの行になります。`,
            notice.message,
          ),
          stored: { kind: "category", name: notice.storedCategory },
        };
      }
      break;
    case "unlisted_category": {
      const category = notice.params?.category;
      const closest = notice.params?.closestCategory;
      if (typeof category === "string" && typeof closest === "string") {
        return {
          code: notice.code,
          text: withDetail(
            `分類「${category}」は決められた分類の一覧にありません。「${closest}」のことなら、そろえると予算や集計で一つの行になります。`,
            notice.message,
          ),
        };
      }
      break;
    }
  }
  const plain = PLAIN_NOTICE_TEXT[notice.code];
  const other = notice.receiptId ?? notice.params?.receiptId;
  return {
    code: notice.code,
    text: withDetail(plain ?? "登録の際に気づいた点があります。", notice.message),
    // The first purchase of the same content, to compare with.
    ...(notice.code === "separate_purchase" && typeof other === "string" ? { otherId: other } : {}),
  };
}

// Notices whose sentence needs nothing of the notice but its code; the server's words (with the
// names and figures) stay behind 「詳細」.
const PLAIN_NOTICE_TEXT: Record<string, string> = {
  separate_purchase: "同じ内容のレシートとは別の買い物として登録しました。",
  restored_from_trash: "ゴミ箱にあった同じレシートを元に戻しました。写真と変更履歴もそのまま戻っています。",
  blank_store_name: "店舗名が空です。店の名前を入れておくと、一覧や集計で店ごとにまとまります。",
  unlisted_category: "分類が、決められた分類の一覧にない名前です。一覧の分類にそろえると、予算や集計で一つの行になります。",
  zero_quantity: "数量が 0 の品目があります。数量を確かめてください。",
};

/** The draft with the book's spelling taken: the store name, or every item category spelled like it. */
export function takeStoredSpelling(draft: Draft, stored: NonNullable<PlainNotice["stored"]>): Draft {
  const key = likenessKey(stored.name);
  if (stored.kind === "store") {
    return likenessKey(draft.store.name) === key ? { ...draft, store: { ...draft.store, name: stored.name } } : draft;
  }
  return {
    ...draft,
    items: draft.items.map((item) =>
      item.category !== stored.name && likenessKey(item.category) === key ? { ...item, category: stored.name } : item,
    ),
  };
}

/**
 * The update patch that gives a stored receipt (its store name and items) the book's spelling, or
 * null when nothing of it is spelled like that.
 */
export function storedSpellingPatch(
  receipt: { store: { name: string }; items: Pick<ItemDoc, "category">[] },
  stored: NonNullable<PlainNotice["stored"]>,
): Record<string, unknown> | null {
  const key = likenessKey(stored.name);
  if (stored.kind === "store") {
    const name = receipt.store.name;
    return name !== stored.name && likenessKey(name) === key ? { store: { name: stored.name } } : null;
  }
  const update = receipt.items.flatMap((item, index) =>
    item.category && item.category !== stored.name && likenessKey(item.category) === key
      ? [{ index, fields: { category: stored.name } }]
      : [],
  );
  return update.length > 0 ? { items: { update } } : null;
}
