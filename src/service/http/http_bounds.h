#pragma once
#include <chrono>
#include <cstddef>
#include <string>

namespace mirla::service {

struct HttpBounds {
    // Handlers of the API, the pages and password checks; the recognisers have threads of their own, so a
    // run of dictations never delays a sign-in.
    std::size_t workers = 16, recogniser_workers = 4, queued_jobs = 256;
    // Threads that parse and send; none of them ever waits on a client or a handler.
    std::size_t event_threads = 4;
    std::size_t max_connections = 1024, connections_per_address = 64;
    // Per connection: the request line, the headers and the read buffer all live in this much memory.
    std::size_t connection_memory = 32 * 1024;
    // No byte in either direction for this long closes a connection (an idle keep-alive one too).
    unsigned idle_timeout_s = 10;
    // A request's whole head and body, and later the sending of its answer, each within this time.
    std::chrono::milliseconds request_deadline{30'000};
    // A streamed body: the bytes kept for one stream until its worker takes them, and the streams at once
    // (more are refused before their body, with 503), which bounds the memory of all of them together.
    std::size_t stream_buffer = 128 * 1024, max_streams = 64;
    // A streamed request's whole time from its head to the end of its body: the longest recording (524 s),
    // sent as it is recorded, and a minute's margin.
    std::chrono::milliseconds stream_deadline{584'000};
    // How long a stop waits for running requests before it leaves them behind.
    std::chrono::milliseconds shutdown_grace{3'000};
};

// The most body bytes the route at `path` takes, however the body is framed.
std::size_t body_bound(const std::string& path);
// True for the route whose handler runs a recogniser.
bool runs_recogniser(const std::string& path);

}  // namespace mirla::service
