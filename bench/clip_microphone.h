#pragma once
#include <filesystem>
#include <string>

#include "speech_clips.h"

namespace mirla::bench {

// A microphone on the test microphone's ALSA plugin that plays whichever clip was put in it last, from the
// start of each recording: the plugin reads its file whenever the client opens a stream, so the clip can
// change between two dictations while the client keeps running.
class ClipMicrophone {
  public:
    static constexpr const char* DEVICE = "MirlaBenchClip";

    // Its ALSA device file and audio file in `folder`.
    explicit ClipMicrophone(const std::filesystem::path& folder);
    // To be appended to ALSA_CONFIG_PATH after the test microphone's own file.
    const std::filesystem::path& config_file() const { return config_; }
    // The next recording plays `clip`; false when the file could not be written.
    bool load(const SpeechClip& clip) const;

  private:
    std::filesystem::path config_;
    std::filesystem::path audio_;
};

}  // namespace mirla::bench
