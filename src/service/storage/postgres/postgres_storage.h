#pragma once
#include <memory>
#include <string>

#include "service/storage/storage.h"

namespace mirla::service {

// The team engine: a PostgreSQL database shared by any number of service instances, migrated on open
// under an advisory lock. Throws StorageError when the server cannot be reached or migrated.
std::unique_ptr<Storage> open_postgres_storage(const std::string& url);

}  // namespace mirla::service
