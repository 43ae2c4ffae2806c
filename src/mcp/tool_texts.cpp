#include "mcp/tool_texts.h"

namespace norimo::mcp::texts {

const std::string_view kInstructions =
    R"txt(norimo はユーザーのレシート家計簿。使い方:
- 登録: 写真のレシートは register_receipts でまとめて（1回50件まで）送る。結果はレシートごと。
- warning は「保存されていない」という意味。内容を写真で確かめて直すか、ユーザーに確認してから allow_warnings=true で保存する。勝手に強制しない。
- notices は保存を妨げない気づき。possible_duplicate（同じレシートを二重に読んだ可能性）はユーザーに尋ね、二重なら delete_receipt、別の買い物なら mark_reviewed。store_name_variant / category_variant は既存の表記に合わせるか検討する。
- 一覧: list_receipts は compact=true で概観し、totalCount と offset でページをたどる。needs_review=true は要確認のレシート。
- 修正: get_receipt のタグ（etag）を expected_etag に渡して update_receipt / delete_receipt を呼ぶ。
- 集計: 金額の質問は summarize、monthly_totals、search_items で答える。カテゴリ別の税込額は totalWithTax。
- 予算: 「今月の食費はあといくら」は budget_status（集計と同じ税込額）。設定は set_budget。
- 写真: 登録後に attach_receipt_photo で写真を添付する。)txt";

// ---- register_receipts ----------------------------------------------------------------------

const std::string_view kRegisterTitle = "レシートを登録";

const std::string_view kRegisterDescription =
    R"txt(レシート画像から読み取ったレシートを家計簿に登録する（1回50件まで。超えると全件 "too_many_items" で何も登録されない）。結果はレシートごとに index、status、warnings、notices。
status: "ok" は登録済み（id）。"warning" は警告があるため登録されていない: 写真で確かめて直すか、ユーザーに確認してから allow_warnings=true で送り直す。"duplicate" は同じ店名・日付・時刻・合計のレシートが登録済み（existingId）で、再登録は不要。ただし itemsDiffer=true は品目が違う: 別の買い物（自販機の2本目など）とユーザーが認めたら separate_purchases にその index を入れて送り直す。"error" は形式の誤り（error）。summary は status ごとの件数（ok のうち allow_warnings で警告を押して登録した件数は okWithWarnings）。
notices は登録を妨げない気づき: "possible_duplicate"（同じ紙を二重に読んだ可能性。receiptId の相手と日付・合計・店がほぼ一致）はユーザーに尋ね、二重なら delete_receipt、別の買い物なら mark_reviewed。"store_name_variant" / "category_variant" は登録済みの表記（storedName / storedCategory）に合わせるか検討する。
読み取り: 画像にあるものはすべて埋める。store.registrationNumber は "T"+13桁。items[].reducedTax は "*"・"軽" などの印や "※軽減税率対象" の品目（酒類以外の飲食料品と新聞）で true。transaction.dayOfWeek は日付から計算。time は HH:MM。quantity は "×2" など。日付が今日より先（future_date）や1900年より前（implausible_date）なら年を読み直す。
category は次から選ぶ（新しく作らない）: "食費"（持ち帰りの食料品）, "外食"（店内・テイクアウト・デリバリー）, "日用品", "嗜好品"（菓子・たばこ・嗜好飲料）, "酒類"（すべてのアルコール）, "雑貨", "書籍", "交通費", "医療", "家賃", "住宅ローン", "マンション管理費", "水道代", "電気代", "ガス代", "電話代", "教育費", "被服費", "駐車場代", "ガソリン代"。
taxStyle: コンビニ・スーパーは税込価格の "内税"（既定）。税抜価格の後に "消費税" 行がある店は "外税" にし、tax に税率ごとの内訳 [{"rate": 10, "amount": 853, "taxableAmount": 8530}] を入れる（8%と10%が混在すれば2要素）。消費税を品目にしない。内税の tax は集計に使われず警告 "tax_ignored_for_naizei" になる。
合計チェック: 内税は sum(price×quantity) == total == payment.amount、外税は sum(price×quantity) + sum(tax.amount) == total == payment.amount。
店舗: 登録番号が同じでも store.name が違えば別の店（テナントが運営会社の番号を共有する）。
写真: 登録後に attach_receipt_photo を呼ぶと写真が家計簿に保存され、レシートの横に表示される（source.bbox は上向きの写真の [x, y, w, h]、ピクセル）。)txt";

const std::string_view kRegisterReceiptsParam =
    "登録するレシート。1枚の写真に複数写っていれば1枚ずつ別の要素にする";

