#include "engine/audio_gain.h"

#include <algorithm>
#include <cstdlib>

namespace mirla {

std::vector<std::int16_t> apply_gain(const std::vector<std::int16_t>& audio) {
    if (!APPLY_GAIN || audio.empty()) return audio;
    int peak = 0;
    // In int, so that -32768 counts as 32768 instead of overflowing.
    for (const std::int16_t sample : audio) peak = std::max(peak, std::abs(static_cast<int>(sample)));
    if (peak == 0) return audio;
    const double gain = std::min(GAIN_PEAK * FULL_SCALE / peak, MAX_GAIN);
    if (gain <= 1.0) return audio;
    const float factor = static_cast<float>(gain);
    std::vector<std::int16_t> raised(audio.size());
    for (std::size_t i = 0; i < audio.size(); ++i) {
        const float product = static_cast<float>(audio[i]) * factor;
        raised[i] = static_cast<std::int16_t>(std::clamp(product, -32768.0f, 32767.0f));
    }
    return raised;
}

}  // namespace mirla
