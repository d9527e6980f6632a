/*
 * Counts answered requests and writes the totals in Prometheus' text format. `observe` adds one
 * answer to the request counter and the latency histogram and, where they apply, to the
 * transcription and sign-in failure counts. `exposition` reads the same maps under the same mutex,
 * so a scrape never sees half an answer counted. The queue length is not kept here but passed in
 * at each scrape.
 */
#include "service/http/request_metrics.h"

#include <cstdio>

namespace mirla::service {
namespace {

// Not a path, so it never meets a route of that name.
const char* const UNMATCHED = "onbekend";

// Label values need a backslash, quote and newline escaped, or one value could break the line:
// `a"b` becomes `"a\"b"`.
std::string quoted(const std::string& value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '\\' || c == '"') out += '\\';
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return out + "\"";
}

// `precise` for sums, which a scraper subtracts; bucket bounds read as written ("0.005").
std::string number(double value, bool precise = true) {
    // The longest double at 17 digits, with sign and exponent, takes 24 characters, so 32 is
    // enough.
    char text[32];
    std::snprintf(text, sizeof text, precise ? "%.17g" : "%g", value);
    return text;
}

// Written once per metric, before its samples, as the format expects.
void family(std::string& out, const char* name, const char* type, const char* help) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

bool signin_route(const std::string& method, const std::string& route) {
    return method == "POST" && (route == "/login" || route == "/app/login");
}

}  // namespace

void RequestMetrics::observe(const AnsweredRequest& answered) {
    // An unrouted request's path, and any method but the three served, are whatever the client sent: one
    // label for each keeps the number of series fixed.
    const bool routed = !answered.route.empty();
    const bool known_method =
        answered.method == "GET" || answered.method == "HEAD" || answered.method == "POST";
    // An unrouted GET keeps its method and gets the route "onbekend"; an unrouted request with an
    // invented method gets "onbekend" for both.
    const std::string method = routed || known_method ? answered.method : UNMATCHED;
    const std::string route = routed ? answered.route : UNMATCHED;
    std::lock_guard lock(mutex_);
    ++requests_[{method, route, answered.status}];
    // Latency is kept without the status, so successes and failures of a route share one
    // histogram.
    Histogram& histogram = latency_[{method, route}];
    // Finds the first bound that is not below the time, which needs the bounds in ascending order.
    // With bounds 1 and 2, a time of 1 falls in the first bucket and 1.5 in the second; 3 falls in
    // neither and shows only in the count.
    std::size_t bucket = 0;
    while (bucket < BUCKETS.size() && answered.seconds > BUCKETS[bucket]) ++bucket;
    if (bucket < BUCKETS.size()) ++histogram.in_bucket[bucket];
    ++histogram.count;
    histogram.sum += answered.seconds;
    // Only an answer that names a recogniser counts as a transcription, whatever its status.
    if (!answered.engine.empty()) ++transcriptions_[{answered.engine, answered.status}];
    if (signin_route(method, route) && (answered.status == 401 || answered.status == 429)) ++signin_failures_;
}

std::string RequestMetrics::exposition(std::size_t recogniser_queue) const {
    std::lock_guard lock(mutex_);
    std::string out;
    family(out, "mirla_http_requests_total", "counter", "Beantwoorde HTTP-verzoeken per route en status.");
    for (const auto& [key, count] : requests_) {
        const auto& [method, route, status] = key;
        out += "mirla_http_requests_total{method=" + quoted(method) + ",route=" + quoted(route) +
               ",status=\"" + std::to_string(status) + "\"} " + std::to_string(count) + "\n";
    }
    family(out, "mirla_http_request_duration_seconds", "histogram",
           "Tijd van ontvangst tot antwoord per route, in seconden.");
    for (const auto& [key, histogram] : latency_) {
        const std::string labels = "method=" + quoted(key.first) + ",route=" + quoted(key.second);
        // Stored buckets count only their own range, while the format wants each to include the
        // lower ones: 2, 3 and 1 are written as 2, 5 and 6.
        std::uint64_t cumulative = 0;
        for (std::size_t i = 0; i < BUCKETS.size(); ++i) {
            cumulative += histogram.in_bucket[i];
            out += "mirla_http_request_duration_seconds_bucket{" + labels + ",le=\"" +
                   number(BUCKETS[i], false) + "\"} " + std::to_string(cumulative) + "\n";
        }
        // The count includes times above the last bound, so it serves as the +Inf bucket, which
        // must equal `_count`.
        out += "mirla_http_request_duration_seconds_bucket{" + labels + ",le=\"+Inf\"} " +
               std::to_string(histogram.count) + "\n";
        out += "mirla_http_request_duration_seconds_sum{" + labels + "} " + number(histogram.sum) + "\n";
        out += "mirla_http_request_duration_seconds_count{" + labels + "} " +
               std::to_string(histogram.count) + "\n";
    }
    family(out, "mirla_transcriptions_total", "counter", "Transcripties per herkenner en status.");
    for (const auto& [key, count] : transcriptions_)
        out += "mirla_transcriptions_total{engine=" + quoted(key.first) + ",status=\"" +
               std::to_string(key.second) + "\"} " + std::to_string(count) + "\n";
    family(out, "mirla_recogniser_queue_length", "gauge", "Verzoeken die wachten op een vrije herkenner.");
    out += "mirla_recogniser_queue_length " + std::to_string(recogniser_queue) + "\n";
    family(out, "mirla_signin_failures_total", "counter", "Geweigerde aanmeldpogingen (401 of 429).");
    out += "mirla_signin_failures_total " + std::to_string(signin_failures_) + "\n";
    return out;
}

}  // namespace mirla::service
