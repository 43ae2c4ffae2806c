/*
 * Holds the Japanese wording that the model reads: server instructions, tool titles, descriptions
 * and parameter notes. The functions that add the tools copy these views into a ToolSpec or hand
 * them to the schema builder. Limits, codes and formulas quoted in the prose are plain text, so
 * they have to be changed together with the code that applies them. The instructions and the
 * listing and fetching descriptions also exist in a read-only wording, which needs the same edits.
 * The header must stay included, because its extern declarations give these const objects external
 * linkage.
 */
#include "mcp/tool_texts.h"

namespace norimo::mcp::texts {

// A "warning" result means that the receipt was not stored, so the text asks for a look at the
// photo or a word from the user before allow_warnings=true. The quoted error prefix is how the
// model recognises a refused operation; the read-only text quotes it too, so a change of the
// prefix touches both.
const std::string_view kInstructions =
    R"txt(norimo はユーザーのレシート家計簿。使い方:
- 登録: 写真のレシートは register_receipts でまとめて（1回50件まで）送る。結果はレシートごと。status "warning" は「保存されていない」: 写真で確かめて直すか、ユーザーに確認してから allow_warnings=true で送り直す。勝手に強制しない。
- notices は保存を妨げない気づき。possible_duplicate（同じ紙を二重に読んだ可能性。receiptId が相手）はユーザーに尋ね、二重なら delete_receipt、別の買い物なら mark_reviewed。store_name_variant / category_variant は登録済みの表記（storedName / storedCategory）に合わせるか検討する。
- 結果の最初のテキストが「エラー: 」で始まるときは、その操作（またはそのレシート）は行われていない。error.code と message を読んで直す。
- 一覧: list_receipts は compact=true で概観し、totalCount と offset でページをたどる。needs_review=true は要確認のレシート。
- 修正: get_receipt のタグ（etag）を expected_etag に渡して update_receipt / delete_receipt を呼ぶ。削除したレシートはゴミ箱に残り、restore_receipt で戻せる。
- 集計: 金額の質問は summarize、monthly_totals、search_items で答える。カテゴリ別の税込額は totalWithTax。
- 予算: 「今月の食費はあといくら」は budget_status（集計と同じ税込額）。設定は set_budget。
- 写真: 登録後に attach_receipt_photo で写真を添付する。bbox は上向きの写真のピクセルで [x, y, w, h]（0 以上の整数4つ、写真の内側）。)txt";

// The same for a server that only reads: it names only the tools that server has.
const std::string_view kReadOnlyInstructions =
    R"txt(norimo はユーザーのレシート家計簿。このサーバーは読み取り専用で、家計簿を変えるツールはない。使い方:
- 一覧: list_receipts は compact=true で概観し、totalCount と offset でページをたどる。needs_review=true は要確認のレシート。詳細は get_receipt、写真は get_receipt_photo、変更の経緯は get_receipt_history。
- 結果の最初のテキストが「エラー: 」で始まるときは、その問い合わせは答えられていない。error.code と message を読んで直す。
- 集計: 金額の質問は summarize、monthly_totals、search_items で答える。カテゴリ別の税込額は totalWithTax。
- 予算: 「今月の食費はあといくら」は budget_status（集計と同じ税込額）。)txt";

// ---- register_receipts ----------------------------------------------------------------------

const std::string_view kRegisterTitle = "レシートを登録";

// The raw string needs its txt delimiter: the text has a closing parenthesis directly followed by
// a quote, in the 消費税(10%) example, which would end an undelimited literal there. The tax example
// follows the rule given for 外税: items of 8530 plus tax of 853 must equal a total and a payment
// amount of 9383. The run callback compares the batch size with MAX_REGISTER_BATCH, so the 50
// written here has to follow that constant.
const std::string_view kRegisterDescription =
    R"txt(レシート画像から構造化したデータを家計簿に登録する。複数枚を一度に送れ、一部だけ成功しても結果はレシートごとに返る（index、status、warnings、notices）。
