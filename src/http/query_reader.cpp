/*
 * Reads query parameters one at a time and turns the first bad one into the response. Each typed
 * read fetches the text, hands it to the matching parser and passes the outcome through
 * value_or_refusal, which writes the answer through refuse. The refused_ flag is shared by these
 * reads: once set, they return their fallback or nothing without parsing, so a handler can read
 * several parameters in a row and test refused() once. The plain text read ignores the flag.
 */
#include "http/query_reader.h"

#include <httplib.h>

#include <variant>

#include "http/request_records.h"

namespace norimo::http {
namespace {

// The value of a checked parse, or nothing after refusing.
template <class T>
std::optional<T> value_or_refusal(Checked<T> checked, QueryReader& reader) {
  if (const auto* refusal = std::get_if<Refusal>(&checked)) {
    reader.refuse(*refusal);
    return std::nullopt;
  }
  return std::move(std::get<T>(checked));
}

}  // namespace

std::optional<std::string> QueryReader::text(const char* name) const {
  return query_text(req_, name);
}

std::optional<std::string> QueryReader::date(const char* name) {
  const auto given = text(name);
  if (refused_ || !given) return std::nullopt;
  // Two layers of optional collapse here: the outer is empty after a refusal, the inner for an
  // empty text. Only refused() tells them apart.
  return value_or_refusal(parse_date_parameter(name, *given), *this).value_or(std::nullopt);
}

std::int64_t QueryReader::integer(const char* name, std::int64_t fallback, std::int64_t minimum,
                                  std::optional<std::int64_t> maximum) {
  const auto given = text(name);
  if (refused_ || !given) return fallback;
  // The bounds apply only to text that was sent; the fallback is returned unchecked.
  return value_or_refusal(parse_integer_parameter_within(name, *given, minimum, maximum), *this)
      .value_or(fallback);
}

std::optional<std::int64_t> QueryReader::optional_integer(const char* name) {
  const auto given = text(name);
  if (refused_ || !given) return std::nullopt;
  return value_or_refusal(parse_integer_parameter(name, *given), *this);
}

bool QueryReader::boolean(const char* name, bool fallback) {
  const auto given = text(name);
  if (refused_ || !given) return fallback;
  return value_or_refusal(parse_boolean_parameter(name, *given), *this).value_or(fallback);
}

std::optional<std::int64_t> QueryReader::amount(const char* name) {
  const auto given = text(name);
  if (refused_ || !given) return std::nullopt;
  return value_or_refusal(parse_amount_parameter(name, *given), *this).value_or(std::nullopt);
}

void QueryReader::refuse(const Refusal& refusal) {
  if (refused_) return;
  answer_refusal(res_, refusal);
  refused_ = true;
}

}  // namespace norimo::http
