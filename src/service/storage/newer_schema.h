#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace mirla::service {

// Why an instance refuses a database that a newer service has migrated: an older one would read tables it
// does not know the meaning of, and write rows the newer one does not expect.
std::string newer_schema_refusal(const std::string& engine, std::int64_t found, std::size_t known);

}  // namespace mirla::service