画像から抽出するときは次の項目を必ず確認して埋める。任意の項目でも画像から読めるものはすべて埋める（省略すると後で集計・検索できない）:
- store.registrationNumber: インボイス登録番号。"T" と13桁の数字。"登録番号" の後などに、レシートの下部や店舗情報にある。
- items[].reducedTax: 軽減税率（8%）の品目は true。品名や価格の横の "*"・"〒"・"軽" の印か、末尾の "※軽減税率対象" で分かる。酒類以外の飲食料品と新聞は原則として軽減税率。
- transaction.dayOfWeek: 日付から計算し "月"〜"日" の1文字で。
- transaction.time: HH:MM（例 "14:54"）。
- items[].quantity: 複数購入は "× 2" や "2点" のように印字される。
- items[].category: 品名と店の種類から推定し、次から選ぶ。合うものがなければ意味の最も近いものを選ぶ。新しいカテゴリは避け、まず既存のカテゴリに当てはめる。
カテゴリ: "食費", "外食", "日用品", "嗜好品", "酒類", "雑貨", "書籍", "交通費", "医療", "家賃", "住宅ローン", "マンション管理費", "水道代", "電気代", "ガス代", "電話代", "教育費", "被服費", "駐車場代", "ガソリン代"。
"食費" はスーパー・コンビニなどで買って持ち帰る食料品。"外食" は飲食店・居酒屋・カフェでの店内飲食と、テイクアウト・デリバリー。"嗜好品" は菓子・スイーツ・たばこ・嗜好飲料。"酒類" は日本酒・ビール・サワー・チューハイなどすべてのアルコール（買った場所・飲んだ場所を問わない）。
taxStyle は "内税"（既定）か "外税":
- コンビニ・スーパーは通常、税込価格（"内税"）。ホームセンターや業務用の店は税抜価格で、最後に別の行 "消費税" がある（"外税"）。
- "外税" のレシートは taxStyle を "外税" にし、税の内訳を tax 配列で渡す（例 [{"rate": 10, "amount": 853, "taxableAmount": 8530}]。8%の食品と10%の日用品が混在すれば2要素）。
- "内税"（taxStyle が "内税" か省略）のレシートで渡した tax は合計チェックに使われず、警告 "tax_ignored_for_naizei" を出すだけで自動では消えない（品目の価格がすでに税込のため）。tax が消える（null で上書き）のは update_receipt で "外税" から "内税" に変えたときだけ。
- 消費税を品目として登録しない（"消費税(10%)" のような行）。そのための tax がある。
合計チェック: "内税" は "sum(items[].price × quantity) == total == payment.amount"、"外税" は "sum(items[].price × quantity) + sum(tax[].amount) == total == payment.amount"。不一致は警告になる: レシートを確認し直すか、allow_warnings=true で強制登録する。
重複: store.name、transaction.date、transaction.time、total が登録済みのレシートと同じなら重複として既存の id（existingId）を返す。再登録は不要。store.registrationNumber は店の特定に役立つが、それだけで同じ店とはしない（テナントは運営会社と番号を共有することがある。例: スーパーの中のドラッグストア）。番号が同じで store.name が違えば別の店として登録する。
createdAt（登録日時、ISO datetime、UTC）は読み取り専用: 登録時には渡さない。保存時に設定され、レシートの取得・一覧の結果に含まれる。
1回に50件まで。超えると status "error"、code "too_many_items" で何も登録されない（結果は1行で count が送った件数）。分割して送り直す。
status: "ok" は登録済み（id）。"warning" は警告のため登録されていない。"duplicate" は登録済み: 別の買い物とユーザーが認めたら separate_purchases にその index を入れて送り直す（itemsDiffer=true は品目が違う）。"error" は形式の誤り（error）。日付が未来（future_date）や1900年より前（implausible_date）なら年を読み直す。写真は登録後に attach_receipt_photo で添付する。)txt";

// Adjacent literals join without a separator, so the sentence runs on across the break. One
// element per receipt matters because status, warnings and duplicates are reported by element.
const std::string_view kRegisterReceiptsParam =
    "登録するレシートの配列。1枚の写真に複数レシートが写っている場合はそれぞれを個別の要素として"
    "配列に入れる。";

