// How messages show raw JSON values inside their text.
//
// Value notation: null as None, booleans as True/False, integers in decimal, other numbers in
// the shortest form that reads back as the same double (at least one digit after the point;
// exponent form from 1e16 upwards and below 1e-4), strings quoted ('...' unless the text holds
// a single quote and no double quote) with non-printable characters escaped (\n, \t, \xNN,
// \uNNNN, \UNNNNNNNN), arrays as [a, b] and objects as {key: value, ...}.
// Plain notation: the same, except that a string standing by itself is shown bare.
//
// Pure functions; any thread.
#pragma once

#include <string>

#include "norimo/models.h"

namespace norimo {

std::string value_notation(const Json& value);
std::string plain_notation(const Json& value);

// Whether a code point is shown as itself inside a quoted string (Unicode categories other
// than Cc, Cf, Cs, Co, Cn, Zl, Zp and Zs, plus the ASCII space).
bool is_printable(char32_t code_point);

}  // namespace norimo
