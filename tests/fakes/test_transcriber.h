#pragma once
#include <memory>
#include <mutex>

#include "service/transcription/transcriber.h"

namespace mirla::test {

// Answers every upload with `outcome`, every language question with `served` and the pool's state with
// `pool_state` (loaded from the start), and keeps the last
// request and the engine last asked about for the test to inspect.
class TestTranscriber : public service::Transcriber {
  public:
    service::TranscriptionOutcome transcribe(const service::TranscriptionRequest& request) override {
        std::lock_guard lock(mutex);
        last = request;
        ++calls;
        return outcome;
    }
    // A stream that takes every sample and answers `outcome`.
    service::StreamOpening open_stream(const service::StreamRequest&, std::function<void()>) override {
        return {std::make_unique<Stream>(*this), {}};
    }
    service::ServedLanguages served_languages(const std::string& engine) override {
        std::lock_guard lock(mutex);
        asked_engine = engine;
        return served;
    }
    void load() override {}
    service::RecogniserPool pool() override {
        std::lock_guard lock(mutex);
        return pool_state;
    }
    class Stream : public service::TranscriptionStream {
      public:
        explicit Stream(TestTranscriber& owner) : owner_(owner) {}
        bool take(std::span<const std::int16_t>) override { return true; }
        service::TranscriptionOutcome finish() override {
            std::lock_guard lock(owner_.mutex);
            ++owner_.calls;
            return owner_.outcome;
        }

      private:
        TestTranscriber& owner_;
    };

    std::mutex mutex;
    service::RecogniserPool pool_state{true, {}, 0};
    service::TranscriptionOutcome outcome;
    service::ServedLanguages served;
    std::string asked_engine;
    service::TranscriptionRequest last;
    int calls = 0;
};

}  // namespace mirla::test
