#pragma once
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "service/http/service_log.h"

namespace mirla::service {

// A total time for each request's head and body and for the sending of its answer, however slowly the bytes
// trickle in: a connection past its deadline is shut down, which the event loop then sees as the client gone.
// Nothing runs while a handler works. Safe from any thread.
class RequestDeadlines {
  public:
    using Clock = std::chrono::steady_clock;
    RequestDeadlines(std::chrono::milliseconds limit, LogSink log);
    ~RequestDeadlines();
    RequestDeadlines(const RequestDeadlines&) = delete;
    RequestDeadlines& operator=(const RequestDeadlines&) = delete;

    // A new connection, whose first request starts now. `key` names it until `forget`.
    void open(const void* key, int fd, std::string peer);
    // The connection's next stretch starts now and gets the whole limit, or `limit` when given.
    void arm(const void* key, std::optional<std::chrono::milliseconds> limit = std::nullopt);
    // The handler runs: no deadline until the next `arm`.
    void disarm(const void* key);
    // Before the connection's socket is closed, so that its number is never shut down once reused.
    void forget(const void* key);

  private:
    struct Watched {
        int fd;
        std::string peer;
        std::optional<Clock::time_point> deadline;
        std::chrono::milliseconds limit;
    };
    void watch();

    const std::chrono::milliseconds limit_;
    const LogSink log_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::map<const void*, Watched> watched_;
    std::thread thread_;
};

}  // namespace mirla::service
