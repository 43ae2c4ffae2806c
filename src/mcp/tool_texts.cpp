#include "mcp/tool_texts.h"

namespace norimo::mcp::texts {

// ---- register_receipts ----------------------------------------------------------------------

const std::string_view kRegisterTitle = "レシートを登録";

const std::string_view kRegisterDescription =
    R"txt(レシート画像から構造化したデータを家計簿に登録する。複数のレシートを1回の呼び出しでまとめて送信でき、一部だけ成功した場合もレシートごとの結果（index と status）を返す。

レシート画像から抽出するときは、次のフィールドを必ず確認して埋めること。任意フィールドであっても、画像から読み取れるものはすべて埋める。省略したフィールドは後の集計や検索に使えなくなる。
- store.registrationNumber: インボイスの登録番号。"T" に続く13桁の数字で、"登録番号" という表示の後などに印字される。レシートの下部や店舗情報の欄にある。
- items[].reducedTax: 軽減税率（8%）の品目は true。商品名や価格の横の "*"、"〒"、"軽" などの印、または末尾の "※軽減税率対象" という注記で見分ける。酒類を除く飲食料品と新聞は原則として軽減税率。
- transaction.dayOfWeek: 日付から計算し、"月" から "日" までの1文字（"月", "火", "水", "木", "金", "土", "日"）で指定する。
- transaction.time: HH:MM 形式（例: "14:54"）。
- items[].quantity: 複数購入の数量。"× 2" や "2点" のように印字される。
- items[].category: 商品名と店の種類から推定し、下のカテゴリ一覧から1つ選ぶ。どれにも当てはまらないときは意味的に最も近いものを選ぶ。新しいカテゴリはできるだけ作らず、まず既存のカテゴリに当てはめることを試みる。

カテゴリ一覧: "食費", "外食", "日用品", "嗜好品", "酒類", "雑貨", "書籍", "交通費", "医療", "家賃", "住宅ローン", "マンション管理費", "水道代", "電気代", "ガス代", "電話代", "教育費", "被服費", "駐車場代", "ガソリン代"

カテゴリの境界:
- "食費": スーパーやコンビニなどで買って持ち帰る食料品。
- "外食": レストラン、居酒屋、カフェでの飲食。テイクアウトやデリバリーも含む。
- "嗜好品": お菓子、スイーツ、たばこ、嗜好飲料。
- "酒類": 日本酒、ビール、サワー、チューハイなどすべてのアルコール。どこで買っても、どこで飲んでも "酒類"。

税区分（taxStyle）は "内税"（デフォルト）と "外税" の2種類:
- コンビニやスーパーは通常、税込価格で印字する（"内税"）。ホームセンターや業者向けの店は税抜価格で印字し、最後に別行で "消費税" を加算する（"外税"）。
- "外税" のレシートでは taxStyle を "外税" にし、税の内訳を tax 配列で渡す。例: [{"rate": 10, "amount": 853, "taxableAmount": 8530}]。8%（食品）と10%（日用品）が混在する場合は2要素の配列にする。
- "内税" のレシート（taxStyle が "内税" または省略）で tax 配列を渡しても合計チェックには使われず、警告 "tax_ignored_for_naizei" が出るだけで、自動ではクリアされない。内税では商品価格がすでに税込だからである。tax がクリアされる（null で上書きされる）のは、update_receipt で "外税" から "内税" に変更したときだけである。
- 消費税を品目として登録しない（"消費税(10%)" のような行を items に入れない）。消費税は tax フィールドで表す。

合計チェック: "内税" は "sum(items[].price × quantity) == total == payment.amount"、"外税" は "sum(items[].price × quantity) + sum(tax[].amount) == total == payment.amount"。一致しないと警告として返る。その場合はレシートを確認し直すか、内容が正しければ allow_warnings=true で強制登録する。

重複: store.name、transaction.date、transaction.time、total が登録済みのレシートと一致すると status "duplicate"（existingId 付き）で、登録されない。登録番号が同じでも store.name が違えば別の店舗（テナントの店は登録番号を共有することがある）。itemsDiffer=true は品目が違う重複: 別の買い物（自販機の2本目など）とユーザーが認めたら separate_purchases に index を入れて送り直す。

createdAt（登録日時、UTC）はストレージが設定するので、登録時には指定しない。

1回に送れるのは最大50件。超えると全要素が status "error"（"too_many_items"）で返り、何も登録されない。

写真: source.image は指定されたとおりに保存される。写真ファイルの絶対パス（このマシン上の実在する JPEG・PNG・WebP・HEIC）を入れると、ユーザーは家計簿の画面でその写真をレシートの横に表示でき、source.bbox（上向きの写真の [x, y, w, h]、ピクセル）の範囲が枠で示される。写真のファイルを読めるとき、またはチャットに貼られた写真のときは、登録の後に attach_receipt_photo を呼ぶこと。写真が家計簿の写真フォルダにコピーされ、元のファイルが移動・削除されても表示できる。)txt";

