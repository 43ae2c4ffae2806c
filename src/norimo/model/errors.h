// How every layer reports a domain failure as a value. An error object is
// {"code": <snake_case word>, "message": <text, mostly Japanese>}; an error envelope is an object
// whose only member "error" holds one, answered in place of a result. Pure; any thread.
#pragma once

#include <string>

#include "norimo/model/models.h"

namespace norimo {

Json error_object(std::string code, std::string message);
Json error_envelope(std::string code, std::string message);

// What a caller is told when the book stayed locked by another program beyond the busy wait
// (StorageError::busy()): {"error": {"code": "database_busy", "message", "retryAfterSeconds"}}.
// Nothing was written by the failed call; the same call may simply be made again.
inline constexpr int DATABASE_BUSY_RETRY_SECONDS = 5;
Json database_busy_envelope();

// The message shared by every "receipt <id> not found" answer.
std::string receipt_not_found_message(const std::string& receipt_id);

}  // namespace norimo
