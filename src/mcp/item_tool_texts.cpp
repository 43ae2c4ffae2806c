/*
 * Holds the wording of the item and trend tools apart from the code that registers them. The
 * header's extern declarations must be visible here: without them these const variables would have
 * internal linkage and other files could not link to them. The views point at string literals,
 * which last for the whole run.
 */
#include "mcp/item_tool_texts.h"

namespace norimo::mcp::texts {

// ---- search_items ---------------------------------------------------------------------------

const std::string_view kSearchItemsTitle = "品目を検索";

// Line breaks inside the raw string become part of the text. The tax rule it promises turns an
// untaxed price of 198 at 10% into 217.8, rounded to 218, so the text must change together with
// that calculation.
const std::string_view kSearchItemsDescription =
    R"txt(登録済みレシートの品目（明細行）を検索し、該当行と価格の統計を返す。「牛乳は前回いくら」「卵はどこが一番安い」「今年コーヒーにいくら使った」のように1つの品物について答えるときに使う。
条件（省略・組み合わせ可）: name（品名の部分一致。半角カナ・全角英数字・大文字小文字・空白を区別しない。"たまご" と "卵" のような言い換えは別に検索する）、category（完全一致。"" はカテゴリなし）、store（店名の部分一致、name と同じ比べ方）、date_from / date_to。
items（新しい順）の各行: receiptId、date、time、store、name、price（印字された単価）、quantity、amount（price × quantity）、reducedTax、category、taxStyle（"内税" / "外税"）、unitPriceWithTax（税込単価。外税は price × (100 + 税率) / 100 を四捨五入、税率は reducedTax なら8、そうでなければ10）。
stats: count、quantity、amount（印字金額の和）は該当した全行、minPrice / maxPrice / avgPrice（税込単価で比べた最安・最高・平均）、lastPrice（最新の行の税込単価 price、date、store）、cheapestStore（税込の平均単価が最も安い店）は税込単価が正の行（pricedCount 行。値引き行は除く）から。priceBasis がその説明。内税と外税の店を比べても公平になる。該当なしなら数値は 0、lastPrice と cheapestStore は null。
totalCount が offset + 返した件数より大きければ offset を増やして続きを取る。金額が 64 ビットに収まらなければ error（"amount_out_of_range"）。)txt";

const std::string_view kItemNameParam = "品名の部分一致";
const std::string_view kItemCategoryParam = "カテゴリの完全一致";
const std::string_view kItemStoreParam = "店舗名の部分一致";
// The upper bound repeats kMaxItemLimit of item_tools.cpp by hand; change both together.
const std::string_view kItemLimitParam = "返す行の最大数（0〜500）";

// ---- monthly_totals -------------------------------------------------------------------------

const std::string_view kMonthlyTotalsTitle = "月別の支出";

// Tells the assistant to read a missing month as 0 yen: receipts in January and March alone give
// two entries, not three.
const std::string_view kMonthlyTotalsDescription =
    R"txt(期間内の支出（レシートの合計）を月ごとに合計する。推移（「この1年、毎月いくら」「先月より増えた？」）は summarize を月の数だけ呼ばずにこれを1回呼ぶ。
結果: レシートのある月だけの key（"YYYY-MM"）、total、count の配列（key の順）。ない月は 0 円。64 ビットを超えれば error（"amount_out_of_range"）。)txt";

}  // namespace norimo::mcp::texts
