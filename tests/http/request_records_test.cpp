/*
 * Tests the checks that turn request bodies and query parameters into typed values or into a
 * Refusal. Most tests are tables: each row holds an input and either the expected value or the
 * expected refusal. A check returns a variant, which refusal_of reads without throwing even when
 * the input was accepted. The record tests share expect_cases for accepting and refusing, then
 * look into the built request on their own.
 */
#include "http/request_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norimo::http {
namespace {

// For an accepted input this gives a fallback whose kind and empty member match no refusal
// expected here, so the comparison fails with a readable message instead of throwing. The fallback
// is static because a reference is returned; otherwise the reference points into the argument,
// which must outlive it.
template <class T>
const Refusal& refusal_of(const Checked<T>& checked) {
  static const Refusal none{RefusalKind::InternalError, "accepted", ""};
  const auto* refusal = std::get_if<Refusal>(&checked);
  return refusal != nullptr ? *refusal : none;
}

struct BodyCase {
  std::string name;
  std::string content_type;
  std::string body;
  // No value means the body is accepted.
  std::optional<RefusalKind> refused;
};

// The media type counts even when the body is a valid object: a browser form on another site can
// post text/plain or url-encoded data without a preflight request. Text that does not parse is
// MalformedBody, whereas an empty body and valid JSON other than an object are InvalidRequest.
TEST(JsonBody, AcceptsOnlyAJsonObjectSentAsJson) {
  const std::vector<BodyCase> cases = {
      {"plain json", "application/json", "{}", std::nullopt},
      {"charset and case", "Application/JSON; charset=utf-8", R"({"a":1})", std::nullopt},
      {"structured suffix", "application/merge-patch+json", "{}", std::nullopt},
      {"empty body", "application/json", "", RefusalKind::InvalidRequest},
      {"no media type", "", "{}", RefusalKind::UnsupportedMediaType},
      {"text/plain (a cross-site form)", "text/plain", "{}", RefusalKind::UnsupportedMediaType},
      {"url-encoded form", "application/x-www-form-urlencoded", "{}",
       RefusalKind::UnsupportedMediaType},
      {"not json", "application/json", "{receipts:", RefusalKind::MalformedBody},
      {"an array", "application/json", "[]", RefusalKind::InvalidRequest},
      {"null", "application/json", "null", RefusalKind::InvalidRequest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = parse_json_object_body(c.content_type, c.body);
    if (c.refused) {
      EXPECT_EQ(refusal_of(checked).kind, *c.refused);
    } else {
      EXPECT_TRUE(std::holds_alternative<Json>(checked));
    }
  }
}

// The whole text must be the number, so 5x and a leading blank are refused. 9223372036854775807 is
// the largest value accepted; one more is refused, not clamped or wrapped.
TEST(Parameters, IntegersAreOptionallySignedDecimalDigitsWithin64Bits) {
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"0", 0},
      {"50", 50},
      {"-1", -1},
      {"9223372036854775807", INT64_MAX},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"5x", std::nullopt},
      {"1.5", std::nullopt},
      {" 5", std::nullopt},
      {"+5", std::nullopt},
      {"-", std::nullopt},
      {"9223372036854775808", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    // The quotes make the empty text and the leading blank visible in a failure.
    SCOPED_TRACE("'" + text + "'");
    const auto checked = parse_integer_parameter("limit", text);
    if (expected) {
      // Must be an ASSERT, since std::get throws when the variant holds a Refusal.
      ASSERT_TRUE(std::holds_alternative<std::int64_t>(checked));
      EXPECT_EQ(std::get<std::int64_t>(checked), *expected);
    } else {
      EXPECT_EQ(refusal_of(checked).kind, RefusalKind::InvalidRequest);
      EXPECT_EQ(refusal_of(checked).member, "limit");
    }
  }
}

TEST(Parameters, BooleansAcceptTheUsualWordsInAnyCase) {
  const std::vector<std::pair<std::string, std::optional<bool>>> cases = {
      {"true", true},          {"True", true},     {"1", true},
      {"yes", true},           {"on", true},       {"false", false},
      {"FALSE", false},        {"0", false},       {"no", false},
      {"off", false},          {"", std::nullopt}, {"2", std::nullopt},
      {"maybe", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE("'" + text + "'");
    const auto checked = parse_boolean_parameter("allowWarnings", text);
    if (expected) {
      ASSERT_TRUE(std::holds_alternative<bool>(checked));
      EXPECT_EQ(std::get<bool>(checked), *expected);
    } else {
      // The member alone is enough to tell a refusal, because the fallback of refusal_of has an
      // empty one.
      EXPECT_EQ(refusal_of(checked).member, "allowWarnings");
    }
  }
}

struct RecordCase {
  std::string body;
  // Otherwise the path the refusal must name, with array positions counted from 0, as in
  // receipts[1].
  std::string member;  // empty: accepted
};

// A template because each check returns a variant of a different request type. Bodies must be
// valid JSON, as Json::parse throws here on anything else.
template <class Check>
void expect_cases(Check check, const std::vector<RecordCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto checked = check(Json::parse(c.body));
    if (c.member.empty()) {
      EXPECT_FALSE(std::holds_alternative<Refusal>(checked)) << refusal_of(checked).message;
    } else {
      EXPECT_EQ(refusal_of(checked).kind, RefusalKind::InvalidRequest);
      EXPECT_EQ(refusal_of(checked).member, c.member);
    }
  }
}

