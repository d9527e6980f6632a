#include "platform/environment.h"

#include <cstdlib>

namespace mirla {

std::optional<std::string> environment_variable(const std::string& name) {
    if (const char* v = std::getenv(name.c_str())) return std::string(v);
    return std::nullopt;
}

}  // namespace mirla
