#pragma once
#include <cstdint>

#include "shared/http_client.h"

namespace mirla {

// What becomes of the answer to a streamed transcription.
enum class StreamVerdict : std::uint8_t {
    // Taken as /transcribe's answer is taken: its text, or a refusal that the whole file would meet too.
    take,
    // The whole recording goes through /transcribe now: a failure that sending it again can mend.
    fall_back,
    // A service without the stream (404, 405): the whole file now, and no stream to it again.
    unsupported,
    // 401: the refresh, then the whole file with the new token.
    refused_credentials,
};

// The verdict on one streamed request's result. Never fails.
StreamVerdict stream_verdict(const HttpResult& result);

}  // namespace mirla
