/*
 * Builds the JSON values that tell a caller about a failure: the envelope builder wraps what the
 * object builder returns, while the busy answer first adds a retry delay to the error object and
 * so wraps it itself.
 */
#include "norimo/model/errors.h"

#include <utility>

namespace norimo {

Json error_object(std::string code, std::string message) {
  Json error = Json::object();
  error["code"] = std::move(code);
  error["message"] = std::move(message);
  return error;
}

Json error_envelope(std::string code, std::string message) {
  Json envelope = Json::object();
  envelope["error"] = error_object(std::move(code), std::move(message));
  return envelope;
}

// The id goes into the text exactly as received.
std::string receipt_not_found_message(const std::string& receipt_id) {
  return "receipt " + receipt_id + " が見つかりません";
}

Json database_busy_envelope() {
  Json error = error_object(
      "database_busy",
      "レシート帳が他の処理（書き出しや別の "
      "norimo）で使用中のため、今回の操作は行われませんでした。"
      "数秒おいてから同じ操作をもう一度行ってください（登録済みのレシートは重複として扱われるので、"
      "繰り返しても二重には登録されません）。");
  error["retryAfterSeconds"] = DATABASE_BUSY_RETRY_SECONDS;
  return Json{{"error", std::move(error)}};
}

}  // namespace norimo
