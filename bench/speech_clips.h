#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mirla::bench {

// Real speech from pocketsphinx-testdata with what was said, as the microphone plays it.
struct SpeechClip {
    std::string name;
    std::string transcript;
    std::vector<std::int16_t> samples;  // 16 kHz mono
    double seconds() const { return static_cast<double>(samples.size()) / 16000.0; }
};

// "3 s": goforward (2.8 s); "7 s": the LibriVox sentence 0870 (7.1 s); "30 s": all six recordings one after
// the other with a speaker's pause between them (29.5 s). Empty when the package is not installed.
std::vector<SpeechClip> speech_clips();

}  // namespace mirla::bench