// Covers warnings such as a total that does not add up; a duplicate has its own way through,
// separate_purchases.
const std::string_view kRegisterAllowWarningsParam =
    "True なら合計不整合などの警告があっても登録する";

// The indexes refer to the receipts array of the same call. If only the duplicate is sent again,
// its index is its place in the new, shorter array and not the one reported before.
const std::string_view kSeparatePurchasesParam = "別の買い物とユーザーが認めた duplicate の index";

// ---- list_receipts --------------------------------------------------------------------------

const std::string_view kListTitle = "レシートを検索";

// Paging in numbers: with totalCount 45 and a limit of 20, the offsets 0, 20 and 40 return 20, 20
// and 5 receipts, and 40 + 5 reaches totalCount, so there is no further page. The last paragraph
// names delete_receipt and mark_reviewed, which the read-only copy below leaves out; other edits
// belong in both.
const std::string_view kListDescription =
    R"txt(レシートを新しい順に検索する。結果は常に receipts（レシートの配列）、totalCount（整数）、limit（整数）、offset を持つオブジェクト。receipts は該当なしなら空配列、あれば limit 件まで。totalCount は条件に合う実際の件数で limit より大きいことがある。totalCount が返した件数より大きければページングが必要: offset を増やして続きを取る。
概観は compact=true（1件を日付・時刻・店名・合計・支払い方法・品目数・hasPhoto に要約）、詳細は get_receipt。store は店名の部分一致（全角・半角・大文字小文字を区別しない）。
needs_review=true は要確認（登録時と同じ整合性の警告が今も出るもの、二重登録の可能性があるもの）だけを返し、各レシートに warnings と notices が付く（compact では notices は code と receiptId だけ）。直すか delete_receipt するか mark_reviewed すると外れる。)txt";

// The same without the tools a read-only server does not have.
const std::string_view kReadOnlyListDescription =
    R"txt(レシートを新しい順に検索する。結果は常に receipts（レシートの配列）、totalCount（整数）、limit（整数）、offset を持つオブジェクト。receipts は該当なしなら空配列、あれば limit 件まで。totalCount は条件に合う実際の件数で limit より大きいことがある。totalCount が返した件数より大きければページングが必要: offset を増やして続きを取る。
概観は compact=true（1件を日付・時刻・店名・合計・支払い方法・品目数・hasPhoto に要約）、詳細は get_receipt。store は店名の部分一致（全角・半角・大文字小文字を区別しない）。
needs_review=true は要確認（整合性の警告が出るもの、二重登録の可能性があるもの）だけを返し、各レシートに warnings と notices が付く（compact では notices は code と receiptId だけ）。)txt";

// The flag also changes the shape of the rows, since the receipts it selects carry warnings and
// notices.
const std::string_view kNeedsReviewParam = "true なら要確認のレシートだけを返す";

// A negative value asks for everything, so the input schema of list_receipts sets no lower bound
// for it, unlike for offset.
const std::string_view kListLimitParam = "返す件数の上限（負の数は全件）";

// Serves both ends of a period, date_from and date_to, in list_receipts and in summarize; the
// parameter names tell them apart.
const std::string_view kDateParam = "YYYY-MM-DD";
// The listing description adds that width and letter case are ignored in this match.
const std::string_view kStoreParam = "店舗名の部分一致";
// Exact means the whole stored value: クレジット is found by that word and not by a part of it.
const std::string_view kPaymentParam = "支払い方法の完全一致";
// Also search_items' paging parameter.
const std::string_view kOffsetParam = "先頭から飛ばす件数（次のページは offset + 返された件数）";
// A summary row gives the number of items and not the items themselves, so the details of one
// receipt take a get_receipt call.
const std::string_view kCompactParam = "true なら一覧用の要約で返す";

// ---- get_receipt ----------------------------------------------------------------------------

const std::string_view kGetTitle = "レシートを取得";

