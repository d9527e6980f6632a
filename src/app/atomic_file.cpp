/*
 * Writes the bytes to a neighbouring file, gives that the old file's access rights and renames it
 * over the target. Each failure returns early with its own text in `error`; a failed write or
 * rename also removes the neighbour.
 */
#include "app/atomic_file.h"

#include <fstream>
#include <system_error>

namespace mirla {

bool replace_file(const std::filesystem::path& target, std::string_view bytes, std::string& error) {
    std::filesystem::path tmp = target;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "kan " + tmp.string() + " niet openen om te schrijven";
            return false;
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushed before the check, since a full disk may show only when the buffered bytes go
        // out.
        out.flush();
        if (!out) {
            error = "schrijven naar " + tmp.string() + " mislukt";
            out.close();
            std::error_code ignored;
            std::filesystem::remove(tmp, ignored);
            return false;
        }
    }
    std::error_code ec;
    // The new file takes over the old one's access rights (the settings file may be private to the user).
    auto old_status = std::filesystem::status(target, ec);
    if (!ec && std::filesystem::exists(old_status))
        std::filesystem::permissions(tmp, old_status.permissions(), ec);
    // Rights that cannot be read or copied do not stop the replacement: the rename alone decides
    // the result.
    ec.clear();
    std::filesystem::rename(tmp, target, ec);
    if (ec) {
        error = ec.message();
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        return false;
    }
    return true;
}

}  // namespace mirla
