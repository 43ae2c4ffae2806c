#include "mcp/item_tool_texts.h"

namespace norimo::mcp::texts {

// ---- search_items ---------------------------------------------------------------------------

const std::string_view kSearchItemsTitle = "品目を検索";

const std::string_view kSearchItemsDescription =
    R"txt(登録済みレシートの品目（明細行）を検索し、該当した行と価格の統計を返す。読み取り専用。
次のような質問に答えるときに使う: 「牛乳は前回いくらだった？」「卵はどの店が一番安い？」「今年コーヒーにいくら使った？」「お米の値段はどう変わった？」。レシート単位の検索（list_receipts）や店・カテゴリ単位の集計（summarize）ではなく、1つの品目や1種類の品物について答えたいときはこのツールを使う。

条件（すべて省略可、組み合わせ可）:
- name: 品名の部分一致。レシートの半角カナ（ｺｰﾗ）や全角英数字（ＣＯＦＦＥＥ）、大文字小文字の違いは区別しない（Unicode の NFKC 正規化と大文字小文字の畳み込みの後で比べる）ので、コーラで ｺｰﾗ が、coffee で ＣＯＦＦＥＥ が見つかる。表記の揺れ（例: "たまご" と "卵"）は吸収しないので、見つからなければ別の書き方でも検索する。
- category: カテゴリの完全一致。空文字列 "" はカテゴリのない品目。
- store: 店舗名の部分一致（name と同じ比べ方）。
- date_from, date_to: レシートの日付の範囲（YYYY-MM-DD、両端を含む）。

結果: items（該当した行。新しい順: 日付、時刻、レシートID、レシート内の順）、totalCount（該当した行の総数）、limit、offset、stats。
items の各要素: receiptId（get_receipt に渡せる）、date、time（なければ null）、store、name、price（単価）、quantity、amount（price × quantity）、reducedTax、category。
stats はページだけでなく該当したすべての行についての統計: count（行数）、quantity（数量の合計）、amount（金額の合計）、minPrice / maxPrice（最安・最高の単価）、avgPrice（amount ÷ quantity を円未満四捨五入した平均単価）、lastPrice（最新の行の price、date、store）、cheapestStore（平均単価が最も安い店舗名。同じなら名前順で先の店）。該当がなければ数値は 0、lastPrice と cheapestStore は null。
「いくら使った」には stats.amount、「前回いくら」には stats.lastPrice、「どこが安い」には stats.cheapestStore と minPrice を使う。統計だけが必要なら limit を小さくしてよい。
totalCount が offset + 返された件数より大きいときは、offset にその値を渡して続きを取得する。
金額が 64 ビット整数に収まらない場合は、結果の代わりに error（code "amount_out_of_range"）を返す。)txt";

const std::string_view kItemNameParam =
    "品名の部分一致（半角カナ・全角英数字・大文字小文字の違いは区別しない）";
const std::string_view kItemCategoryParam = "カテゴリの完全一致（\"\" はカテゴリのない品目）";
const std::string_view kItemStoreParam = "店舗名の部分一致（name と同じ比べ方）";
const std::string_view kItemLimitParam = "返す行の最大数（0〜500）";

// ---- monthly_totals -------------------------------------------------------------------------

const std::string_view kMonthlyTotalsTitle = "月別の支出";

const std::string_view kMonthlyTotalsDescription =
    R"txt(期間内の支出を月ごとに合計する。読み取り専用。支出の推移（「この1年、毎月いくら使った？」「先月と比べて増えた？」）を答えるときに、summarize を月の数だけ呼ぶ代わりにこのツールを1回呼ぶ。
date_from, date_to: レシートの日付の範囲（YYYY-MM-DD、両端を含む、省略可）。レシートはその日付の月に数える。
結果: レシートのある月だけについて、key（"YYYY-MM"）、total（レシートの合計金額の和）、count（レシート数）を持つオブジェクトの配列（key の順）。レシートのない月は含まれないので、0 円の月として扱う。
月の合計が 64 ビット整数に収まらない場合は、配列の代わりに error（code "amount_out_of_range"）を返す。)txt";

}  // namespace norimo::mcp::texts
