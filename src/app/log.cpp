/*
 * Keeps log lines from several threads whole on standard output, and points unusable standard
 * streams at a file.
 */
#include "app/log.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/console.h"

namespace mirla {
namespace {

// Built at the first call, so a line logged during static initialisation already finds its mutex.
std::mutex& log_mutex() {
    static std::mutex m;
    return m;
}

}  // namespace

void log_line(std::string_view line) {
    std::lock_guard lock(log_mutex());
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void route_log(const std::filesystem::path& log_file) {
    if (standard_streams_usable()) return;
    std::string error;
    redirect_standard_streams(log_file, error);
}

}  // namespace mirla