// Receipts need only be objects at this stage; their content is not examined. Null is not taken as
// absent: it is refused for both members.
TEST(Records, RegisterReceiptsRequest) {
  expect_cases(check_register_receipts_request,
               {{"{}", ""},
                {R"({"receipts": [{}, {"any": ["thing"]}], "allowWarnings": true})", ""},
                {R"({"allow_warnings": true})", "allow_warnings"},
                {R"({"receipts": {}})", "receipts"},
                {R"({"receipts": null})", "receipts"},
                {R"({"receipts": [{}, "a string"]})", "receipts[1]"},
                {R"({"allowWarnings": 1})", "allowWarnings"},
                {R"({"allowWarnings": null})", "allowWarnings"}});

  // Absent members get defaults: an empty array, not null, and no allowance for warnings.
  const auto checked = check_register_receipts_request(Json::parse("{}"));
  const auto& request = std::get<RegisterReceiptsRequest>(checked);
  EXPECT_EQ(request.receipts, Json::array());
  EXPECT_FALSE(request.allow_warnings);
}

TEST(Records, UpdateReceiptRequest) {
  expect_cases(check_update_receipt_request,
               {{"{}", ""},
                {R"({"patch": {"total": "not examined"}, "allowWarnings": false})", ""},
                {R"({"patch": null})", "patch"},
                {R"({"patch": []})", "patch"},
                {R"({"patch": {}, "id": "rcpt_x"})", "id"}});
  // A null inside the patch must survive the check, although a null patch is refused.
  const auto checked = check_update_receipt_request(Json::parse(R"({"patch": {"note": null}})"));
  EXPECT_EQ(std::get<UpdateReceiptRequest>(checked).patch, Json::parse(R"({"note": null})"));
}

// The id must be a JSON integer that fits a signed 64-bit number: 3.0 is refused although its
// value is whole, and so is 18446744073709551615, which would wrap to -1. The sign is not checked,
// so -2 passes.
TEST(Records, MergeStoreRequest) {
  expect_cases(check_merge_store_request, {{R"({"into": 3})", ""},
                                           {"{}", "into"},
                                           {R"({"into": "3"})", "into"},
                                           {R"({"into": 3.0})", "into"},
                                           {R"({"into": null})", "into"},
                                           {R"({"into": 18446744073709551615})", "into"},
                                           {R"({"into": 3, "from": 4})", "from"}});
  EXPECT_EQ(
      std::get<MergeStoreRequest>(check_merge_store_request(Json::parse(R"({"into": -2})"))).into,
      -2);
}

// Either spelling of the registration number is accepted alone; with both present, the second
// spelling is the one refused.
TEST(Records, UpdateStoreRequestKeepsAbsentAndNullApartAndRenamesTheSecondName) {
  expect_cases(
      check_update_store_request,
      {{"{}", ""},
       {R"({"name": "A", "address": null, "phone": "03", "registrationNumber": null})", ""},
       {R"({"name": 5})", "name"},
       {R"({"fax": "03"})", "fax"},
       {R"({"registrationNumber": "T1", "registration_number": "T2"})", "registration_number"}});

  const auto checked = check_update_store_request(
      Json::parse(R"({"registration_number": "T1234567890123", "address": null})"));
  // Comparing the text also pins the member order: the renamed member keeps its place before
  // address, and the null stays in.
  EXPECT_EQ(std::get<UpdateStoreRequest>(checked).store_patch.dump(),
            R"({"registrationNumber":"T1234567890123","address":null})");
  EXPECT_EQ(std::get<UpdateStoreRequest>(check_update_store_request(Json::object())).store_patch,
            Json::object());
}

// Unlike in the register request, a null version, exportedAt or allowWarnings counts as absent.
TEST(Records, ImportJsonRequestBuildsTheEnvelope) {
  expect_cases(check_import_json_request,
               {{"{}", ""},
                {R"({"version": null, "exportedAt": null, "allowWarnings": null})", ""},
                {R"({"version": 1})", "version"},
                {R"({"exportedAt": 20240101})", "exportedAt"},
                {R"({"allowWarnings": "yes"})", "allowWarnings"},
                {R"({"receipts": [1]})", "receipts[0]"},
                {R"({"extra": true})", "extra"}});

  struct EnvelopeCase {
    std::string body;
    std::string envelope;
    // Keeps an explicit false apart from a flag that is absent or null.
    std::optional<bool> allow;
  };
  // The envelope has a fixed member order whatever order was sent. Version and receipts are
  // present even when not given, as null and an empty array, while exportedAt and allowWarnings
  // are left out.
  const std::vector<EnvelopeCase> cases = {
      {"{}", R"({"version":null,"receipts":[]})", std::nullopt},
      {R"({"allowWarnings": null, "exportedAt": null, "version": "1"})",
       R"({"version":"1","receipts":[]})", std::nullopt},
      {R"({"allowWarnings": false, "receipts": [{"a": 1}], "exportedAt": "2025-01-01T00:00:00Z",
          "version": "1"})",
       R"({"version":"1","receipts":[{"a":1}],"exportedAt":"2025-01-01T00:00:00Z","allowWarnings":false})",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto checked = check_import_json_request(Json::parse(c.body));
    const auto& request = std::get<ImportJsonRequest>(checked);
    EXPECT_EQ(request.envelope.dump(), c.envelope);
    EXPECT_EQ(request.allow_warnings, c.allow);
  }
}

TEST(Refusals, BodiesAreErrorEnvelopesNamingTheMember) {
  const Json body =
      refusal_body(Refusal{RefusalKind::InvalidRequest, "'patch' must be a JSON object", "patch"});
  EXPECT_EQ(body.dump(),
            R"({"error":{"code":"invalid_request","message":"'patch' must be a JSON object",)"
            R"("member":"patch"}})");
}

}  // namespace
}  // namespace norimo::http
