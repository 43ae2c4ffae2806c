// The vocabulary that teaches the assistant to read receipts: texts the tool descriptions quote
// exactly (in double quotes, in this order) and the parameter descriptions sent word for word.
// A shorter listing must never lose them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcp/server.h"
#include "mcp/tool_table.h"

namespace norimo::mcp {
namespace {

// Both equations are shared by the register_receipts and update_receipt rows below, so the two
// descriptions must write them identically, down to the spaces and the × sign. This one leaves tax
// out of the sum; the next adds the tax amounts before comparing with the total.
const std::string kNaizeiCheck = "sum(items[].price × quantity) == total == payment.amount";
const std::string kGaizeiCheck =
    "sum(items[].price × quantity) + sum(tax[].amount) == total == payment.amount";

// Quoted as the description writes them: in double quotes.
std::vector<std::string> quoted(const std::vector<std::string>& texts) {
  // The quotes are part of the text searched for. They keep a short entry such as T or 日 from
  // matching a letter inside some other word.
  std::vector<std::string> result;
  for (const std::string& text : texts) result.push_back("\"" + text + "\"");
  return result;
}

// One tool and the texts its description must contain. An empty list asks only that the full
// listing has the tool.
struct DescriptionCase {
  const char* tool;
  std::vector<std::string> texts;  // in the order the description must give them
};

const std::vector<DescriptionCase>& description_cases() {
  // Repeated entries are deliberate parts of the sequence: each one demands a further occurrence
  // after the text before it. In update_receipt, "unknown_field" has to appear once before
  // "not_found" and again after "empty_patch". Dropping or moving a quoted word in a description
  // therefore means changing its row here as well.
  static const std::vector<DescriptionCase> cases = {
      {"register_receipts", quoted({"T",
                                    "登録番号",
                                    "*",
                                    "〒",
                                    "軽",
                                    "※軽減税率対象",
                                    "月",
                                    "日",
                                    "14:54",
                                    "× 2",
                                    "2点",
                                    "食費",
                                    "外食",
                                    "日用品",
                                    "嗜好品",
                                    "酒類",
                                    "雑貨",
                                    "書籍",
                                    "交通費",
                                    "医療",
                                    "家賃",
                                    "住宅ローン",
                                    "マンション管理費",
                                    "水道代",
                                    "電気代",
                                    "ガス代",
                                    "電話代",
                                    "教育費",
                                    "被服費",
                                    "駐車場代",
                                    "ガソリン代",
                                    "食費",
                                    "外食",
                                    "嗜好品",
                                    "酒類",
                                    "内税",
                                    "外税",
                                    "内税",
                                    "消費税",
                                    "外税",
                                    "外税",
                                    "外税",
                                    "内税",
                                    "内税",
                                    "tax_ignored_for_naizei",
                                    "外税",
                                    "内税",
                                    "消費税(10%)",
                                    "内税",
                                    kNaizeiCheck,
                                    "外税",
                                    kGaizeiCheck,
                                    "error",
                                    "too_many_items"})},
      {"list_receipts", {}},
      {"get_receipt", {}},
      {"delete_receipt", quoted({"not_found"})},
      {"update_receipt", quoted({"tax",
                                 "amount",
                                 "taxableAmount",
                                 "amount",
                                 "現金",
                                 "クレジット",
                                 "PayPay",
                                 "Suica",
                                 "QUICPay",
                                 "その他",
                                 "クレジット(VISA)",
                                 "literal_error",
                                 "月",
                                 "火",
                                 "水",
                                 "木",
                                 "金",
                                 "土",
                                 "日",
                                 "内税",
                                 "外税",
                                 "tax_style_change_requires_tax",
                                 kNaizeiCheck,
                                 kGaizeiCheck,
                                 "unknown_field",
                                 "not_found",
                                 "empty_patch",
                                 "unknown_field",
                                 "invalid_patch",
                                 "invalid_items_patch",
                                 "index_out_of_range",
                                 "duplicate_remove_index",
                                 "validation_error",
                                 "tax_required_for_gaizei",
                                 "duplicate_tax_rate",
                                 "invalid_tax_rate",
                                 "tax_style_change_requires_tax"})},
      {"summarize",
       quoted({"store", "category", "payment", "invalid_group_by", "invalid_group_by"})},
  };
  return cases;
}

// One parameter whose description is compared in full, unlike the tool descriptions, which may
// have other wording between the quoted texts.
struct ParameterCase {
  const char* tool;
  const char* parameter;
  const char* description;  // the whole text
};

// Adjacent literals join without a separator, so the "receipts" text is one unbroken sentence
// pair. The group_by text is fixed at store|category|payment; a grouping added later has to be
// named in double quotes in the description of summarize, which the tool table test accepts as
// well.
const std::vector<ParameterCase> kParameterCases = {
    {"register_receipts", "receipts",
     "登録するレシートの配列。1枚の写真に複数レシートが写っている場合はそれぞれを個別の要素として"
     "配列に入れる。"},
    {"register_receipts", "allow_warnings", "True なら合計不整合などの警告があっても登録する"},
    {"list_receipts", "date_from", "YYYY-MM-DD"},
    {"list_receipts", "date_to", "YYYY-MM-DD"},
    {"list_receipts", "store", "店舗名の部分一致"},
    {"list_receipts", "payment", "支払い方法の完全一致"},
    {"update_receipt", "receipt_id", "更新対象のレシートID"},
    {"update_receipt", "patch",
     R"(差分パッチ。指定したキーのみ更新される。store/transaction/payment はキー単位の部分マージ。items は (A) 配列で完全置換、または (B) {"update":[{"index":int,"fields":{...}}],"remove":[int],"add":[item]} 形式の操作。)"},
    {"update_receipt", "allow_warnings", "True なら合計不整合などの警告があっても更新する"},
    {"summarize", "date_from", "YYYY-MM-DD"},
    {"summarize", "date_to", "YYYY-MM-DD"},
    {"summarize", "group_by", "store|category|payment"},
};

// The tools of a listing by name.
Json tools_by_name(ToolAccess access) {
  // Indexes the listing so the tests can look a tool up by name and ask whether a mode has it. The
  // order of the tools plays no part here.
  Json by_name = Json::object();
  // The parsed listing is kept in a variable because the loop walks a reference into it. This text
  // holds "tools" at its top level, without the "result" wrapper of a server reply.
  const Json listing = Json::parse(prepared_listing(access));
  for (const Json& tool : listing.at("tools")) {
    by_name[tool.at("name").get<std::string>()] = tool;
  }
  return by_name;
}

// Walks each description once from left to right, looking for every text only after the end of the
// one before. That single pass checks presence, order and repetition together.
TEST(ToolTextsTest, DescriptionsKeepTheQuotedVocabularyInItsOrder) {
  for (const ToolAccess access : {ToolAccess::All, ToolAccess::ReadOnly}) {
    const Json tools = tools_by_name(access);
    for (const DescriptionCase& c : description_cases()) {
      SCOPED_TRACE(std::string(c.tool) + (access == ToolAccess::All ? "" : " (read-only)"));
      // A tool may be absent only from the read-only listing; absence from the full one is
      // recorded as a failure. Either way there is no description to search, so the loop moves on.
      if (!tools.contains(c.tool)) {
        EXPECT_EQ(access, ToolAccess::ReadOnly) << "no tool " << c.tool;
        continue;
      }
      const std::string description = tools[c.tool].at("description");
      // Starts again at 0 for each tool.
      std::size_t from = 0;
      for (const std::string& text : c.texts) {
        const auto at = description.find(text, from);
        // Has to be an assertion that stops the test: with npos the sum below would wrap round to
        // a small offset and the search would go on from a meaningless place. The remaining tools
        // and modes are then not checked in that run.
        ASSERT_NE(at, std::string::npos)
            << text << " is missing after character " << from << " of:\n"
            << description;
        // Continues behind the match, counted in bytes. "not_found" with its quotes is 11 bytes
        // long, so a match at 40 moves the search to 51.
        from = at + text.size();
      }
    }
  }
}

TEST(ToolTextsTest, ParameterDescriptionsAreSentWordForWord) {
  for (const ToolAccess access : {ToolAccess::All, ToolAccess::ReadOnly}) {
    const Json tools = tools_by_name(access);
    for (const ParameterCase& c : kParameterCases) {
      SCOPED_TRACE(std::string(c.tool) + "." + c.parameter);
      // A tool missing here is passed over silently, since the test above already reports one that
      // the full listing lacks.
      if (!tools.contains(c.tool)) continue;
      EXPECT_EQ(tools[c.tool]["inputSchema"]["properties"][c.parameter]["description"],
                c.description);
    }
  }
}

// A read-only server is told only of the tools it has, in its instructions and in every text of
// its listing.
TEST(ToolTextsTest, TheReadOnlyTextsNameOnlyToolsTheReadOnlyServerHas) {
  const Json all = tools_by_name(ToolAccess::All);
  const Json read_only = tools_by_name(ToolAccess::ReadOnly);
  // Searched as raw text, so tool names, descriptions and parameter texts are all covered at once.
  const std::string listing(prepared_listing(ToolAccess::ReadOnly));
  const std::string instructions(server_instructions(ToolAccess::ReadOnly));
  // The full listing supplies the names. A tool the read-only server has must be mentioned in its
  // instructions; any other must appear neither there nor in the listing.
  for (const auto& [name, tool] : all.items()) {
    if (read_only.contains(name)) {
      EXPECT_NE(instructions.find(name), std::string::npos) << name;
      continue;
    }
    SCOPED_TRACE(name);
    // This is a plain substring search, so the name of a withheld tool may not occur even as part
    // of a longer word.
    EXPECT_EQ(listing.find(name), std::string::npos);
    EXPECT_EQ(instructions.find(name), std::string::npos);
  }
  // The full server's instructions name only tools it has.
  const std::string full(server_instructions(ToolAccess::All));
  // These names are listed by hand, so renaming one of the tools means changing it here too.
  for (const char* name : {"register_receipts", "update_receipt", "restore_receipt"}) {
    EXPECT_NE(full.find(name), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace norimo::mcp
