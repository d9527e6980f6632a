#pragma once
#include <filesystem>

namespace mirla::service {

// Makes the database file readable and writable by its owner only, creating it when absent, and narrows a
// -wal, -shm or -journal file left beside it. Throws StorageError when the file cannot be made or narrowed.
void keep_database_private(const std::filesystem::path& file);

}  // namespace mirla::service