const std::string_view kRegisterReceiptsParam =
    "登録するレシートの配列。1枚の写真に複数レシートが写っている場合はそれぞれを個別の要素として"
    "配列に入れる。";

const std::string_view kRegisterAllowWarningsParam =
    "True なら合計不整合などの警告があっても登録する";

// ---- list_receipts --------------------------------------------------------------------------

const std::string_view kListTitle = "レシートを検索";

const std::string_view kListDescription =
    R"txt(レシートを検索する。
どの店でいつ・いくら使ったかの概観には compact=true で一覧し、詳細（品目・税など）は必要なレシートだけ get_receipt で取得する。
結果は常に receipts（レシートの配列）、totalCount（整数）、limit（整数）を持つラッパーオブジェクト。
receipts は該当がなければ空配列、該当があれば limit 件までのすべての該当レシート。
totalCount は条件に一致するレシートの実際の件数で、limit より大きいことがある。
totalCount が offset + 返された receipts の件数より大きいときは、続きがある。offset に「offset + 返された件数」を渡して同じ条件で呼び直すと次のページが返る（offset は 0 以上、既定 0。結果の offset は渡した値）。期間などの条件で絞り込んでもよい。
needs_review=true のときは、保存内容が今も整合性の警告（登録時と同じ合計・支払額・税・曜日のチェック）を出すレシートだけを同じ順で返し、各レシートに warnings（警告文の配列）が付く。totalCount はその件数。update_receipt で直すと一覧から外れる。)txt";

const std::string_view kNeedsReviewParam =
    "true なら整合性の警告が出るレシート（要確認）だけを、それぞれの warnings 付きで返す";

const std::string_view kDateParam = "YYYY-MM-DD";
const std::string_view kStoreParam = "店舗名の部分一致";
const std::string_view kPaymentParam = "支払い方法の完全一致";
// Also search_items' paging parameter.
const std::string_view kOffsetParam =
    "先頭から飛ばす件数（0 以上）。前の呼び出しの offset + 返された件数を渡すと次のページになる";
const std::string_view kCompactParam =
    "true なら各レシートを一覧用の要約（日付・時刻・店名・合計・支払い方法・品目数）で返す";

// ---- get_receipt ----------------------------------------------------------------------------

const std::string_view kGetTitle = "レシートを取得";

const std::string_view kGetDescription =
    "レシートIDを指定してレシートを1件取得する（そのIDのレシートがなければ null を返す）。"
    "結果の _meta.etag は、このレシートの今の内容を表すタグ。update_receipt と delete_receipt の "
    "expected_etag に渡すと、読んだ後に別の画面などで変更されていたときは何も変更されない。";

// ---- delete_receipt -------------------------------------------------------------------------

const std::string_view kDeleteTitle = "レシートを削除";

const std::string_view kDeleteDescription =
    R"txt(レシートIDを指定してレシートを削除する。
成功すると id と deleted: true を返す。
存在しないIDの場合は id、deleted: false と、code が "not_found" の error オブジェクトを返す。
冪等な削除として扱いたい場合は、error.code の "not_found" を無視してよい。
削除したレシートはゴミ箱に残り、restore_receipt で戻せる。
expected_etag（get_receipt の _meta.etag）を渡すと、レシートがその後に変更されていた場合は削除せず、deleted: false、code "precondition_failed" の error、今のタグ etag、今のレシート receipt を返す。)txt";

