#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mirla {
namespace {

// A descriptor closed whatever happens.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, so that a failure of the close itself (NFS reports write errors there) is seen.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

std::string failure(const std::string& what, const std::filesystem::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Writes and flushes the new file; false with `error` set.
bool write_durably(const std::filesystem::path& tmp, const std::filesystem::path& target,
                   std::string_view bytes, std::string& error) {
    Descriptor fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        error = failure("kan niet schrijven naar", tmp);
        return false;
    }
    // The new file takes over the old one's access rights (the settings file may be private to the user).
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) ::fchmod(fd.get(), old.st_mode & 07777);
    // Without the fsync a rename can reach the disk before the data does: after a power cut the file is
    // empty.
    const char* failed = !write_all(fd.get(), bytes) ? "schrijven mislukt naar"
                         : ::fsync(fd.get()) != 0    ? "kan niet naar de schijf schrijven:"
                         : !fd.close()               ? "sluiten mislukt van"
                                                     : nullptr;
    if (!failed) return true;
    error = failure(failed, tmp);
    ::unlink(tmp.c_str());
    return false;
}

}  // namespace

bool replace_file(const std::filesystem::path& target, std::string_view bytes, std::string& error) {
    std::filesystem::path tmp = target;
    tmp += ".tmp";
    if (!write_durably(tmp, target, bytes, error)) return false;
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        error = failure("kan niet vervangen:", target);
        ::unlink(tmp.c_str());
        return false;
    }
    // The rename lives in the folder's entries; until they reach the disk a power cut can undo it. The file
    // is whole by now, so a folder that cannot be flushed (some file systems refuse) is no failure.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return true;
}

}  // namespace mirla
