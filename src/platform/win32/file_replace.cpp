/*
 * Writes new content to a temporary sibling of the target, flushes and closes it, and only then
 * moves it over the target. The target is never opened for writing, so a failure before the move
 * leaves its old content in place. FileHandle owns the handle during the write, and each failure
 * path builds its message before it cleans up.
 */
#include "platform/file_replace.h"

#include <windows.h>

#include "platform/win32/win_error.h"

namespace mirla {
namespace {

// A file handle closed whatever happens.
class FileHandle {
  public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE get() const { return handle_; }
    // Lets the caller see a failed close, which the destructor cannot report. The member is reset
    // first, so the destructor or a second call does not close the handle again.
    bool close() {
        if (handle_ == INVALID_HANDLE_VALUE) return true;
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) != 0;
    }

  private:
    HANDLE handle_;
};

// Must run right after the call that failed: a CloseHandle or DeleteFileW in between could replace
// the last error.
std::string failure(const char* what, const std::filesystem::path& path) {
    const DWORD code = GetLastError();
    return std::string(what) + " " + path.string() + ": " + win32::error_text(code);
}

bool write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile counts in a DWORD, so 2.5 GiB goes out as 1, 1 and 0.5 GiB.
        const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace

bool replace_file(const std::filesystem::path& target, std::string_view bytes, std::string& error) {
    std::filesystem::path tmp = target;
    tmp += ".tmp";
    {
        FileHandle file(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.get() == INVALID_HANDLE_VALUE) {
            error = failure("kan niet schrijven naar", tmp);
            return false;
        }
        // Without the flush the move can reach the disk before the data does: after a power cut the file
        // is empty.
        const char* failed = !write_all(file.get(), bytes)   ? "schrijven mislukt naar"
                             : !FlushFileBuffers(file.get()) ? "kan niet naar de schijf schrijven:"
                             : !file.close()                 ? "sluiten mislukt van"
                                                             : nullptr;
        if (failed) {
            error = failure(failed, tmp);
            // The file was opened without sharing, so DeleteFileW fails while this handle is still
            // open, as it is after a failed write or flush.
            file.close();
            DeleteFileW(tmp.c_str());
            return false;
        }
    }
    // Write-through: the call returns only once the move itself is on the disk.
    if (!MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = failure("kan niet vervangen:", target);
        DeleteFileW(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace mirla
