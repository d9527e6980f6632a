#pragma once
#include <filesystem>
#include <memory>

#include "service/storage/storage.h"

namespace mirla::service {

// The embedded engine: one SQLite file in WAL mode, migrated on open. Throws StorageError when the file
// cannot be opened or migrated.
std::unique_ptr<Storage> open_sqlite_storage(const std::filesystem::path& file);

}  // namespace mirla::service
