#pragma once
#include <optional>
#include <string>

namespace mirla {

// One variable of the process environment as UTF-8: none when absent, the (possibly empty) value when
// present. Never fails.
std::optional<std::string> environment_variable(const std::string& name);

}  // namespace mirla
