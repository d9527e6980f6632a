#pragma once
#include <string_view>
#include <vector>

namespace mirla::service {

// The schema's versions in order: version n is reached by running entry n-1 on version n-1.
const std::vector<std::string_view>& sqlite_migrations();

}  // namespace mirla::service
