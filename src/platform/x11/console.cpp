#include "platform/console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mirla {
namespace {

// A desktop launcher starts programs with their output on /dev/null or closed: nobody would read it.
bool usable(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    struct stat null_st {};
    if (S_ISCHR(st.st_mode) && stat("/dev/null", &null_st) == 0 && st.st_rdev == null_st.st_rdev)
        return false;
    return true;
}

}  // namespace

bool standard_streams_usable() { return usable(STDOUT_FILENO) && usable(STDERR_FILENO); }

bool redirect_standard_streams(const std::filesystem::path& file, std::string& error) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = dup2(fd, STDOUT_FILENO) >= 0 && dup2(fd, STDERR_FILENO) >= 0;
    if (!ok) error = std::strerror(errno);
    // fd 1 or 2 may itself have been the free slot open() picked; never close what dup2 just made.
    if (fd != STDOUT_FILENO && fd != STDERR_FILENO) ::close(fd);
    return ok;
}

}  // namespace mirla
