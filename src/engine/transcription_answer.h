#pragma once
#include <string>

#include "shared/http_client.h"

namespace mirla {

// The answer's text members, white space trimmed, and the recogniser the service names; or, in `error`,
// why the answer is unusable.
struct Answer {
    std::string text, raw, error;
    std::string engine;  // empty when the service names none
};

// Reads a transcription answer (of /transcribe or its stream). Never fails.
Answer read_answer(const HttpResponse& response);

}  // namespace mirla