const std::string_view kRegisterAllowWarningsParam =
    "True なら合計不整合などの警告があっても登録する";

// ---- list_receipts --------------------------------------------------------------------------

const std::string_view kListTitle = "レシートを検索";

const std::string_view kListDescription =
    R"txt(レシートを新しい順に検索する。概観には compact=true（1件を日付・時刻・店名・合計・支払い方法・品目数・hasPhoto に要約）を使い、詳細は get_receipt で取る。
結果: receipts（limit 件まで。該当なしは空配列）、totalCount（条件に合う全件数）、limit、offset。totalCount が offset + 返した件数より大きければ、offset を増やして続きを取る。
store は店名の部分一致（search_items と同じく全角・半角・大文字小文字を区別しない）。
needs_review=true は要確認のレシート（登録時と同じ整合性の警告が今も出るもの、二重登録の可能性があるもの）だけを返し、各レシートに warnings と notices が付く。直すか delete_receipt するか mark_reviewed すると外れる。)txt";

const std::string_view kNeedsReviewParam = "true なら要確認のレシートだけを返す";

const std::string_view kListLimitParam = "返す件数の上限（-1 は全件）";

const std::string_view kDateParam = "YYYY-MM-DD";
const std::string_view kStoreParam = "店舗名の部分一致";
const std::string_view kPaymentParam = "支払い方法の完全一致";
// Also search_items' paging parameter.
const std::string_view kOffsetParam = "先頭から飛ばす件数（次のページは offset + 返された件数）";
const std::string_view kCompactParam = "true なら一覧用の要約で返す";

// ---- get_receipt ----------------------------------------------------------------------------

const std::string_view kGetTitle = "レシートを取得";

const std::string_view kGetDescription =
    "レシートIDでレシートを1件取得する（なければ null）。今の内容のタグ etag も返す（_meta "
    "と2つ目の"
    "テキスト）。update_receipt などの expected_etag に渡すと、読んだ後の変更を上書きしない。";

// ---- delete_receipt -------------------------------------------------------------------------

const std::string_view kDeleteTitle = "レシートを削除";

const std::string_view kDeleteDescription =
    R"txt(レシートIDを指定してレシートを削除する。成功すると id と deleted: true、ないIDなら deleted: false と error（code "not_found"。冪等に扱うなら無視してよい）。
削除したレシートはゴミ箱に残り、restore_receipt で戻せる。
expected_etag を渡すと、その後に変更されていれば削除せず "precondition_failed" と今の etag・receipt を返す。)txt";

// ---- update_receipt -------------------------------------------------------------------------

const std::string_view kUpdateTitle = "レシートを修正";

const std::string_view kUpdateDescription =
    R"txt(既存のレシートを差分で直す（削除して登録し直すより安全）。
結果: id、updated、warnings、diff（パス → [前, 後]。"items.length"、"items[2].price" など）。外税の tax が変わると "tax" → [前の配列, 後の配列]、外税のままなら加えて tax_changes（rate、field、old、new の配列。field が null なら税率ごと追加・削除）。エラー時は updated: false と error（code、message）。
税区分: 内税→外税の patch には同じ patch に tax が必要（なければ "tax_style_change_requires_tax"）。外税→内税で tax は自動で消える。tax は常に配列全体で置き換わる。
transaction.date だけを変えると曜日は計算し直される。更新後のレシートを登録時と同じく検証し、不一致や他のレシートとの重複は warnings で返って更新されない（allow_warnings=true で強制）。
get_receipt で読んでから直すときはその etag を expected_etag に渡す。その後に変わっていれば何も変えず "precondition_failed" と今の etag・receipt を返すので、receipt を見て patch を作り直す。
エラーコード: "not_found", "empty_patch", "unknown_field"（createdAt など）, "invalid_patch", "invalid_items_patch", "index_out_of_range", "duplicate_remove_index", "validation_error", "tax_required_for_gaizei", "duplicate_tax_rate", "invalid_tax_rate", "tax_style_change_requires_tax", "precondition_failed", "duplicate_receipt"（強制した結果、他のレシートと同じ店・日時・合計になる。何も変えない）。)txt";

const std::string_view kUpdateReceiptIdParam = "更新対象のレシートID";

const std::string_view kUpdatePatchParam =
    R"txt(差分パッチ。指定したキーのみ更新される。store/transaction/payment はキー単位の部分マージ。items は (A) 配列で完全置換、または (B) {"update":[{"index":int,"fields":{...}}],"remove":[int],"add":[item]} 形式の操作。)txt";

const std::string_view kUpdateAllowWarningsParam =
    "True なら合計不整合などの警告があっても更新する";