// ---- update_receipt -------------------------------------------------------------------------

const std::string_view kUpdateTitle = "レシートを修正";

const std::string_view kUpdateDescription =
    R"txt(既存のレシートの一部のフィールドを差分で更新する。削除して登録し直すより低コスト。

結果: id、updated（真偽値）、warnings（配列）、diff（パス → [変更前, 変更後] のオブジェクト）。エラー時は id、updated: false と、code と message を持つ error。

diff の読み方:
- 通常のフィールドは、パス（"store.name"、"items[2].price"、"items.length" など）をキーとして [変更前の値, 変更後の値] で表す。
- tax は、外税のレシートで変更された場合、"tax" → [変更前の配列, 変更後の配列] で表す（後方互換のための粗い diff）。
- tax_changes は任意: レシートが外税のままで tax 配列が変わった場合にだけ含まれる。内税と外税の間で切り替わる場合は tax_changes はなく、粗い tax のペアだけになる。
- tax_changes は税率ごとの変更のリストで、tax 配列の各要素は rate で識別される。各要素は rate（8 または 10）、field（"amount"、"taxableAmount" など）、old（変更前の値）、new（変更後の値）を持つ。
- 例: 値の変更 {"rate": 8, "field": "amount", "old": 100, "new": 150}、税率の追加 {"rate": 10, "field": null, "old": null, "new": {その税率の要素全体}}、税率の削除 {"rate": 8, "field": null, "old": {その税率の要素全体}, "new": null}。field が null なら税率全体の追加または削除を表し、old と new は要素全体を持つ。

列挙値の制約（register_receipts と同じ）:
- payment.method: "現金", "クレジット", "PayPay", "Suica", "QUICPay", "その他"。VISA や Mastercard などのカードブランドは値に含めない。"クレジット(VISA)" のような値は "literal_error" で拒否される。
- transaction.dayOfWeek: "月", "火", "水", "木", "金", "土", "日"
- taxStyle: "内税", "外税"
- tax[].rate: 8, 10

税区分の変更:
- 内税から外税に変える patch には、同じ patch に tax 配列を含める。含めないと "tax_style_change_requires_tax" になる。
- 外税から内税に変えると、tax は自動でクリアされる。
- tax は配列なので常に全体が置き換わる。一部だけの更新はできない。

自動補正: transaction.date を変更して dayOfWeek を指定しなければ、曜日は新しい日付から計算し直される。両方を指定して食い違う場合は警告が返る。

更新後のレシートに対して検証をやり直す: 内税は "sum(items[].price × quantity) == total == payment.amount"、外税は "sum(items[].price × quantity) + sum(tax[].amount) == total == payment.amount"。さらに他のレシートとの重複（このレシート自身は除く）も確認する。不一致や重複は警告として返り、allow_warnings=true で強制的に更新できる。

先に get_receipt で読んだ内容をもとに修正するときは、その結果の _meta.etag を expected_etag に渡す。読んだ後に別の画面などでレシートが変更されていた場合（items の位置がずれている可能性がある）は何も変更せず、code "precondition_failed" の error と、今のタグ etag、今のレシート receipt を返す。receipt を見て patch を作り直し、etag を expected_etag にして呼び直す。expected_etag を渡した呼び出しは、成功時にも更新後のタグを etag で返す。

createdAt は読み取り専用の登録日時（ISO 形式の日時、UTC）。更新では指定しない。ストレージだけが設定するフィールドなので、patch に含めると "unknown_field" で拒否される。

エラーコード: "not_found", "empty_patch", "unknown_field", "invalid_patch", "invalid_items_patch", "index_out_of_range", "duplicate_remove_index", "validation_error", "tax_required_for_gaizei", "duplicate_tax_rate", "invalid_tax_rate", "tax_style_change_requires_tax", "precondition_failed"（expected_etag が今のレシートと合わない場合）, "duplicate_receipt"（allow_warnings=true で強制した更新の結果、店舗・日時・合計が他のレシートと同じになる場合。message に相手のレシートIDが入る。何も変更されない）)txt";

