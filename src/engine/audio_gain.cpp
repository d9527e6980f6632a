#include "engine/audio_gain.h"

#include <algorithm>
#include <cstdlib>

namespace mirla {

std::vector<std::int16_t> apply_gain(std::vector<std::int16_t> audio) {
    if (!APPLY_GAIN || audio.empty()) return audio;
    int peak = 0;
    // In int, so that -32768 counts as 32768 instead of overflowing.
    for (const std::int16_t sample : audio) peak = std::max(peak, std::abs(static_cast<int>(sample)));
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
