#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shared/http_client.h"
#include "shared/streamed_body.h"

namespace mirla {

// One press's recording on its way to the service while it is spoken, shared by the capture that feeds
// it, the release that ends or abandons it, the thread that sends it and the transcription worker that
// takes its answer. Safe from any thread; feeding never waits for the network.
class LiveStream {
  public:
    // How the sending thread ended.
    struct Outcome {
        // False when no request went out: given up before the first block, or no credential to send.
        bool sent = false;
        HttpResult http;
        std::string bearer;  // the token the request carried
    };

    // Audio callback thread: a captured block, as it was captured (no gain).
    void feed(std::span<const std::int16_t> block);
    // At the release: whatever of `whole`, the recording as kept, has not been fed yet, then the body's
    // end. A block fed later is dropped: `whole` already holds it.
    void finish(const std::vector<std::int16_t>& whole);
    // A hold too short to count: the connection closes without the body's end.
    void abandon();

    // The sending thread.
    StreamedBody& body() { return body_; }
    void settle(Outcome outcome);
    // The worker: waits for the sending thread's outcome.
    Outcome wait();

  private:
    StreamedBody body_;
    std::mutex feed_mutex_;
    std::size_t fed_ = 0;  // samples, `feed_mutex_`
    bool finished_ = false;
    std::mutex outcome_mutex_;
    std::condition_variable settled_;
    std::optional<Outcome> outcome_;
};

}  // namespace mirla