const std::string_view kUpdateReceiptIdParam = "更新対象のレシートID";

const std::string_view kUpdatePatchParam =
    R"txt(差分パッチ。指定したキーのみ更新される。store/transaction/payment はキー単位の部分マージ。items は (A) 配列で完全置換、または (B) {"update":[{"index":int,"fields":{...}}],"remove":[int],"add":[item]} 形式の操作。)txt";

const std::string_view kUpdateAllowWarningsParam =
    "True なら合計不整合などの警告があっても更新する";

const std::string_view kExpectedEtagParam =
    "get_receipt の結果の _meta.etag。レシートがその後に変更されていたら何も変更しない";

// ---- summarize ------------------------------------------------------------------------------

const std::string_view kSummarizeTitle = "支出を集計";

const std::string_view kSummarizeDescription =
    R"txt(期間内の支出を group_by ごとに集計する。
group_by: "store" は店舗ごと、"category" は品目のカテゴリ（items.category）ごと（税抜き、消費税は含まない）、"payment" は支払い方法ごとの合計。"tax_rate" は税率（"8%"、"10%"）ごとの税込額で、tax（消費税）と qualifiedTotal（登録番号 T+13桁の店の分）も付く。
結果: 成功時は key（文字列）、total（整数）、count（整数）を持つオブジェクトの配列。group_by が無効な場合は error を持つオブジェクト（code "invalid_group_by" と message）。
エラーコード: "invalid_group_by"（group_by が上のいずれでもない場合）。)txt";

const std::string_view kGroupByParam = "store|category|payment|tax_rate";

// ---- attach_receipt_photo -------------------------------------------------------------------

const std::string_view kAttachTitle = "レシートの写真を添付";

const std::string_view kAttachDescription =
    R"txt(登録済みのレシートに元の写真（JPEG・PNG・WebP・HEIC、20 MiB まで。種類は中身で判定）を添付する。写真は家計簿の写真フォルダにコピーされ、source.image がそれを指す。写真は path（このマシン上の絶対パス）か、data（base64）と media_type のどちらか一方で渡す。チャットに貼られた写真のようにパスがないときは data を使う。
1枚の写真に複数のレシートが写っているときは、レシートごとに同じ写真で呼び、それぞれの bbox を指定する。bbox は上向きに直した写真のピクセルで、写真の内側に収める。省略すると保存済みの bbox と detection_id が残る。
結果は update_receipt と同じ形（警告があっても添付する）。error の code: "not_found"、"unreadable"、"not_an_image"、"too_large"、"media_type_mismatch"、"validation_error"（bbox が写真の外、path と data の指定が不正）。)txt";

const std::string_view kAttachReceiptIdParam = "写真を添付するレシートの id";
const std::string_view kAttachPathParam = "写真ファイルの絶対パス";
const std::string_view kAttachDataParam = "写真のバイト列（base64）";
const std::string_view kAttachMediaTypeParam = "data の種類: image/jpeg, image/png, image/webp, image/heic";
const std::string_view kAttachBboxParam = "写真上でこのレシートが写っている範囲 [x, y, w, h]";
const std::string_view kAttachDetectionIdParam = "写真の中でこのレシートを指す検出 id";

// ---- get_receipt_photo ----------------------------------------------------------------------

const std::string_view kPhotoTitle = "レシートの写真を見る";

const std::string_view kPhotoDescription =
    R"txt(レシートの写真を上向きに直した画像（JPEG、元が PNG なら PNG）で返す。要確認のレシートなどの読み取りを写真と見比べて確かめ直すときに使う。crop_to_bbox=true で source.bbox の範囲だけを返す。元の写真の種類と大きさも返す。error の code: "not_found"、"no_photo"、"undecodable"。)txt";

const std::string_view kPhotoMaxSideParam = "長辺の最大ピクセル数";

}  // namespace norimo::mcp::texts
