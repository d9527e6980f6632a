#pragma once
#include <string>

namespace mirla::service {

inline constexpr const char* DEFAULT_WHISPER_MODEL = "whisper-1";

// Which recogniser answers a request that names none, and the OpenAI-compatible upstream with its bearer
// key and model. Without a URL, "whisper" falls back to the built-in recogniser where it has a model.
struct RecogniserChoice {
    std::string default_engine = "whisper";
    // Its base URL, with or without /v1 or the full /v1/audio/transcriptions path.
    std::string whisper_url, whisper_key, whisper_model = DEFAULT_WHISPER_MODEL;
};

}  // namespace mirla::service
