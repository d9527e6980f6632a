#pragma once
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mirla::service {

// Where each speaker's voice and microphone left the recogniser's running cepstral mean at the end of their
// last stream, so that their next stream starts from it instead of from whoever used the decoder before. A
// live decoder adapts that mean only every few seconds; started from another speaker's or another level's,
// a short dictation is decoded through a wrong normalisation from its first word to its last.
//
// Kept in memory and bounded, the least recently used speaker going first: losing it costs a stream the
// start of its accuracy, never a word. Thread-safe.
class SpeakerMeans {
  public:
    using Mean = std::vector<float>;
    explicit SpeakerMeans(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

    // The speaker's own mean; else the last one remembered of anyone (closer to speech through this service
    // than the model's initial one); none before any stream ended. An empty speaker has only the latter.
    std::optional<Mean> start_for(const std::string& speaker);
    void remember(const std::string& speaker, Mean mean);
    std::size_t size();

  private:
    std::mutex mutex_;
    const std::size_t capacity_;
    std::list<std::pair<std::string, Mean>> recent_;  // most recent first
    std::unordered_map<std::string, std::list<std::pair<std::string, Mean>>::iterator> by_speaker_;
    std::optional<Mean> latest_;
};

}  // namespace mirla::service
