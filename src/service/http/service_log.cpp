/*
 * Builds the sink that stamps each line with local time to the second and flushes it to standard
 * error.
 */
#include "service/http/service_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace mirla::service {

LogSink stderr_log() {
    return [](const std::string& line) {
        // Shared by the sinks from every call and their copies, so lines from different threads
        // don't mix.
        static std::mutex mutex;
        const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        std::tm local{};
        localtime_r(&now, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        std::lock_guard lock(mutex);
        std::fprintf(stderr, "%s %s\n", stamp, line.c_str());
        std::fflush(stderr);
    };
}

}  // namespace mirla::service