const std::string_view kExpectedEtagParam = "get_receipt の etag（変更されていたら何もしない）";

// ---- summarize ------------------------------------------------------------------------------

const std::string_view kSummarizeTitle = "支出を集計";

const std::string_view kSummarizeDescription =
    R"txt(期間内の支出を group_by ごとに集計する。結果は key、total、count の配列（total の降順）。
"store" は店ごと、"payment" は支払い方法ごとのレシートの合計。"tax_rate" は税率（"8%"、"10%"）ごとの税込額で、tax（消費税）と qualifiedTotal（登録番号のある店の分）も付く。"category" は品目のカテゴリごと: total は印字された品目金額の和（内税の品目は税込、外税の品目は税抜）、totalWithTax は外税の消費税をそのレシートのカテゴリに税率ごとの金額比で配分して加えた税込額。カテゴリ別の支出（「食費はいくら」）には totalWithTax を使う。
category のときは itemsTotal（品目の合計）、outsideTax（配分した外税の消費税）、otherDifference（値引きや品目と合計の差）、receiptsTotal（レシートの合計。itemsTotal + outsideTax + otherDifference）も返す。
tax_rate のときは ratesTotal（税率ごとの total の和）、otherDifference、receiptsTotal（ratesTotal + otherDifference）も返す。
group_by が無効なら error（code "invalid_group_by"）。)txt";

const std::string_view kGroupByParam = "store|category|payment|tax_rate";

// ---- mark_reviewed --------------------------------------------------------------------------

const std::string_view kMarkReviewedTitle = "確認済みにする";

const std::string_view kMarkReviewedDescription =
    R"txt(要確認（list_receipts の needs_review=true）のレシートを、ユーザーが確かめたうえでそのまま残すときに確認済みにする。警告（ポイント払い・分割払いなど）や possible_duplicate の notices があっても、内容が変わるまで要確認から外れる。possible_duplicate は片方を確認済みにすると両方が外れる（別の買い物だった場合）。同じレシートの二重登録なら、確認済みにせず片方を delete_receipt で削除する。
結果: id、reviewed: true、etag。ないIDなら reviewed: false と error（code "not_found"）。expected_etag が今のレシートと合わなければ何もせず error（code "precondition_failed"）、etag、receipt。)txt";

// ---- attach_receipt_photo -------------------------------------------------------------------

const std::string_view kAttachTitle = "レシートの写真を添付";

const std::string_view kAttachDescription =
    R"txt(登録済みのレシートに元の写真（JPEG・PNG・WebP・HEIC、20 MiB まで。種類は中身で判定）を添付する。写真は家計簿の写真フォルダにコピーされ、source.image がそれを指す。写真は path（このマシン上の絶対パス）か、data（base64）と media_type のどちらか一方で渡す。チャットに貼られた写真のようにパスがないときは data を使う。
1枚の写真に複数のレシートが写っているときは、レシートごとに同じ写真で呼び、それぞれの bbox を指定する。bbox は上向きに直した写真のピクセルで、写真の内側に収める。省略すると保存済みの bbox と detection_id が残る。
結果は update_receipt と同じ形（警告があっても添付する）。error の code: "not_found"、"unreadable"、"not_an_image"、"too_large"、"media_type_mismatch"、"validation_error"（bbox が写真の外、path と data の指定が不正）。)txt";

const std::string_view kAttachReceiptIdParam = "写真を添付するレシートの id";
const std::string_view kAttachPathParam = "写真ファイルの絶対パス";
const std::string_view kAttachDataParam = "写真のバイト列（base64）";
const std::string_view kAttachMediaTypeParam =
    "data の種類: image/jpeg, image/png, image/webp, image/heic";
const std::string_view kAttachBboxParam = "写真上でこのレシートが写っている範囲 [x, y, w, h]";
const std::string_view kAttachDetectionIdParam = "写真の中でこのレシートを指す検出 id";

// ---- get_receipt_photo ----------------------------------------------------------------------

const std::string_view kPhotoTitle = "レシートの写真を見る";

const std::string_view kPhotoDescription =
    R"txt(レシートの写真を上向きに直した画像（JPEG、元が PNG なら PNG）で返す。要確認のレシートなどの読み取りを写真と見比べて確かめ直すときに使う。crop_to_bbox=true で source.bbox の範囲だけを返す。元の写真の種類と大きさも返す。error の code: "not_found"、"no_photo"、"undecodable"。)txt";

const std::string_view kPhotoMaxSideParam = "長辺の最大ピクセル数";

}  // namespace norimo::mcp::texts
