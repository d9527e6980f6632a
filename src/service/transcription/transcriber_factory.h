#pragma once
#include <memory>
#include <string>

#include "service/transcription/transcriber.h"

namespace mirla::service {

struct TranscriberOptions {
    std::string default_engine = "whisper";  // the recogniser for a request whose `engine` is empty
    // An OpenAI-compatible transcription server: its base URL (with or without /v1 or the full
    // /v1/audio/transcriptions path), an optional bearer key and the model name it is asked for. Without a
    // URL, "whisper" falls back to the built-in recogniser where it has a model for the language.
    std::string whisper_url, whisper_key, whisper_model = "whisper-1";
    // A folder laid out like Debian's en-us model: the acoustic model in en-us/, en-us.lm.bin and
    // cmudict-en-us.dict. Empty = Debian's /usr/share/pocketsphinx/model/en-us.
    std::string pocketsphinx_model_dir;
    int upstream_timeout_s = 120;  // the longest a call to the upstream server takes, first byte to last
};

// The service's transcriber: validation, the recognisers the options allow, the word list and polishing.
// Loads nothing until `load`; a request before then loads the built-in recogniser's model itself.
std::unique_ptr<Transcriber> make_transcriber(const TranscriberOptions& options);

}  // namespace mirla::service
