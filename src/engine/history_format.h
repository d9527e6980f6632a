#pragma once
#include <string>

#include "settings/settings_file.h"

namespace mirla {

// One history row in the file's writing form, its CR LF included: members in their order, ", " between
// members, ": " after each name, UTF-8 as itself, "ts" (and every other fractional number) in the
// shortest form that reads back as the same double, never with an exponent and always with a digit
// after the point.
std::string history_line(const Json& row);

// The shortest decimal form of `value` that reads back as the same double, without exponent, with at
// least one digit after the point ("1.0", "1766231234.5678").
std::string shortest_decimal(double value);

}  // namespace mirla
