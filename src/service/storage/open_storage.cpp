/*
 * Picks the storage engine from the start of the target string and, for a SQLite file, prepares
 * its folder first.
 */
#include "service/storage/open_storage.h"

#include <filesystem>
#include <system_error>

#include "service/storage/postgres/postgres_storage.h"
#include "service/storage/sqlite/sqlite_storage.h"

namespace mirla::service {

std::unique_ptr<Storage> open_storage(const std::string& target) {
    // rfind at position 0 matches only at the start.
    if (target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0)
        return open_postgres_storage(target);
    const std::filesystem::path file(target);
    // A bare file name has no parent path, and a folder that exists keeps its permissions.
    if (file.has_parent_path() && !std::filesystem::exists(file.parent_path())) {
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec)
            throw StorageError("kan de map " + file.parent_path().string() + " niet maken: " + ec.message());
        std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
    }
    return open_sqlite_storage(file);
}

}  // namespace mirla::service
