#pragma once
#include <string_view>
#include <vector>

namespace mirla::service {

// The schema's versions in order, the same tables as the SQLite engine's in PostgreSQL's dialect.
const std::vector<std::string_view>& postgres_migrations();

}  // namespace mirla::service
