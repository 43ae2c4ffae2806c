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

std::string receipt_not_found_message(const std::string& receipt_id) {
  return "receipt " + receipt_id + " が見つかりません";
}

}  // namespace norimo
