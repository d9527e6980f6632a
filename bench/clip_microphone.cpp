#include "clip_microphone.h"

#include <fstream>

namespace mirla::bench {

ClipMicrophone::ClipMicrophone(const std::filesystem::path& folder)
    : config_(folder / "clip_microphone.conf"), audio_(folder / "clip.raw") {
    std::filesystem::create_directories(folder);
    std::ofstream(config_) << "pcm." << DEVICE
                           << " {\n    type plug\n    slave.pcm { type mirla_test_mic file \""
                           << audio_.string() << "\" rate 16000 }\n}\n";
}

bool ClipMicrophone::load(const SpeechClip& clip) const {
    // Replaced in one step, so that a stream opened meanwhile reads the old clip or the new one, never half.
    const std::filesystem::path next = audio_.string() + ".next";
    {
        std::ofstream out(next, std::ios::binary | std::ios::trunc);
        for (const std::int16_t sample : clip.samples) {
            const char bytes[2] = {static_cast<char>(sample & 0xff), static_cast<char>((sample >> 8) & 0xff)};
            out.write(bytes, 2);
        }
        if (!out) return false;
    }
    std::error_code failed;
    std::filesystem::rename(next, audio_, failed);
    return !failed;
}

}  // namespace mirla::bench
