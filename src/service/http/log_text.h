#pragma once
#include <string>
#include <string_view>

namespace mirla::service {

// `text` as one log line can carry it: control bytes (line ends, terminal escapes) and the backslash are
// written as \xNN, so that what a client sends can neither start a forged line nor steer the terminal.
std::string log_safe(std::string_view text);

}  // namespace mirla::service
