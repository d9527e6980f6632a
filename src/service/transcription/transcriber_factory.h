#pragma once
#include <functional>
#include <memory>
#include <string>

#include "service/transcription/recogniser_choice.h"
#include "service/transcription/transcriber.h"

namespace mirla::service {

// The choice it inherits holds for every request, unless `shared_choice` is set: that is then asked afresh
// for each request, so that a change of the team's settings reaches the next dictation.
struct TranscriberOptions : RecogniserChoice {
    std::function<RecogniserChoice()> shared_choice;
    // A folder laid out like Debian's en-us model: the acoustic model in en-us/, en-us.lm.bin and
    // cmudict-en-us.dict. Empty = Debian's /usr/share/pocketsphinx/model/en-us.
    std::string pocketsphinx_model_dir;
    int upstream_timeout_s = 120;  // the longest a call to the upstream server takes, first byte to last
};

// The service's transcriber: validation, the recognisers the options allow, the word list and polishing.
// Loads nothing until `load`; a request before then loads the built-in recogniser's model itself.
std::unique_ptr<Transcriber> make_transcriber(const TranscriberOptions& options);

}  // namespace mirla::service
