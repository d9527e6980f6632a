/*
 * Keeps a deadline per connection in a map and lets one thread cut those that run over. The event
 * loop's calls and that thread share the map under one mutex.
 */
#include "service/http/request_deadlines.h"

#include <sys/socket.h>

#include <algorithm>

namespace mirla::service {

RequestDeadlines::RequestDeadlines(std::chrono::milliseconds limit, LogSink log)
    : limit_(limit), log_(std::move(log)), thread_([this] { watch(); }) {}

RequestDeadlines::~RequestDeadlines() {
    {
        // Set under the lock, so that the thread cannot miss it between its check and its wait.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void RequestDeadlines::open(const void* key, int fd, std::string peer) {
    std::lock_guard lock(mutex_);
    watched_[key] = Watched{fd, std::move(peer), Clock::now() + limit_, limit_};
}

// An unknown key is ignored. The limit is kept for the log line.
void RequestDeadlines::arm(const void* key, std::optional<std::chrono::milliseconds> limit) {
    std::lock_guard lock(mutex_);
    const auto it = watched_.find(key);
    if (it == watched_.end()) return;
    it->second.limit = limit.value_or(limit_);
    it->second.deadline = Clock::now() + it->second.limit;
}

void RequestDeadlines::disarm(const void* key) {
    std::lock_guard lock(mutex_);
    const auto it = watched_.find(key);
    if (it != watched_.end()) it->second.deadline.reset();
}

void RequestDeadlines::forget(const void* key) {
    std::lock_guard lock(mutex_);
    watched_.erase(key);
}

// A limit of 1000 ms gives a tick of 100 ms; 50 ms gives 10, the minimum.
void RequestDeadlines::watch() {
    // A tenth of the limit (at most a quarter second) is how late a cut may come.
    const auto tick = std::clamp<std::chrono::milliseconds>(limit_ / 10, std::chrono::milliseconds(10),
                                                            std::chrono::milliseconds(250));
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, tick, [&] { return stopping_; })) {
        const auto now = Clock::now();
        for (auto& [key, w] : watched_) {
            if (!w.deadline || *w.deadline > now) continue;
            // Cleared so that a connection is cut once; its entry stays until `forget`. The socket
            // is shut down, not closed, as its owner still holds it. The log sink runs under the
            // lock and must not call back into this object.
            w.deadline.reset();
            shutdown(w.fd, SHUT_RDWR);
            log_("[!] verbinding van " + w.peer + " verbroken: na " + std::to_string(w.limit.count()) +
                 " ms nog niet klaar");
        }
    }
}

}  // namespace mirla::service
