#pragma once
#include <memory>
#include <string>

#include "service/storage/storage.h"

namespace mirla::service {

// A postgresql:// (or postgres://) URL opens the PostgreSQL engine; anything else names a SQLite file,
// whose folder is created (readable by the user only) when missing. Throws StorageError.
std::unique_ptr<Storage> open_storage(const std::string& target);

}  // namespace mirla::service
