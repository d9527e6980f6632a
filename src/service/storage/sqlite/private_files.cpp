#include "service/storage/sqlite/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "service/storage/storage.h"

namespace mirla::service {
namespace {

constexpr mode_t OWNER_ONLY = S_IRUSR | S_IWUSR;

[[noreturn]] void fail(const std::filesystem::path& file, const char* what) {
    throw StorageError("kan " + file.string() + " niet " + what + ": " + std::strerror(errno));
}

}  // namespace

void keep_database_private(const std::filesystem::path& file) {
    // SQLite creates a new database as 0644 less the umask and gives its side files the database's
    // mode, so the database is made (or narrowed) before SQLite opens it.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, OWNER_ONLY);
    if (fd < 0) fail(file, "openen");
    const bool narrowed = ::fchmod(fd, OWNER_ONLY) == 0;
    ::close(fd);
    if (!narrowed) fail(file, "afschermen");
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const std::filesystem::path side = file.string() + suffix;
        if (::chmod(side.c_str(), OWNER_ONLY) != 0 && errno != ENOENT) fail(side, "afschermen");
    }
}

}  // namespace mirla::service