// Null stands for an unknown id as well as a deleted one; the message about the trash tells them
// apart. The etag links a read to a later change: passed back as expected_etag, it stops the
// change if the receipt was altered in between.
const std::string_view kGetDescription =
    "レシートIDでレシートを1件取得する（なければ null。削除したものはゴミ箱にあると答え、"
    "restore_receipt で戻せる）。今の内容のタグ etag も返す。update_receipt などの expected_etag "
    "に渡すと、読んだ後の変更を上書きしない。";

// Drops restore_receipt and expected_etag, which belong to the tools that change the book, but
// keeps the etag, since the answer carries it with either access.
const std::string_view kReadOnlyGetDescription =
    "レシートIDでレシートを1件取得する（なければ null。削除したものはゴミ箱にあると答える）。"
    "今の内容のタグ etag も返す。";

// ---- delete_receipt -------------------------------------------------------------------------

const std::string_view kDeleteTitle = "レシートを削除";

// A repeated delete ends in deleted: false with "not_found", and the text lets the model ignore
// that because the receipt is gone as wanted. After "precondition_failed" the answer holds the
// present receipt, so the model can decide again without another read.
const std::string_view kDeleteDescription =
    R"txt(レシートIDを指定してレシートを削除する。成功すると id と deleted: true、ないIDなら deleted: false と error（code "not_found"。冪等に扱うなら無視してよい）。
削除したレシートはゴミ箱に残り、restore_receipt で戻せる。
expected_etag を渡すと、その後に変更されていれば削除せず "precondition_failed" と今の etag・receipt を返す。)txt";

// ---- update_receipt -------------------------------------------------------------------------

const std::string_view kUpdateTitle = "レシートを修正";

// A tax change can show up twice, as the coarse "tax" pair and, when the receipt stays 外税, by rate
// in tax_changes. In the example the amount at rate 8 goes from 100 to 150, giving field "amount",
// old 100, new 150; a null field means that a whole rate came or went. Tax must come with a move
// to 外税 and disappears on the way back, as the 内税 total does not add it. The txt delimiter is
// needed here too, because of クレジット(VISA) before a quote.
const std::string_view kUpdateDescription =
    R"txt(既存のレシートの一部の項目を差分で更新する（削除して登録し直すより安い）。
結果: id、updated（真偽値）、warnings（配列）、diff（パス → [前, 後] のオブジェクト）、etag（更新後のタグ）。エラー時は id、updated: false、error（code、message）。
diff の読み方:
- 通常の項目はパス → [変更前の値, 変更後の値]（"items[2].price" など）。
- 外税のレシートで tax が変わると "tax" → [前の配列, 後の配列]（後方互換のための粗い diff）。
- tax_changes は任意: 外税のままで tax 配列が変わったときだけ付く。内税と外税を切り替えたときは付かず、粗い "tax" の組だけ。
- tax_changes は税率ごとの変更の配列（tax の要素は rate で対応付ける）。要素は rate（8 か 10）、field（"amount"、"taxableAmount" など）、old（前の値）、new（後の値）。
- 例: 値の変更は rate 8、field "amount"、old 100、new 150。税率の追加は rate 10、field null、old null、new がその税率の要素全体。税率の削除は rate 8、field null、old が要素全体、new null。field が null なら税率ごとの追加・削除で、old と new は要素全体。
値の制約（register_receipts と同じ）:
- payment.method: "現金", "クレジット", "PayPay", "Suica", "QUICPay", "その他"。VISA や Mastercard などのカードブランドは値に含めない（"クレジット(VISA)" は "literal_error" で拒否される）。
- transaction.dayOfWeek: "月", "火", "水", "木", "金", "土", "日"。
- taxStyle: "内税", "外税"。
- tax[].rate: 8, 10。
税区分の変更:
- 内税→外税の patch は同じ patch に tax が必要（なければ "tax_style_change_requires_tax"）。
- 外税→内税では tax が自動で消える。
- tax は配列なので常に全体で置き換わり、一部だけの更新はできない。
自動補正: transaction.date を変えて dayOfWeek を渡さなければ、曜日は新しい日付から計算し直される。両方を渡して食い違えば警告。
更新後のレシートを再検証する: 内税は "sum(items[].price × quantity) == total == payment.amount"、外税は "sum(items[].price × quantity) + sum(tax[].amount) == total == payment.amount"。自分以外のレシートとの重複も調べる。不一致は警告で返り、allow_warnings=true で強制できる。
createdAt（登録日時、ISO datetime、UTC）は読み取り専用: 更新では渡さない。patch に含めると "unknown_field" で拒否される（保存時だけが設定する項目）。
エラーコード: "not_found", "empty_patch", "unknown_field", "invalid_patch", "invalid_items_patch", "index_out_of_range", "duplicate_remove_index", "validation_error", "tax_required_for_gaizei", "duplicate_tax_rate", "invalid_tax_rate", "tax_style_change_requires_tax"。ほかに "precondition_failed"（expected_etag の後に変更されていた。今の etag と receipt を見て patch を作り直す）、"duplicate_receipt"（強制しても他のレシートと同じ店・日時・合計になる。何も変えない）。)txt";

