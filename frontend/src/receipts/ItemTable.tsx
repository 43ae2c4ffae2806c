// The items of a receipt as an editable table: one row per line with its subtotal, a new row's
// tax rate from the store's usual one, an item name from the book bringing its last category and
// rate mark.

import { useMemo } from "react";
import type { EntrySuggestions, SuggestedStore } from "../api/types";
import type { Draft, DraftItem } from "./draft";
import { categoryChoices, itemNameChoices, newItemFor, withItemName } from "./entrySuggestions";
import { formatYen, parseInteger } from "../lib/format";
import { itemsPath } from "../items/itemQuery";
import { Link } from "../router";
import { FieldMessage } from "./FieldMessage";
import { MessageText } from "../lib/MessageText";

export { SUGGESTED_CATEGORIES } from "./entrySuggestions";

interface Props {
  draft: Draft;
  set: (update: (d: Draft) => Draft) => void;
  errors: Record<string, string>;
  warnings: Record<string, string[]>;
  categories: string[];
  suggestions: EntrySuggestions | null;
  /** The store of the book the form names, for the rate of new rows. */
  store: SuggestedStore | null;
  /** Set to the key of a row added here, so that the editor puts the cursor into it. */
  focusKey: { current: string | null };
}

export function ItemTable({ draft, set, errors, warnings, categories, suggestions, store, focusKey }: Props) {
  const setItem = (index: number, change: Partial<DraftItem>) =>
    set((d) => ({ ...d, items: d.items.map((item, i) => (i === index ? { ...item, ...change } : item)) }));
  const categoryOptions = useMemo(() => categoryChoices(categories, suggestions), [categories, suggestions]);
  return (
    <fieldset>
      <legend>品目</legend>
      {(errors.items || warnings.items?.length) && (
        <FieldMessage id="f-items-msg" error={errors.items} warnings={warnings.items} />
      )}
      <div className="table-scroll items-scroll">
        <table className="items-table">
          <thead>
            <tr>
              <th scope="col">#</th>
              <th scope="col">品名</th>
              <th scope="col" className="num">単価</th>
              <th scope="col" className="num">数量</th>
              <th scope="col">軽減(8%)</th>
              <th scope="col">分類</th>
              <th scope="col" className="num">小計</th>
              <th scope="col"><span className="sr-only">操作</span></th>
            </tr>
          </thead>
          <tbody>
            {draft.items.map((item, index) => {
              const price = parseInteger(item.price);
              const quantity = item.quantity.trim() === "" ? 1 : parseInteger(item.quantity);
              const rowErrors = ["name", "price", "quantity", "reducedTax", "category"]
                .map((m) => errors[`items.${index}.${m}`])
                .concat(errors[`items.${index}`] ? [errors[`items.${index}`]] : [])
                .filter(Boolean);
              const label = `品目${index + 1}`;
              return (
                <tr key={item.key} className={item.origIndex === null ? "added" : ""}>
                  <td className="muted">{index + 1}</td>
                  <td data-label="品名">
                    <input aria-label={`${label} 品名`} value={item.name} data-focus-key={item.key}
                      aria-invalid={Boolean(errors[`items.${index}.name`])}
                      onChange={(e) => setItem(index, withItemName(item, e.target.value, suggestions))}
                      list="item-name-options" />
                    {item.origIndex !== null && item.name.trim() !== "" && (
                      <Link to={itemsPath(item.name.trim())} className="item-search-link"
                        style={{ display: "block", marginTop: "0.2rem", fontSize: "0.78rem" }}
                        title="この品目の価格の推移と統計を見る" data-testid="item-search-link">
                        この品目を検索
                      </Link>
                    )}
                    {rowErrors.map((rowError) => (
                      <span key={rowError} className="field-error">
                        <MessageText text={rowError} />
                      </span>
                    ))}
                  </td>
                  <td className="num" data-label="単価">
                    <input aria-label={`${label} 単価`} value={item.price} inputMode="numeric" className="num"
                      aria-invalid={Boolean(errors[`items.${index}.price`])}
                      onChange={(e) => setItem(index, { price: e.target.value })} />
                  </td>
                  <td className="num" data-label="数量">
                    <input aria-label={`${label} 数量`} value={item.quantity} inputMode="numeric" className="num qty"
                      aria-invalid={Boolean(errors[`items.${index}.quantity`])}
                      onChange={(e) => setItem(index, { quantity: e.target.value })} />
                  </td>
                  <td className="center" data-label="軽減(8%)">
                    <label className="tick-target">
                      <input type="checkbox" aria-label={`${label} 軽減税率`} checked={item.reducedTax}
                        onChange={(e) => setItem(index, { reducedTax: e.target.checked })} />
                    </label>
                  </td>
                  <td data-label="分類">
                    <input aria-label={`${label} 分類`} value={item.category} list="category-options"
                      onChange={(e) => setItem(index, { category: e.target.value })} />
                  </td>
                  <td className="num muted" data-label="小計">
                    {price !== null && quantity !== null ? formatYen(price * quantity) : "—"}
                  </td>
                  <td>
                    <button type="button" className="icon" aria-label={`${label} を削除`} title="この行を削除"
                      onClick={() => set((d) => ({ ...d, items: d.items.filter((_, i) => i !== index) }))}>
                      ×
                    </button>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
      <datalist id="item-name-options">
        {itemNameChoices(suggestions).map((i) => (
          <option key={i.name} value={i.name}>{i.category ?? ""}</option>
        ))}
      </datalist>
      <datalist id="category-options">
        {categoryOptions.map((c) => (
          <option key={c} value={c} />
        ))}
      </datalist>
      <button type="button" className="secondary small"
        onClick={() => {
          const item = newItemFor(store);
          focusKey.current = item.key;
          set((d) => ({ ...d, items: [...d.items, item] }));
        }}>
        ＋ 品目を追加
      </button>
    </fieldset>
  );
}
