#pragma once
#include <chrono>
#include <string>

#include "service/transcription/recogniser_choice.h"

namespace mirla::service {

// What "Verbinding testen" tells the administrator: the upstream's text, or in a plain Dutch sentence
// what went wrong. Neither ever holds the key.
struct UpstreamCheck {
    bool ok = false;
    std::string message;
};

// Sends a second of a quiet synthetic tone to the upstream of `choice`; the whole exchange ends within
// `deadline`. Blocks: run it on a worker, never on a thread that serves other requests. Never throws.
UpstreamCheck check_upstream(const RecogniserChoice& choice, std::chrono::seconds deadline);

}  // namespace mirla::service