const std::string_view kUpdateReceiptIdParam = "更新対象のレシートID";

// The JSON type of items selects the form: an array replaces the whole list, an object lists
// operations. To correct one price, {"update":[{"index":2,"fields":{"price":300}}]} leaves the
// other items alone, whereas an array would have to repeat them.
const std::string_view kUpdatePatchParam =
    R"txt(差分パッチ。指定したキーのみ更新される。store/transaction/payment はキー単位の部分マージ。items は (A) 配列で完全置換、または (B) {"update":[{"index":int,"fields":{...}}],"remove":[int],"add":[item]} 形式の操作。)txt";

// Does not reach "duplicate_receipt": by the tool description, an update that would match another
// receipt's store, time and total changes nothing even when forced.
const std::string_view kUpdateAllowWarningsParam =
    "True なら合計不整合などの警告があっても更新する";

// Shared by update_receipt, delete_receipt and mark_reviewed; without the argument the change is
// made unconditionally.
const std::string_view kExpectedEtagParam = "get_receipt の etag（変更されていたら何もしない）";

// ---- summarize ------------------------------------------------------------------------------

const std::string_view kSummarizeTitle = "支出を集計";

// The category identity in numbers: items of 8530, outside tax of 853 and a discount of 100 give
// an otherDifference of -100 and a receiptsTotal of 8530 + 853 - 100 = 9283. The plain category
// total lacks the outside tax, so the text points spending questions to totalWithTax.
const std::string_view kSummarizeDescription =
    R"txt(期間内の支出を group_by ごとに集計する。"store" は店ごと、"category" は品目のカテゴリ（items.category）ごと（税は加えない）、"payment" は支払い方法ごとの合計。ほかに "tax_rate" は税率（"8%"、"10%"）ごとの税込額で、tax（消費税）と qualifiedTotal（登録番号のある店の分）も付く。
結果: 成功すれば key（文字列）、total（整数）、count（整数）の配列（total の降順）。group_by が無効なら error（code "invalid_group_by" と message）。
"category" の total は印字された品目金額の和（内税の品目は税込、外税の品目は税抜）。totalWithTax は外税の消費税をそのレシートのカテゴリに税率ごとの金額比で配分して加えた税込額で、カテゴリ別の支出（「食費はいくら」）にはこれを使う。itemsTotal（品目の合計）、outsideTax（配分した外税の消費税）、otherDifference（値引きや品目と合計の差）、receiptsTotal（レシートの合計 = itemsTotal + outsideTax + otherDifference）も返す。
"tax_rate" のときは ratesTotal（税率ごとの total の和）、otherDifference、receiptsTotal（ratesTotal + otherDifference）も返す。
エラーコード: "invalid_group_by"（store、category、payment、tax_rate 以外の group_by）。)txt";

const std::string_view kGroupByParam = "store|category|payment";

// ---- mark_reviewed --------------------------------------------------------------------------

const std::string_view kMarkReviewedTitle = "確認済みにする";

