#include "engine/audio_gain.h"

#include <algorithm>

namespace mirla {

std::vector<std::int16_t> apply_gain(std::vector<std::int16_t> audio) {
    if (!APPLY_GAIN || audio.empty()) return audio;
    // The extremes in 16 bits, which vector units compare eight at a time; the peak is taken in int only
    // then, so that -32768 counts as 32768 instead of overflowing.
    std::int16_t lowest = 0, highest = 0;
    for (const std::int16_t sample : audio) {
        lowest = std::min(lowest, sample);
        highest = std::max(highest, sample);
    }
    const int peak = std::max(-static_cast<int>(lowest), static_cast<int>(highest));
    if (peak == 0) return audio;
    const double gain = std::min(GAIN_PEAK * FULL_SCALE / peak, MAX_GAIN);
    if (gain <= 1.0) return audio;
    const float factor = static_cast<float>(gain);
    for (std::int16_t& sample : audio)
        sample =
            static_cast<std::int16_t>(std::clamp(static_cast<float>(sample) * factor, -32768.0f, 32767.0f));
    return audio;
}

}  // namespace mirla
