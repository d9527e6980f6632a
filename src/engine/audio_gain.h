#pragma once
#include <cstdint>
#include <vector>

namespace mirla {

inline constexpr bool APPLY_GAIN = true;
inline constexpr double GAIN_PEAK = 0.95;  // of full scale
inline constexpr double MAX_GAIN = 25.0;
inline constexpr double FULL_SCALE = 32767.0;

// Raises a quiet recording so that its peak reaches GAIN_PEAK of full scale, by at most MAX_GAIN: the
// gain is rounded to single precision, every sample multiplied by it in single precision, clamped to the
// 16-bit range and truncated towards zero. Silence, an empty recording and one whose gain would be 1.0 or
// less (peak 31129 and above; -32768 counts as 32768) come back unchanged. Same length always. Raised in
// place: a minute of audio is 1.9 MB that need not be copied.
std::vector<std::int16_t> apply_gain(std::vector<std::int16_t> audio);

}  // namespace mirla
