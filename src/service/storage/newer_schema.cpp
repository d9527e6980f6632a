/*
 * Builds the Dutch refusal given when a database's schema version is higher than the number of
 * migrations this service knows.
 */
#include "service/storage/newer_schema.h"

namespace mirla::service {

std::string newer_schema_refusal(const std::string& engine, std::int64_t found, std::size_t known) {
    return engine + ": de database heeft schemaversie " + std::to_string(found) +
           ", deze mirla-service kent er tot " + std::to_string(known) +
           "; start de nieuwere mirla-service die de database bijwerkte";
}

}  // namespace mirla::service
