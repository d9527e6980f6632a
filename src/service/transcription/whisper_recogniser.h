#pragma once
#include <chrono>
#include <memory>
#include <string>

#include "service/transcription/recogniser.h"

namespace mirla::service {

// Forwards the upload to an OpenAI-compatible transcription endpoint (whisper.cpp's server,
// faster-whisper servers, hosted APIs). Its failures never pass through as its own status: an upstream 401
// would otherwise read to the client as its own token being refused.
class WhisperRecogniser : public Recogniser {
  public:
    // `base_url` may stop at the host, at /v1 or name the full /v1/audio/transcriptions path.
    WhisperRecogniser(const std::string& base_url, std::string key, std::string model,
                      std::chrono::seconds timeout);
    Recognition recognise(const RecognitionInput& input) override;
    // A stream cut at its pauses, each segment sent while the next is spoken (see whisper_stream.cpp).
    std::unique_ptr<RecognitionStream> open_stream(std::string language, std::string prompt) const;

    const std::string& endpoint() const { return endpoint_; }

  private:
    std::string endpoint_, key_, model_;
    std::chrono::seconds timeout_;
};

}  // namespace mirla::service
