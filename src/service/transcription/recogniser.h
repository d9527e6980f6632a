#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "service/transcription/wav_upload.h"

namespace mirla::service {

struct RecognitionInput {
    PcmAudio audio;
    std::string language;  // a primary language subtag ("en"); empty leaves the language to the recogniser
    std::string prompt;    // words the speaker is likely to use; empty for none
};

// Status 200 with the recognised text (possibly empty), or another status with a Dutch detail.
struct Recognition {
    int status = 200;
    std::string text;
    std::string detail;
};

// One way of turning speech into text. Safe to call from several request threads at once; never throws.
class Recogniser {
  public:
    virtual ~Recogniser() = default;
    virtual Recognition recognise(const RecognitionInput& input) = 0;
};

// One utterance recognised while it is spoken. Destroying it unfinished discards the utterance and gives
// its recogniser back.
class RecognitionStream {
  public:
    virtual ~RecognitionStream() = default;
    // Takes the samples that follow those taken before. False, taking none, while no recogniser is free; the
    // stream's wake-up is then called once one may be.
    virtual bool take(std::span<const std::int16_t> samples) = 0;
    // The text of everything taken. Never throws.
    virtual Recognition finish() = 0;
};

}  // namespace mirla::service
