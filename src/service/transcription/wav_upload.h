#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mirla::service {

// The samples of a valid upload: 16-bit little-endian PCM, mono, 16,000 per second.
struct PcmAudio {
    std::string_view wav;      // the whole upload, for recognisers that take the file as it came
    std::string_view samples;  // the data chunk inside `wav`
    std::size_t sample_count() const { return samples.size() / 2; }
    double seconds() const { return static_cast<double>(sample_count()) / 16000.0; }
};

// Either the audio or, for anything else than the recording the client makes, a Dutch reason.
struct WavCheck {
    std::optional<PcmAudio> audio;
    std::string detail;
};

// Reads a RIFF/WAVE upload: PCM, mono, 16 kHz, 16-bit, every chunk inside the file and the RIFF length equal
// to the file's. Chunks other than "fmt " and "data" are skipped. The views point into `wav`. Never fails.
WavCheck read_wav(std::string_view wav);

}  // namespace mirla::service
