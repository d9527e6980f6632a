#include "core/log.h"

#include <cstdio>
#include <mutex>

namespace mirla {
namespace {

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

}  // namespace mirla
