#include "core/log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace mirla {
namespace {

std::mutex& log_mutex() {
    static std::mutex m;
    return m;
}

// The local time as "YYYY-MM-DD HH:MM:SS", the form of the service's log, so that the two logs line up;
// empty when the clock cannot be read. Called with the log mutex held: std::localtime fills a buffer that
// the C library may share between threads (glibc does), and the client has no other caller of it.
std::string_view local_time(char (&stamp)[32]) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    const std::tm* local = std::localtime(&now);
    const std::size_t length = local ? std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", local) : 0;
    return std::string_view(stamp, length);
}

}  // namespace

void log_line(std::string_view line) {
    std::lock_guard lock(log_mutex());
    char buffer[32];
    const std::string_view stamp = local_time(buffer);
    if (!stamp.empty()) {
        std::fwrite(stamp.data(), 1, stamp.size(), stdout);
        std::fputc(' ', stdout);
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace mirla
