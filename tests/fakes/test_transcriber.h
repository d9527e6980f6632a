#pragma once
#include <mutex>

#include "service/transcription/transcriber.h"

namespace mirla::test {

// Answers every upload with `outcome` and keeps the last request for the test to inspect.
class TestTranscriber : public service::Transcriber {
  public:
    service::TranscriptionOutcome transcribe(const service::TranscriptionRequest& request) override {
        std::lock_guard lock(mutex);
        last = request;
        ++calls;
        return outcome;
    }
    std::mutex mutex;
    service::TranscriptionOutcome outcome;
    service::TranscriptionRequest last;
    int calls = 0;
};

}  // namespace mirla::test