// Separates the two outcomes of possible_duplicate. Two real purchases are settled by marking one
// of the pair, which clears both; one receipt stored twice needs delete_receipt, because a mark
// would keep both copies in the book. The mark holds until the content changes.
const std::string_view kMarkReviewedDescription =
    R"txt(要確認（list_receipts の needs_review=true）のレシートを、ユーザーが確かめたうえでそのまま残すときに確認済みにする。警告（ポイント払い・分割払いなど）や possible_duplicate の notices があっても、内容が変わるまで要確認から外れる。possible_duplicate は片方を確認済みにすると両方が外れる（別の買い物だった場合）。同じレシートの二重登録なら、確認済みにせず片方を delete_receipt で削除する。
結果: id、reviewed: true、etag。ないIDなら reviewed: false と error（code "not_found"）。expected_etag が今のレシートと合わなければ何もせず error（code "precondition_failed"）、etag、receipt。)txt";

// ---- attach_receipt_photo -------------------------------------------------------------------

const std::string_view kAttachTitle = "レシートの写真を添付";

// The photo comes by path or by data, and giving both or neither is a "validation_error". A photo
// that shows two receipts takes two calls with the same photo and a different bbox each. Leaving
// bbox out keeps the stored one, so it is not a way to clear it.
const std::string_view kAttachDescription =
    R"txt(登録済みのレシートに元の写真（JPEG・PNG・WebP・HEIC、20 MiB まで。種類は中身で判定）を添付する。写真は家計簿の写真フォルダにコピーされ、source.image がそれを指す。写真は path（このマシン上の .. を含まない絶対パス）か、data（base64。"data:image/jpeg;base64," のような前置きは付けても付けなくてもよい）と media_type のどちらか一方で渡す。チャットに貼られた写真のようにパスがないときは data を使う。
1枚の写真に複数のレシートが写っているときは、レシートごとに同じ写真で呼び、それぞれの bbox を指定する。bbox は上向きに直した写真のピクセルで、写真の内側に収める。省略すると保存済みの bbox と detection_id が残る。
結果は update_receipt と同じ形で etag も付く（警告があっても添付する）。error の code: "not_found"、"unreadable"、"not_an_image"、"too_large"、"media_type_mismatch"、"validation_error"（bbox が写真の外、path と data の指定が不正）。)txt";

const std::string_view kAttachReceiptIdParam = "写真を添付するレシートの id";
// The path is on the machine that runs the server; a photo pasted into a chat has none and goes
// through data.
const std::string_view kAttachPathParam = "写真ファイルの絶対パス";
const std::string_view kAttachDataParam = "写真のバイト列（base64）";
// The type may stand in either place: a prefix such as data:image/jpeg;base64, in data makes this
// parameter unnecessary, while bare base64 needs it.
const std::string_view kAttachMediaTypeParam =
    "data の種類: image/jpeg, image/png, image/webp, image/heic（data の前置きにあれば省略可）";
// Counted in pixels of the upright photo and kept inside it. For a photo 3000 wide and 4000 high,
// [1500, 0, 1500, 4000] just fits, while [1600, 0, 1500, 4000] would end at 3100 and is outside.
const std::string_view kAttachBboxParam = "写真上でこのレシートが写っている範囲 [x, y, w, h]";
// Like bbox, it keeps its stored value when omitted.
const std::string_view kAttachDetectionIdParam = "写真の中でこのレシートを指す検出 id";

// ---- get_receipt_photo ----------------------------------------------------------------------

const std::string_view kPhotoTitle = "レシートの写真を見る";

// The returned format can differ from the stored one: a HEIC or WebP original comes back as JPEG,
// so the original's type and size are reported beside the image.
const std::string_view kPhotoDescription =
    R"txt(レシートの写真を上向きに直した画像（JPEG、元が PNG なら PNG）で返す。要確認のレシートなどの読み取りを写真と見比べて確かめ直すときに使う。crop_to_bbox=true で source.bbox の範囲だけを返す。元の写真の種類と大きさも返す。error の code: "not_found"、"no_photo"、"undecodable"。)txt";

const std::string_view kPhotoMaxSideParam = "長辺の最大ピクセル数";

}  // namespace norimo::mcp::texts
