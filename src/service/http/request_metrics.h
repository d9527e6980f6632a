#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>

namespace mirla::service {

// One answered request as the server saw it. `route` is the route it matched, empty when none; `engine`
// the recogniser that answered it, empty for other routes.
struct AnsweredRequest {
    std::string method, route;
    int status = 0;
    double seconds = 0;
    std::string engine;
};

// This instance's counts since it started, for GET /metrics in the Prometheus text format. Prometheus adds
// the instances up itself, so nothing here is shared through the database. Safe from every request thread.
class RequestMetrics {
  public:
    void observe(const AnsweredRequest& answered);
    std::string exposition(std::size_t recogniser_queue) const;

    // Upper bounds in seconds: from a cached page (milliseconds) to a long dictation sent upstream.
    static constexpr std::array<double, 11> BUCKETS = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                       0.5,   1,    2.5,   5,    10};

  private:
    struct Histogram {
        std::array<std::uint64_t, BUCKETS.size()> in_bucket{};  // not yet cumulative
        std::uint64_t count = 0;
        double sum = 0;
    };

    mutable std::mutex mutex_;
    std::map<std::tuple<std::string, std::string, int>, std::uint64_t> requests_;
    std::map<std::pair<std::string, std::string>, Histogram> latency_;
    std::map<std::pair<std::string, int>, std::uint64_t> transcriptions_;
    std::uint64_t signin_failures_ = 0;
};

}  // namespace mirla::service
