#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "service/storage/word_entry.h"

namespace mirla::service {

// One upload of POST /transcribe, as the HTTP layer hands it over after parsing the multipart body.
struct TranscriptionRequest {
    std::string wav;               // the bytes of the "file" part
    std::string language;          // the "language" part, as sent
    std::string engine;            // the "engine" part; empty means the service-wide default
    std::string polish;            // the "polish" part, as sent ("true" asks for the polished form)
    std::string duration;          // the "duration" part, as sent
    std::vector<WordEntry> words;  // the signed-in user's word list (empty in legacy direct mode)
};

// What the HTTP layer answers: status 200 with {"raw_text","text"}, otherwise the status with {"detail"}.
struct TranscriptionOutcome {
    int status = 200;
    std::string raw_text, text;
    std::string detail;  // Dutch, for statuses other than 200
    std::string engine;  // the recogniser that answered, for the request's log line
};

// The outcome that refuses a request with `status` and the Dutch `detail`.
inline TranscriptionOutcome refusal(int status, std::string detail, std::string engine = {}) {
    TranscriptionOutcome outcome;
    outcome.status = status;
    outcome.detail = std::move(detail);
    outcome.engine = std::move(engine);
    return outcome;
}

// The head of one POST /transcribe/stream: the fields of an upload, without the recording, which follows.
struct StreamRequest {
    std::string language, engine, polish;  // as in TranscriptionRequest
    std::vector<WordEntry> words;
    std::string speaker;  // the signed-in user's id; empty in legacy direct mode
};

// One dictation recognised while it is spoken. Destroying it unfinished discards it: nothing is kept and its
// recogniser goes back.
class TranscriptionStream {
  public:
    virtual ~TranscriptionStream() = default;
    // Takes the samples (16 kHz mono) that follow those taken before. False, taking none, while no recogniser
    // is free; the stream's wake-up is then called once one may be. Never throws.
    virtual bool take(std::span<const std::int16_t> samples) = 0;
    // The outcome that `transcribe` gives for the same samples. Never throws.
    virtual TranscriptionOutcome finish() = 0;
};

// Either a stream, or the refusal (status and Dutch detail) that the same fields give as an upload.
struct StreamOpening {
    std::unique_ptr<TranscriptionStream> stream;
    TranscriptionOutcome refusal;
};

// The languages that a request for one engine would be recognised in, for GET /languages.
struct ServedLanguages {
    std::string detail;                  // Dutch; set, and nothing else, when the engine is unknown
    bool every_language = false;         // every language and "auto": the recogniser tells the language
    std::vector<std::string> languages;  // otherwise the primary language subtags served ("en")
};

// Whether the recognisers take a request without loading anything first, for the health and metrics routes.
struct RecogniserPool {
    bool ready = false;
    std::string detail;       // Dutch, why not; empty when ready
    std::size_t waiting = 0;  // requests waiting for a free recogniser
    std::size_t in_use = 0;   // recognisers lent to a request or a stream
};

// Validates the upload, runs the chosen recogniser and applies the word list. Safe to call from several
// request threads at once. Never throws: every failure is an outcome with a status and a Dutch detail.
class Transcriber {
  public:
    virtual ~Transcriber() = default;
    virtual TranscriptionOutcome transcribe(const TranscriptionRequest& request) = 0;
    // A stream for the fields of `request`; `wake` is how the stream calls for another try of `take`, from
    // any thread. Never throws.
    virtual StreamOpening open_stream(const StreamRequest& request, std::function<void()> wake) = 0;
    // What `transcribe` would serve for the engine named as in a request's `engine` part. Never throws.
    virtual ServedLanguages served_languages(const std::string& engine) = 0;
    // Loads the recognisers' models, so that no request pays for it; run once at start, on a thread of its
    // own while the service already answers. Never throws.
    virtual void load() = 0;
    // The models' trial loads, which run in a child process: called while the service has no other thread
    // yet, since a child forked beside running threads may wait forever on a lock one of them held (seen
    // under AddressSanitizer). Never throws.
    virtual void prove_models() {}
    virtual RecogniserPool pool() = 0;
};

}  // namespace mirla::service
